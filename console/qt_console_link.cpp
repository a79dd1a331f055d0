#include "console/qt_console_link.h"

#include <QApplication>
#include <QMetaObject>
#include <cstdio>

#include "console/message_box.h"
#include "platform/utf16.h"

namespace {
QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

int QtConsoleLink::MessageBox(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) {
  return ShowMessageBox(nullptr, ToQString(text), ToQString(caption), flags);
}

void QtConsoleLink::LogLine(std::u16string_view text, std::int32_t seconds) {
  // The log window takes these lines once it is built; until then standard error does.
  std::fprintf(stderr, "%s\n", platform::ToUtf8(FormatLogLine(text, seconds)).c_str());
}

void QtConsoleLink::PlaySound(std::u16string_view) {}

void QtConsoleLink::PostToGui(std::function<void()> work) {
  QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
}
