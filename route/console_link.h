// What the core (route, dispatch, net) asks of the console: message boxes,
// sounds, log lines and work handed to the GUI thread. The console installs
// its implementation at start; headless runs and tests use their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Message box flags and answers, with the values of the original platform.
namespace mb {
inline constexpr std::uint32_t kOk = 0x00;
inline constexpr std::uint32_t kOkCancel = 0x01;
inline constexpr std::uint32_t kYesNoCancel = 0x03;
inline constexpr std::uint32_t kYesNo = 0x04;
inline constexpr std::uint32_t kIconError = 0x10;
inline constexpr std::uint32_t kIconQuestion = 0x20;
inline constexpr std::uint32_t kIconWarning = 0x30;
inline constexpr std::uint32_t kIconInformation = 0x40;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
}  // namespace mb

class ConsoleLink {
 public:
  virtual ~ConsoleLink() = default;

  // Shows a modal message box (flags as in mb::) and returns the answer.
  virtual int MessageBox(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) = 0;
  // Adds a line to the log window; prefixed with the time of day when seconds != 0.
  virtual void LogLine(std::u16string_view text, std::int32_t seconds) = 0;
  // Plays a sound file of the working folder asynchronously; silent without audio.
  virtual void PlaySound(std::u16string_view fileName) = 0;
  // Runs work on the GUI thread later, in the order posted; never synchronously.
  virtual void PostToGui(std::function<void()> work) = 0;
};

// A log line as the log window shows it: "[hh:mm:ss] " first when seconds != 0.
std::u16string FormatLogLine(std::u16string_view text, std::int32_t seconds);

// The installed link; a headless one (message boxes answered with their
// first button and written to standard error) until the console sets its own.
ConsoleLink& Console();
// nullptr restores the headless link.
void SetConsoleLink(ConsoleLink* link);
