// Shared parts of the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <system_error>

#include "dispatch/look_ahead.h"
#include "platform/files.h"
#include "platform/utf16.h"
#include "route/msts/console_link.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_catalogue.h"
#include "route/msts/route_context.h"
#include "route/route_loader.h"
#include "route/signals/signal_units.h"
#include "route/track/track_nodes.h"
#include "session/route_session.h"

namespace fuzzsupport {
namespace {

class QuietConsole final : public ConsoleLink {
 public:
  // The first button, as the headless link answers.
  int MessageBox(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) override {
    if (verbose)
      std::fprintf(stderr, "[%s] %s\n", platform::ToUtf8(caption).c_str(), platform::ToUtf8(text).c_str());
    const std::uint32_t buttons = flags & 0x0F;
    return buttons == mb::kYesNo || buttons == mb::kYesNoCancel ? mb::kIdYes : mb::kIdOk;
  }
  void LogLine(std::u16string_view, std::int32_t) override {}
  void PlaySound(std::u16string_view) override {}
  // Work for the GUI thread is dropped: a target runs one reader, no GUI.
  void PostToGui(std::function<void()>) override {}
  bool verbose = false;
};

// Removes the work folder when the process ends normally.
struct FolderOwner {
  std::filesystem::path path;
  ~FolderOwner() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Folders of runs that ended without removing theirs (a crash ends a run
// at once): "qelfuzz-<pid>-..." of a process that is gone.
void RemoveStaleFolders(const std::filesystem::path& base) {
  std::error_code error;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(base, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("qelfuzz-", 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + 8, nullptr, 10);
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      std::filesystem::remove_all(entry.path(), error);
  }
}

}  // namespace

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz target: %s\n", what);
  std::abort();
}

void Quiet() {
  static QuietConsole console;
  SetConsoleLink(&console);
  // QEL_FUZZ_REPORTS=1 keeps the load reports and the message boxes on
  // standard error, to see what a reader made of an input.
  console.verbose = std::getenv("QEL_FUZZ_REPORTS") != nullptr;
  if (!console.verbose) SetLoadReportSink([](const LoadReport&) {});
}

const std::filesystem::path& WorkFolder() {
  static FolderOwner owner = [] {
    // Memory where there is some: a disk file system flushes a file that is
    // truncated and rewritten, once for every input.
    std::error_code error;
    const std::filesystem::path memory = "/dev/shm";
    const std::filesystem::path base =
        std::filesystem::is_directory(memory, error) && access(memory.c_str(), W_OK) == 0
            ? memory
            : std::filesystem::temp_directory_path();
    RemoveStaleFolders(base);
    std::string pattern = (base / ("qelfuzz-" + std::to_string(getpid()) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return FolderOwner{pattern};
  }();
  return owner.path;
}

std::u16string Wide(const std::filesystem::path& folder) { return platform::FromFsPath(folder) + u"/"; }

void WriteFile(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 && errno == ENOENT) {
    std::filesystem::create_directories(file.parent_path());
    fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    std::perror(file.c_str());
    std::abort();
  }
  for (std::size_t written = 0; written < size;) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) {
      std::perror(file.c_str());
      std::abort();
    }
    written += static_cast<std::size_t>(n);
  }
  close(fd);
}

void CopyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

std::filesystem::path SampleMstsFolder() {
  return std::filesystem::path(QEL_SAMPLE_PREFIX) / "drive_c" / "Program Files" / "Microsoft Games" /
         "Train Simulator";
}

std::filesystem::path MakeRouteFolder(std::initializer_list<const char*> sampleFiles) {
  const std::filesystem::path folder = WorkFolder() / "route";
  std::filesystem::create_directories(folder);
  const std::filesystem::path sample = SampleMstsFolder() / "ROUTES" / "SampleLine";
  for (const char* name : sampleFiles) CopyFile(sample / name, folder / name);
  routeFolder = Wide(folder);
  return folder;
}

bool LoadRoute(std::u16string_view fileName) {
  mstsFolder = Wide(SampleMstsFolder());
  if (routeContext == nullptr) {
    routeContext = new RouteContext;
    routeContext->names = new RouteFileNames;
  }
  routeContext->names->fileName = fileName;
  return LoadRouteData(u"tsection.dat") && BuildSignalUnits();
}

void UnloadRoute() { UnloadRouteData(); }

bool LoadSampleRoute() {
  routeFolder = Wide(SampleMstsFolder()) + std::u16string(kSampleRoute);
  return LoadRoute(kSampleFileName);
}

namespace {

// A block of an MSTS text: its name's start, its brackets and the blocks it holds.
struct TextBlock {
  std::size_t nameStart = 0, open = 0, close = 0;
  std::vector<TextBlock> inner;
};

bool Blank(char16_t c) { return c <= 0x20; }

// The blocks that open at or after position up to the closing bracket of the
// enclosing block (closed) or the end; position ends behind that bracket.
std::vector<TextBlock> ParseBlocks(const std::u16string& text, std::size_t& position, bool& closed) {
  std::vector<TextBlock> blocks;
  bool quoted = false;
  closed = false;
  while (position < text.size()) {
    const char16_t c = text[position];
    if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted && c == u')') {
      ++position;
      closed = true;
      return blocks;
    } else if (!quoted && c == u'(') {
      TextBlock block;
      block.open = position;
      std::size_t k = position;
      while (k > 0 && Blank(text[k - 1])) --k;
      while (k > 0 && !Blank(text[k - 1]) && text[k - 1] != u')' && text[k - 1] != u'(') --k;
      block.nameStart = k;
      ++position;
      bool innerClosed = false;
      block.inner = ParseBlocks(text, position, innerClosed);
      // An unclosed block runs to the end of the text.
      block.close = innerClosed ? position - 1 : text.size();
      blocks.push_back(std::move(block));
      continue;
    }
    ++position;
  }
  return blocks;
}

std::u16string LowerName(const std::u16string& text, const TextBlock& block) {
  std::u16string name = text.substr(block.nameStart, block.open - block.nameStart);
  while (!name.empty() && Blank(name.back())) name.pop_back();
  return platform::ToLowerCopy(name);
}

void EmitBlock(const std::u16string& text, const TextBlock& block, std::size_t keep, bool perName,
               std::u16string& out) {
  out.append(text, block.nameStart, block.open + 1 - block.nameStart);
  std::vector<bool> kept(block.inner.size(), false);
  std::map<std::u16string, std::size_t> byName;
  std::size_t count = 0;
  for (std::size_t i = 0; i < block.inner.size(); ++i) {
    std::size_t& ofName = byName[perName ? LowerName(text, block.inner[i]) : std::u16string()];
    if (ofName == keep) continue;
    ++ofName;
    kept[i] = true;
    ++count;
  }

  std::size_t at = block.open + 1;
  // A leading count of the blocks held follows the thinning.
  std::size_t digits = at;
  while (digits < block.close && Blank(text[digits])) ++digits;
  std::size_t end = digits;
  while (end < block.close && text[end] >= u'0' && text[end] <= u'9') ++end;
  if (end > digits && (end == block.close || Blank(text[end])) && !block.inner.empty() &&
      text.substr(digits, end - digits) == platform::FromUtf8(std::to_string(block.inner.size()))) {
    out.append(text, at, digits - at);
    out += platform::FromUtf8(std::to_string(count));
    at = end;
  }
  for (std::size_t i = 0; i < block.inner.size(); ++i) {
    const TextBlock& inner = block.inner[i];
    const std::u16string_view gap(text.data() + at, inner.nameStart - at);
    // The blanks before a dropped block go with it; values between blocks stay.
    if (kept[i] || !std::all_of(gap.begin(), gap.end(), Blank)) out.append(gap);
    if (kept[i]) EmitBlock(text, inner, keep, perName, out);
    at = std::min(inner.close + 1, block.close);
  }
  out.append(text, at, block.close - at);
  if (block.close < text.size()) out += u')';
}

}  // namespace

