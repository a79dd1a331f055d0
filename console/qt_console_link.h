// The console's side of the core's ConsoleLink: Qt message boxes, the log
// window and queued posts to the GUI thread.
#pragma once

#include "route/console_link.h"

class QtConsoleLink final : public ConsoleLink {
 public:
  int MessageBox(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) override;
  void LogLine(std::u16string_view text, std::int32_t seconds) override;
  void PlaySound(std::u16string_view fileName) override;
  void PostToGui(std::function<void()> work) override;
};
