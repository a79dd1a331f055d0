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
#include <utility>
#include <vector>

#include "dispatch/look_ahead.h"
#include "dispatch/route_setting_engine.h"
#include "dispatch/route_settings.h"
#include "dispatch/train_cars.h"
#include "dispatch/train_events.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "dispatch/weather_areas.h"
#include "net/players.h"
#include "platform/files.h"
#include "platform/utf16.h"
#include "route/data/route_data.h"
#include "route/msts/console_link.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_catalogue.h"
#include "route/msts/route_context.h"
#include "route/route_loader.h"
#include "route/signals/signal_units.h"
#include "route/track/track_nodes.h"
#include "session/route_session.h"
#include "session/saved_sessions.h"

namespace fuzzsupport {
namespace {

// Gives the fuzz targets a console that needs no user, a private work folder, the sample route, a
// populated session and thinned copies of MSTS text. The console and the work folder are
// function-local statics, built at first use and kept for the process. Routes are opened by
// setting the globals mstsFolder and routeFolder first and calling the loaders after that.
// OpenSampleSituation chains most of it: quiet console, kept work, session, situation, save.
// Failed loads come back as false, while failed writes to the work folder end the process.
class QuietConsole final : public ConsoleLink {
 public:
  // The first button, as the headless link answers.
  int MessageBox(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) override {
    if (verbose)
      std::fprintf(stderr, "[%s] %s\n", platform::ToUtf8(caption).c_str(), platform::ToUtf8(text).c_str());
    // The low four bits of the flags select the button set, the higher bits carry icon and default
    // button: 0x24 is masked to 4 before the comparison.
    const std::uint32_t buttons = flags & 0x0F;
    return buttons == mb::kYesNo || buttons == mb::kYesNoCancel ? mb::kIdYes : mb::kIdOk;
  }
  void LogLine(std::u16string_view, std::int32_t) override {}
  void PlaySound(std::u16string_view) override {}
  // Work for the GUI thread is dropped (a target runs one reader, no GUI),
  // or kept for RunPostedWork by a target that plays the GUI thread.
  void PostToGui(std::function<void()> work) override {
    // Work that is not kept is destroyed unrun when this call returns, together with what it
    // captured.
    if (keepPosted) posted.push_back(std::move(work));
  }
  // Set by Quiet. It opens up the message boxes only; LogLine stays silent either way.
  bool verbose = false;
  bool keepPosted = false;
  // Filled by PostToGui and drained by RunPostedWork. There is no lock around it, so posting and
  // running must not happen on two threads at once.
  std::vector<std::function<void()>> posted;
};

// The static lives until the process exits, so the pointer that Quiet hands to SetConsoleLink
// stays valid for the whole run.
QuietConsole& TheConsole() {
  static QuietConsole console;
  return console;
}

// Removes the work folder when the process ends normally.
struct FolderOwner {
  // Empty means that there is nothing to remove.
  std::filesystem::path path;
  // The error_code overload keeps a failed removal from throwing out of a destructor, which would
  // terminate the process.
  ~FolderOwner() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Folders of runs that ended without removing theirs (a crash ends a run
// at once): "qelfuzz-<pid>-..." of a process that is gone.
void RemoveStaleFolders(const std::filesystem::path& base) {
  std::error_code error;
  // When the base cannot be opened, the error_code constructor gives the end iterator and the loop
  // does not run.
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(base, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("qelfuzz-", 0) != 0) continue;
    // The 8 skips "qelfuzz-", and strtol stops at the next dash: "qelfuzz-4321-Ab12Cd" gives 4321.
    // A name without digits there gives 0 and is left alone.
    const long pid = std::strtol(name.c_str() + 8, nullptr, 10);
    // Signal 0 delivers nothing and only tests whether the process exists. ESRCH alone means gone;
    // EPERM means that it runs under another user, so its folder stays. The test for pid > 0
    // matters because kill takes 0 and negative values as process groups.
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      std::filesystem::remove_all(entry.path(), error);
  }
}

}  // namespace

// abort raises SIGABRT, which libFuzzer reports as a crash of the current input. Static
// destructors do not run, so the work folder is left for RemoveStaleFolders in a later run.
void Fail(const char* what) {
  std::fprintf(stderr, "fuzz target: %s\n", what);
  std::abort();
}

void Quiet() {
  QuietConsole& console = TheConsole();
  SetConsoleLink(&console);
  // QEL_FUZZ_REPORTS=1 keeps the load reports and the message boxes on
  // standard error, to see what a reader made of an input.
  console.verbose = std::getenv("QEL_FUZZ_REPORTS") != nullptr;
  // Only the presence of the variable is tested, so a value of 0 also turns the reports on. In
  // that case the sink already in place is left as it is.
  if (!console.verbose) SetLoadReportSink([](const LoadReport&) {});
}

// Turning the keeping off also discards what is queued, so nothing posted earlier can run after it
// is turned on again.
void KeepPostedWork(bool keep) {
  TheConsole().keepPosted = keep;
  if (!keep) TheConsole().posted.clear();
}

void RunPostedWork() {
  // Work may post more work; it runs in turn.
  for (std::size_t i = 0; i < TheConsole().posted.size(); ++i) {
    // The work is moved out before it is called: if it posts, the vector may grow and relocate its
    // elements while the call is still running. With one entry that posts another, the size
    // becomes 2 and the new one runs as i = 1.
    std::function<void()> work = std::move(TheConsole().posted[i]);
    work();
  }
  // Cleared only after the loop, as erasing entries on the way would shift the indexes.
  TheConsole().posted.clear();
}

const std::filesystem::path& WorkFolder() {
  static FolderOwner owner = [] {
    // Memory where there is some: a disk file system flushes a file that is
    // truncated and rewritten, once for every input.
    std::error_code error;
    const std::filesystem::path memory = "/dev/shm";
    // is_directory with an error_code answers false for a missing folder instead of throwing, and
    // access then asks whether this user may write there.
    const std::filesystem::path base =
        std::filesystem::is_directory(memory, error) && access(memory.c_str(), W_OK) == 0
            ? memory
            : std::filesystem::temp_directory_path();
    RemoveStaleFolders(base);
    // mkdtemp replaces the six X in place, so it needs a writable string. The process id in the
    // name is what RemoveStaleFolders reads back.
    std::string pattern = (base / ("qelfuzz-" + std::to_string(getpid()) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    // Returned as a temporary, so C++17 builds it directly in owner. With a named local, a copy
    // could be made and the local's destructor would delete the new folder.
    return FolderOwner{pattern};
  }();
  return owner.path;
}

// The separator lets callers append a relative path directly, as LoadSampleRoute does.
std::u16string Wide(const std::filesystem::path& folder) { return platform::FromFsPath(folder) + u"/"; }

// Truncates an existing file, so a shorter input leaves no tail of the one before. Any failure to
// open or write aborts, since a target would otherwise read something other than its input.
void WriteFile(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Folders are created only after an open has failed for want of them, so rewriting the same file
  // for each input costs no folder calls.
  if (fd < 0 && errno == ENOENT) {
    std::filesystem::create_directories(file.parent_path());
    fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    std::perror(file.c_str());
    std::abort();
  }
  // write may take fewer bytes than asked: of 1000 it may take 600, and the next turn offers the
  // other 400. A size of 0 skips the loop and leaves an empty file.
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

// Uses the throwing overloads, so a missing source file surfaces as a filesystem_error.
void CopyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

std::filesystem::path SampleMstsFolder() {
  return std::filesystem::path(QEL_SAMPLE_PREFIX) / "drive_c" / "Program Files" / "Microsoft Games" /
         "Train Simulator";
}

// The folder is the same on every call, so files copied by an earlier call stay beside the new
// ones. Besides returning the folder it redirects the global routeFolder.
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
  // The context is made once and reused; later loads replace only the file name in it, and
  // UnloadRoute leaves it in place.
  if (routeContext == nullptr) {
    routeContext = new RouteContext;
    routeContext->names = new RouteFileNames;
  }
  routeContext->names->fileName = fileName;
  // The signal units are built only when the route data has loaded.
  return LoadRouteData(u"tsection.dat") && BuildSignalUnits();
}

void UnloadRoute() { UnloadRouteData(); }

bool LoadSampleRoute() {
  // Has to be set before LoadRoute, which sets mstsFolder but not routeFolder. The result ends in
  // "Train Simulator/ROUTES\SampleLine\", with both kinds of separator.
  routeFolder = Wide(SampleMstsFolder()) + std::u16string(kSampleRoute);
  return LoadRoute(kSampleFileName);
}

namespace {

// A block of an MSTS text: its name's start, its brackets and the blocks it holds.
struct TextBlock {
  // Offsets into the parsed text, which must stay unchanged while the blocks are used. "A ( B )"
  // gives nameStart 0, open 2 and close 6; for an unclosed block close is the size of the text.
  std::size_t nameStart = 0, open = 0, close = 0;
  std::vector<TextBlock> inner;
};

// Counts space, tab, line ends and all other control characters as blank.
bool Blank(char16_t c) { return c <= 0x20; }

// The blocks that open at or after position up to the closing bracket of the
// enclosing block (closed) or the end; position ends behind that bracket.
std::vector<TextBlock> ParseBlocks(const std::u16string& text, std::size_t& position, bool& closed) {
  std::vector<TextBlock> blocks;
  // Brackets within quotes are plain text. An inner call begins outside quotes and returns at a
  // bracket outside quotes, so each level can keep a flag of its own.
  bool quoted = false;
  closed = false;
  while (position < text.size()) {
    const char16_t c = text[position];
    if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted && c == u')') {
      // Stepping over the bracket here is what lets the caller find it at position - 1.
      ++position;
      closed = true;
      return blocks;
    } else if (!quoted && c == u'(') {
      TextBlock block;
      block.open = position;
      // Walks back from the bracket, first over blanks, then over the name. In "Node ( 1 Pin ( 2 )
      // )" the inner block's name is "Pin", and the 1 stays a value of Node. Stopping at brackets
      // keeps the walk from entering a neighbouring block.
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
      // The inner call has already moved position behind the block; the step at the end of the
      // loop would skip a character.
      continue;
    }
    ++position;
  }
  return blocks;
}

// Cuts the text between the name's start and the bracket and trims the blanks behind it:
// "TrackNode (" gives "tracknode". A block without a name gives an empty string.
std::u16string LowerName(const std::u16string& text, const TextBlock& block) {
  std::u16string name = text.substr(block.nameStart, block.open - block.nameStart);
  while (!name.empty() && Blank(name.back())) name.pop_back();
  return platform::ToLowerCopy(name);
}

// Appends one block to out and recurses into the children it keeps, with the same limit at every
// depth. A dropped child disappears with everything inside it.
void EmitBlock(const std::u16string& text, const TextBlock& block, std::size_t keep, bool perName,
               std::u16string& out) {
  out.append(text, block.nameStart, block.open + 1 - block.nameStart);
  std::vector<bool> kept(block.inner.size(), false);
  std::map<std::u16string, std::size_t> byName;
  std::size_t count = 0;
  for (std::size_t i = 0; i < block.inner.size(); ++i) {
    // Without perName all children share the empty key and so one counter. With children Pin, Pin,
    // Pos and keep 1, perName keeps the first Pin and Pos; otherwise only the first Pin remains.
    std::size_t& ofName = byName[perName ? LowerName(text, block.inner[i]) : std::u16string()];
    if (ofName == keep) continue;
    ++ofName;
    kept[i] = true;
    ++count;
  }

  // From here on, at is the first character of the block neither copied nor deliberately skipped.
  std::size_t at = block.open + 1;
  // A leading count of the blocks held follows the thinning.
  std::size_t digits = at;
  while (digits < block.close && Blank(text[digits])) ++digits;
  std::size_t end = digits;
  while (end < block.close && text[end] >= u'0' && text[end] <= u'9') ++end;
  // The number is taken for a count only when it equals the number of direct child blocks and ends
  // at a blank or the bracket. With three children of which one is kept, a leading 3 becomes 1; a
  // leading 5 is data and stays, as does 3.5.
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
    // An unclosed child ends at the size of the text, so close + 1 would lie beyond it. The bound
    // keeps the length of the final append from wrapping around.
    at = std::min(inner.close + 1, block.close);
  }
  out.append(text, at, block.close - at);
  // An unclosed block stays unclosed in the copy.
  if (block.close < text.size()) out += u')';
}

}  // namespace

// Decodes the bytes, parses them into a tree of blocks, writes the tree back thinned and encodes
// the result. The outermost blocks all remain; keep limits only what they hold. A byte order mark
// passes through as an ordinary code unit.
std::vector<std::uint8_t> ThinBlocks(const std::vector<std::uint8_t>& file, std::size_t keep, bool perName) {
  const std::u16string text = Utf16Of(file.data(), file.size());
  std::size_t position = 0;
  std::vector<TextBlock> top;
  // ParseBlocks also returns at a closing bracket that has no partner, having stepped over it, so
  // the loop resumes behind it. The bracket itself is copied below as text between blocks.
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
    // For an unclosed last block this stops at the end of the text, and nothing is left to append.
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
  // The index is looked up by display name, so the route's place in the catalogue does not matter.
  // Without a match, routeIndex keeps its default.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == u"Sample Line") start.routeIndex = static_cast<std::int32_t>(i);
  start.displayName = u"Sample Line";
  start.startHour = 12;
  // The leading :: names the session's LoadRoute, which takes a start record, and not the one of
  // this namespace, which takes a file name.
  return ::LoadRoute(start);
}

TrackPosition PositionOnNode(std::uint32_t id, float offset) {
  TrackPosition position;
  // Ids count from 1: id 1 is trackNodes[0], while 0 and ids above the node count give null.
  position.node = id >= 1 && id <= trackNodes.size() ? &trackNodes[id - 1] : nullptr;
  position.nodeOffset = offset;
  // A position that cannot be rebased also loses its node, so callers have a single sign of
  // failure to test.
  if (position.node != nullptr && !RebaseTrackPosition(position)) position.node = nullptr;
  return position;
}

bool BuildSampleSituation() {
  // Selecting branch 1 needs a junction with more than one way out. Only the first such junction
  // is changed, and a track without one is not an error.
  for (TDBNode& node : trackNodes)
    if (node.type == kNodeJunction && node.outPinCount > 1) {
      node.selectedBranch = 1;
      node.locked = 1;
      break;
    }
  auto player = [](std::uint32_t id, std::uint32_t kind, const char16_t* name, std::uint32_t flags) {
    auto* p = new Player;
    p->id = id;
    p->kind = kind;
    SetPlayerName(*p, name);
    p->inGame = 1;
    p->loggedIn = 1;
    p->flags = flags;
    p->ipv4Address = 0x0100007F;
    AppendPlayer(p, activePlayers);
    return p;
  };
  // The pointer is kept because Petr's helpedPlayer and the express's driver refer to this same
  // record.
  Player* ivan = player(1, kPlayerKindDriver, u"Ivan", kPlayerLeft | kPlayerPositionKnown);
  ivan->firstPosition = WorldPosition{1, 2, 100, 5, -50};
  player(2, kPlayerKindDriver, u"Petr", kPlayerLeft)->helpedPlayer = ivan;
  player(3, kPlayerKindDispatcher, u"Disp", kPlayerLeft | kPlayerTrainOpsAllowed);
  player(4, kPlayerKindDispatcher, u"Watch", kPlayerLeft);

  auto train = [](const char16_t* consist, std::uint16_t type, std::uint32_t node, std::uint32_t number) {
    // A train that cannot be placed is still returned, so a result other than null does not say
    // that it stands on the track.
    MultTrain* made = AddTrainFromConsist(consist, type, 0, kTrainPowered, number, u"");
    if (made != nullptr && TrainPlaceAtReset(*made, PositionOnNode(node, 100))) TrainPutOnTrack(*made);
    return made;
  };
  MultTrain* express = train(u"Sample Express", kTrainPlayer, 2, 7);
  MultTrain* goods = train(u"Sample Goods", kTrainStatic, 5, 8);
  // Car index 2 is derailed and given a cargo record below, hence at least three cars.
  if (express == nullptr || goods == nullptr || goods->carCount < 3) return false;
  express->driver = ivan;
  express->name = u"Экспресс";
  express->brakes = {1, 2, 3, 4};
  goods->cars[2]->flags |= kCarDerailed;
  CargoRecord cargo;
  cargo.block2.fill(0x5A);
  cargo.words = {1, 2, 3, 4};
  TrainAddCargoRecord(*goods, 2, cargo);

  auto* placed = new MultWeatherArea;
  WeatherAreaInit(*placed);
  placed->id = 4;
  placed->name = "rain";
  placed->radius = 2;
  placed->x = 10;
  placed->environment = u"rain.env";
  AddWeatherArea(placed);
  auto* global = new MultWeatherArea;
  WeatherAreaInit(*global);
  global->id = 9;
  global->fadeInTime = u"12:30:00";
  AddWeatherArea(global);

  if (QELTrainRoute* route = trainRoutes.Get(0)) {
    auto* setting = new MultRouteSetting;
    setting->route = route;
    setting->from = route->start;
    setting->to = route->end;
    setting->approachDistance = 100;
    std::u16string error;
    // A refused setting is still owned here and is deleted. The refusal does not change the
    // result, so true does not promise that a route is set.
    if (!SetTrainRoute(setting, express->id, error, true, false)) delete setting;
  }
  RegisterEvent(kEventDerailment, 3600, goods->id, goods->number, -1, false, 3, 40, -1);
  RegisterEvent(kEventSignalPassed, 3700, express->id, express->number, -1, false, 2, 55, -1);
  return true;
}

std::u16string OpenSampleSituation() {
  Quiet();
  // Has to precede the opening of the session, or the work posted while it opens would be dropped.
  KeepPostedWork(true);
  if (!OpenSampleSession()) Fail("the sample session does not open");
  if (!BuildSampleSituation()) Fail("the sample situation is not made");
  // The file lies in the work folder and so goes away with it when the process ends normally.
  const std::u16string file = platform::FromFsPath(WorkFolder() / "situation.savmult");
  if (!SaveSituation(file)) Fail("the sample situation does not save");
  return file;
}

// Follows the pointers: route settings refer to trains and trains to their drivers, so each is
// freed before what it refers to. The route stays open and posted work stays queued; both are left
// to the caller.
void ClearSituation() {
  FreeRouteSettingList(routeSettings);
  FreeTrainList(&trainList);
  ClearEvents();
  ClearWeatherAreas();
  RemovePlayers(activePlayers);
  RemovePlayers(pendingPlayers);
  FinishRetiredPlayers();
}

// Each unit is put together from two bytes, so the input needs no alignment and the machine's byte
// order does not matter. The bytes 41 00 42 give "A".
std::u16string Utf16Of(const std::uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  return text;
}

}  // namespace fuzzsupport