std::vector<std::uint8_t> ThinBlocks(const std::vector<std::uint8_t>& file, std::size_t keep, bool perName) {
  const std::u16string text = Utf16Of(file.data(), file.size());
  std::size_t position = 0;
  std::vector<TextBlock> top;
  while (position < text.size()) {
    bool closed = false;  // a stray closing bracket outside blocks
    std::vector<TextBlock> more = ParseBlocks(text, position, closed);
    top.insert(top.end(), more.begin(), more.end());
  }
  std::u16string out;
  std::size_t at = 0;
  for (const TextBlock& block : top) {
    out.append(text, at, block.nameStart - at);
    EmitBlock(text, block, keep, perName, out);
    at = std::min(block.close + 1, text.size());
  }
  if (at < text.size()) out.append(text, at, std::string::npos);
  std::vector<std::uint8_t> bytes;
  for (char16_t c : out) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

bool OpenSampleSession() {
  FillCurveSpeedLimits();
  mstsFolder = Wide(SampleMstsFolder());
  const std::vector<std::u16string> names = BuildRouteCatalogue(mstsFolder);
  RouteSessionStart start;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == u"Sample Line") start.routeIndex = static_cast<std::int32_t>(i);
  start.displayName = u"Sample Line";
  start.startHour = 12;
  return ::LoadRoute(start);
}

TrackPosition PositionOnNode(std::uint32_t id, float offset) {
  TrackPosition position;
  position.node = id >= 1 && id <= trackNodes.size() ? &trackNodes[id - 1] : nullptr;
  position.nodeOffset = offset;
  if (position.node != nullptr && !RebaseTrackPosition(position)) position.node = nullptr;
  return position;
}

std::u16string Utf16Of(const std::uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  return text;
}

}  // namespace fuzzsupport
