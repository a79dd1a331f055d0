// TfLog: the program's text log (the dispatcher client's connection
// messages, the route's load reports); a second instance holds the trains'
// status report. Lines are added as they stand, with the time in front only
// when a time is given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/qel_form.h"

class QPlainTextEdit;
class QPushButton;

class TfLog : public QelForm {
 public:
  explicit TfLog(QWidget* parent = nullptr, const QString& caption = QStringLiteral("Лог событий"),
                 const char* instanceName = "fLog");

  QPlainTextEdit* mmLog = nullptr;
  QPushButton* btClear = nullptr;

  void btClearClick();
  // Closing the program's log while a join waits for its server to begin
  // the startup data ends the attempt.
  void FormClose();
  // The memo's lines, and the memo made of lines.
  std::vector<std::u16string> Lines() const;
  void SetLines(const std::vector<std::u16string>& lines);

 protected:
  void closeEvent(QCloseEvent* event) override;
};

// One line at the end of the memo, "[hh:mm:ss] " in front when seconds is
// not 0. The text is never a format. LogAdd takes 8-bit text in the
// system's code page (Windows-1251); LogAddNow the local time of day.
void LogAdd(TfLog* window, std::uint32_t seconds, std::string_view text);
void LogAddW(TfLog* window, std::uint32_t seconds, std::u16string_view text);
void LogAddNow(TfLog* window, std::string_view text);

// The trains' status report window, made by the first report and deleted
// with the session; none until then.
extern TfLog* trainReportWindow;
// The trains window's report button; typeFilter is the index of its type
// filter (0 every type, else the type + 1). The new report goes on top.
void ShowTrainStatus(std::int32_t typeFilter);
void DeleteTrainReportWindow();
