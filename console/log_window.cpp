/*
 * Appends timed lines to a read-only text memo and fills a second window of the same kind with the
 * trains' status. LogAddNow reads the clock and calls LogAdd, which converts the 8-bit text and
 * calls LogAddW, where the line is formatted and appended. The status window lives in
 * trainReportWindow: the first ShowTrainStatus creates it, later ones reuse it, and
 * DeleteTrainReportWindow sets the pointer back to null so that the next report can create it
 * again.
 */
#include "console/log_window.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

#include "console/application.h"
#include "console/qt_text.h"
#include "dispatch/train_status_report.h"
#include "platform/local_time.h"
#include "platform/utf16.h"
#include "route/msts/console_link.h"
#include "session/dispatcher_join.h"

TfLog* trainReportWindow = nullptr;

namespace {

constexpr std::uint32_t kSecondsPerDay = 86400;
constexpr int kWidth = 520, kHeight = 420;

// A time of day for the prefix: a whole day (or a midnight from the local
// clock) keeps its prefix as 00:00:00.
std::int32_t PrefixSeconds(std::uint32_t seconds) {
  if (seconds == 0) return 0;
  // A remainder of 0 would read as "no time", so 86400 stays 86400, while 90000 becomes 3600.
  const std::uint32_t day = seconds % kSecondsPerDay;
  return static_cast<std::int32_t>(day == 0 ? kSecondsPerDay : day);
}

}  // namespace

TfLog::TfLog(QWidget* parent, const QString& caption, const char* instanceName)
    : QelForm(instanceName, caption, parent) {
  mmLog = new QPlainTextEdit(this);
  mmLog->setObjectName(QStringLiteral("mmLog"));
  mmLog->setReadOnly(true);
  mmLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  btClear = new QPushButton(QStringLiteral("Очистить"), this);
  btClear->setObjectName(QStringLiteral("btClear"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(mmLog, 1);
  layout->addWidget(btClear, 0, Qt::AlignRight);
  connect(btClear, &QPushButton::clicked, this, [this] { btClearClick(); });
  // A fixed dialog.
  setFixedSize(kWidth, kHeight);
}

void TfLog::btClearClick() { mmLog->clear(); }

// The status window is a TfLog too, so the test for fLog keeps its closing from stopping the
// dispatcher client.
void TfLog::FormClose() {
  if (this == fLog && JoinAwaitingStartupData()) StopDispatcherClient();
}

void TfLog::closeEvent(QCloseEvent* event) {
  QelForm::closeEvent(event);
  // The base class may refuse the close; the join goes on in that case.
  if (event->isAccepted()) FormClose();
}

std::vector<std::u16string> TfLog::Lines() const {
  std::vector<std::u16string> lines;
  // Splitting an empty text would give one empty line instead of none.
  if (mmLog->document()->isEmpty()) return lines;
  for (const QString& line : mmLog->toPlainText().split(QLatin1Char('\n'))) lines.push_back(FromQString(line));
  return lines;
}

void TfLog::SetLines(const std::vector<std::u16string>& lines) {
  QStringList text;
  for (const std::u16string& line : lines) text.push_back(ToQString(line));
  mmLog->setPlainText(text.join(QLatin1Char('\n')));
}

void LogAddW(TfLog* window, std::uint32_t seconds, std::u16string_view text) {
  if (window == nullptr) return;
  window->mmLog->appendPlainText(ToQString(FormatLogLine(text, PrefixSeconds(seconds))));
}

void LogAdd(TfLog* window, std::uint32_t seconds, std::string_view text) {
  LogAddW(window, seconds, platform::FromWindows1251(text));
}

void LogAddNow(TfLog* window, std::string_view text) {
  const platform::LocalDateTime now = platform::LocalNow();
  const auto seconds = static_cast<std::uint32_t>(now.hour * 3600 + now.minute * 60 + now.second);
  // Midnight is passed as a whole day, because LogAddW takes 0 for a line without a time.
  LogAdd(window, seconds == 0 ? kSecondsPerDay : seconds, text);
}

void ShowTrainStatus(std::int32_t typeFilter) {
  if (trainReportWindow == nullptr)
    trainReportWindow = new TfLog(nullptr, QStringLiteral("Статус поездов"), "trainReportWindow");
  // The old lines are read before SetLines replaces the whole memo, so the composer gets the
  // earlier reports as input.
  trainReportWindow->SetLines(ComposeTrainStatus(trainReportWindow->Lines(), typeFilter));
  // The newest report is on top.
  trainReportWindow->mmLog->verticalScrollBar()->setValue(0);
  trainReportWindow->show();
  trainReportWindow->raise();
}

void DeleteTrainReportWindow() {
  delete trainReportWindow;
  trainReportWindow = nullptr;
}
