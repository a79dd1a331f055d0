#include "route/msts/console_link.h"

#include <cstdio>
#include <mutex>

#include "platform/utf16.h"
#include "platform/wide_format.h"

namespace {

// Without a console: message boxes answer with their first button and go to
// standard error, log lines too.
class HeadlessConsoleLink final : public ConsoleLink {
 public:
  int MessageBox(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) override {
    std::fprintf(stderr, "[%s] %s\n", platform::ToUtf8(caption).c_str(), platform::ToUtf8(text).c_str());
    const std::uint32_t buttons = flags & 0x0F;
    return buttons == mb::kYesNo || buttons == mb::kYesNoCancel ? mb::kIdYes : mb::kIdOk;
  }
  void LogLine(std::u16string_view text, std::int32_t seconds) override {
    std::fprintf(stderr, "%s\n", platform::ToUtf8(FormatLogLine(text, seconds)).c_str());
  }
  void PlaySound(std::u16string_view) override {}
  void PostToGui(std::function<void()> work) override {
    // No GUI thread: the work runs at once, serialised with other posts.
    std::lock_guard<std::mutex> lock(mutex_);
    if (work) work();
  }

 private:
  std::mutex mutex_;
};

HeadlessConsoleLink headless;
ConsoleLink* installed = &headless;

}  // namespace

std::u16string FormatLogLine(std::u16string_view text, std::int32_t seconds) {
  std::u16string line;
  if (seconds != 0) {
    const std::int32_t day = ((seconds % 86400) + 86400) % 86400;
    line = platform::FormatWide(u"[%02i:%02i:%02i] ", day / 3600, day / 60 % 60, day % 60);
  }
  line.append(text);
  return line;
}

ConsoleLink& Console() { return *installed; }

void SetConsoleLink(ConsoleLink* link) { installed = link ? link : &headless; }
