/*
 * Samples the trains on the track about every 15 seconds and appends one fixed-size binary record
 * per train to a log file. SampleTrainGraph builds each record and finds the train's place among
 * route points and mileposts on the calling thread, then queues it for a writer thread that alone
 * touches the file. Opening and closing pass through the same queue, so they take effect in order
 * with the records around them. Records that arrive while no file is open are dropped, and file
 * errors come back as message boxes posted to the GUI thread. Stopping queues a quit message and
 * waits for the thread.
 */
#include "dispatch/train_graph_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "dispatch/game_clock.h"
#include "dispatch/trains.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/wide_format.h"
#include "route/data/route_data.h"
#include "route/data/route_points.h"
#include "route/msts/console_link.h"
#include "route/msts/route_context.h"
#include "route/track/track_items.h"
#include "route/track/track_queries.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kSamplePeriodMs = 15000;
constexpr float kRoutePointSearchLimit = 478000.0f;
// A route point this close ahead of the tail counts as passed; one this much
// short of the head does not count as under the train.
constexpr float kPassedPointDistance = 10.0f;
constexpr float kHeadClearance = 25.0f;

// ---------------------------------------------------------------------------
// The record

constexpr std::size_t kStationNameOffset = 96;
constexpr std::size_t kNextNameOffset = 224;
constexpr std::size_t kTrackNameOffset = 352;
// Room for 63 two-byte characters and a zero terminator. The three fields therefore follow each
// other without gaps at 96, 224 and 352 and end at 480.
constexpr std::size_t kNameBytes = 128;

void PutName(std::uint8_t* bytes, const std::u16string& name) {
  // A longer name is cut. The terminator is not written here but comes from the zeroed record
  // buffer.
  const std::size_t n = std::min(name.size(), kGidNameMax);
  for (std::size_t i = 0; i < n; ++i) platform::PutU16(bytes + 2 * i, static_cast<std::uint16_t>(name[i]));
}

std::u16string Clipped(const std::u16string& name) { return name.substr(0, kGidNameMax); }

// ---------------------------------------------------------------------------
// Locating a train among the route points (GUI thread)

// A route point found by a search, with the position the search moved to it.
struct FoundPoint {
  // Null when the search found nothing; the other two fields then carry no result.
  QELRoutePoint* point = nullptr;
  TrackPosition at;
  float distance = 0;
};

// The next route point from `from` the way it faces; `from` itself stays.
FoundPoint NextPoint(const TrackPosition& from) {
  FoundPoint found;
  // The search moves the position it is given, so it works on a copy. The moved position is kept
  // because Locate continues further searches from it.
  found.at = from;
  found.point = FindNextRoutePointAhead(found.at, kRoutePointSearchLimit, 1);
  if (found.point != nullptr) found.distance = found.at.sectionLength;
  return found;
}

TrackPosition Inverted(TrackPosition position) {
  position.direction = position.direction == 0 ? 1 : 0;
  return position;
}

// Stations are compared by address. Points without a station all give null and so count as
// belonging to the same one.
const QELRouteStation* StationOf(const FoundPoint& p) { return p.point != nullptr ? p.point->station : nullptr; }
std::u16string S(const FoundPoint& p) {
  const QELRouteStation* station = StationOf(p);
  return station != nullptr ? Clipped(station->name) : std::u16string();
}
std::u16string N(const FoundPoint& p) { return p.point != nullptr ? Clipped(p.point->name) : std::u16string(); }
bool IsTrack(const FoundPoint& p) { return p.point != nullptr && p.point->type == kRoutePointStationTrack; }
bool IsExit(const FoundPoint& p) { return p.point != nullptr && p.point->type == kRoutePointExit; }

void Locate(GIDWriteMsg& record, const TrackPosition& tail) {
  const float length = record.length;
  // The tail position faces the head, so this is the first point from the tail towards the head,
  // and the inverted search gives the first one beyond the tail.
  FoundPoint ahead = NextPoint(tail);
  FoundPoint behind = NextPoint(Inverted(tail));
  FoundPoint mid;

  // For a train of 300 m, a point at 5 m is already behind and one at 100 m is under the train.
  // One at 280 m stays ahead, because 280 + 25 is not less than 300.
  if (ahead.point != nullptr &&
      (ahead.distance + kHeadClearance < length || ahead.distance < kPassedPointDistance)) {
    if (ahead.distance >= kPassedPointDistance) {
      mid = ahead;
    } else {
      behind = ahead;
      // Turned round so that it faces away from the train, like a result of the backward search.
      // The tailLeads swap may make it the point from which the next search continues.
      behind.at = Inverted(ahead.at);
    }
    // One step only: with several points under the train, the first becomes mid and the second
    // counts as ahead.
    ahead = NextPoint(ahead.at);
  }
  if (ahead.point == nullptr && behind.point == nullptr && mid.point == nullptr) return;
  // From here on ahead means the way the train travels, whichever end leads; mid is the same for
  // both.
  if (record.tailLeads != 0) std::swap(ahead, behind);

  const bool hasAhead = ahead.point != nullptr;
  const bool hasBehind = behind.point != nullptr;
  const bool hasMid = mid.point != nullptr;
  // A station track under the train outranks all other cases.
  if (IsTrack(mid)) {
    record.locationKind = kGidOverTrack;
    record.distance = 0;
    record.stationName = S(mid);
    record.trackName = N(mid);
    if (IsExit(ahead)) {
      // An exit of the same station does not tell where the train is going, so the search looks
      // one point further for another station. If that finds none, the exit's own name is
      // recorded.
      const FoundPoint next = StationOf(ahead) == StationOf(mid) ? NextPoint(ahead.at) : ahead;
      record.nextName = next.point != nullptr && StationOf(next) != StationOf(mid) ? S(next) : N(ahead);
    }
  } else if (hasAhead && hasBehind && ahead.point == behind.point && IsTrack(ahead)) {
    // Both searches met the same track point, so the train stands within that one track.
    record.locationKind = kGidOnOneTrack;
    record.distance = 0;
    record.stationName = S(ahead);
    record.trackName = N(ahead);
  } else if (!hasBehind && !hasAhead) {
    // Only mid can be set here, since the case with no point at all has returned above.
    record.locationKind = kGidAtStation;
    record.distance = 0;
    record.stationName = S(mid);
  } else if (!hasBehind && !hasMid) {
    record.stationName = S(ahead);
    record.distance = ahead.distance;
    if (IsTrack(ahead)) {
      record.locationKind = kGidAtStation;
    } else {
      record.locationKind = kGidBetweenPoints;
      record.nextName = N(ahead);
    }
  } else if (!hasBehind) {
    record.stationName = S(mid);
    // The part of the train beyond the point, up to the head end: a length of 300 with the point
    // at 100 from the tail gives 200.
    record.distance = length - mid.distance;
    record.locationKind = kGidAtStation;
    record.nextName = StationOf(ahead) == StationOf(mid) ? N(ahead) : S(ahead);
  } else {
    record.stationName = S(behind);
    record.distance = behind.distance;
    // The next name is that of the first station in travel order that differs from the one behind.
    // When all points share a station, a point's own name is used.
    if (hasMid && StationOf(mid) != StationOf(behind)) {
      record.nextName = S(mid);
    } else if (hasAhead && StationOf(ahead) != StationOf(behind)) {
      record.nextName = S(ahead);
    } else if (hasAhead) {
      record.nextName = N(ahead);
    } else if (hasMid) {
      record.nextName = N(mid);
    } else {
      record.nextName = N(behind);
    }
    record.locationKind = IsTrack(behind) || hasMid || IsTrack(ahead) ? kGidAtStation : kGidBetweenPoints;
  }
}

// The nearest milepost on the side (v, d) and the next one beyond it (w).
bool TwoMileposts(const TrackPosition& from, std::int8_t side, float& v, float& d, float& w, bool& first) {
  // The first search moves this position to the nearest post, so the second one starts from there
  // and finds the post beyond.
  TrackPosition at = from;
  d = 0;
  const SpeedPostItem* nearest = FindNextMilepost(at, side, d, 0);
  // Reported apart from the result, so that KilometrePost can tell a single post from none.
  first = nearest != nullptr;
  if (!first) return false;
  float beyond = 0;
  const SpeedPostItem* next = FindNextMilepost(at, side, beyond, 0);
  if (next == nullptr) return false;
  v = nearest->milepost;
  w = next->milepost;
  return true;
}

// The kilometre post at the tail: from the mileposts towards the head, or,
// when none lies there, towards the tail end; -1 without two posts.
float KilometrePost(const TrackPosition& tail) {
  // The order of the two posts shows which way the numbers run. With 12 then 13 ahead and the
  // nearest 400 m away, the tail is at 11.6; with 12 then 11 it is at 12.4. Looking back, 11 then
  // 10 at 600 m also gives 11.6.
  float v = 0, d = 0, w = 0;
  bool any = false;
  if (TwoMileposts(tail, kSideAhead, v, d, w, any))
    return static_cast<float>(v <= w ? v - d * 0.001 : v + d * 0.001);
  // One post ahead gives no direction of counting, and the search behind is then not tried.
  if (any) return -1.0f;
  if (TwoMileposts(tail, kSideBehind, v, d, w, any))
    return static_cast<float>(w <= v ? v + d * 0.001 : v - d * 0.001);
  return -1.0f;
}

// ---------------------------------------------------------------------------
// The writer thread

std::u16string GidFileNameNow(const std::u16string& name) { return GidLogFileName(name, platform::LocalNow()); }

// A box shown on the GUI thread, without owner, for a file that failed.
void FileBox(const std::u16string& fileName, std::u16string_view caption) {
  // Both texts are copied into the closure, because it runs later on another thread, when the
  // caller's strings may be gone.
  Console().PostToGui([fileName, caption = std::u16string(caption)] {
    Console().MessageBox(fileName, caption, mb::kOk | mb::kIconError);
  });
}
constexpr std::u16string_view kOpenFailed = u"Failed to open file";
constexpr std::u16string_view kWriteFailed = u"Failed to write file";

bool WriteAllAt(int fd, const std::uint8_t* bytes, std::size_t n, std::uint64_t offset) {
  while (n > 0) {
    const ssize_t written = ::pwrite(fd, bytes, n, static_cast<off_t>(offset));
    // An interrupted call is repeated and a short write continues with the rest. A result of 0
    // counts as failure, as the loop could otherwise run forever.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    n -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
  return true;
}

std::array<std::uint8_t, kGidHeaderSize> GidHeader() {
  // AppendPosition compares a file's whole header with this one, so the zero bytes after the three
  // values are part of the match.
  std::array<std::uint8_t, kGidHeaderSize> header{};
  platform::PutU16(header.data(), kGidFileMagic);
  platform::PutU16(header.data() + 2, kGidFileVersion);
  platform::PutU16(header.data() + 4, static_cast<std::uint16_t>(kGidRecordSize));
  return header;
}

// The "Log" folder of the working folder, in whatever case it has; made when missing.
bool EnsureLogFolder() {
  std::error_code error;
  if (const std::optional<fs::path> existing = platform::ResolveCasePath(u"Log"))
    return fs::is_directory(*existing, error);
  // create_directory also returns false when the folder appeared in the meantime, hence the second
  // look.
  return fs::create_directory("Log", error) || fs::is_directory("Log", error);
}

struct ThreadMessage {
  GidMessage kind = GidMessage::Quit;
  std::u16string name;  // Open: the route id
  GIDWriteMsg record;   // Write
};

// Owns the log file; everything but Post runs on the writer thread.
class GidLogWriter {
 public:
  // The lock is released before the wake-up, so the writer does not wake only to wait for it.
  void Post(ThreadMessage message) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(message));
    }
    wake_.notify_one();
  }

  void Run() {
    for (;;) {
      ThreadMessage message;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition covers spurious wake-ups and messages posted before the wait began. The
        // message is taken out under the lock but handled after it, so slow disk work does not
        // hold up Post.
        wake_.wait(lock, [this] { return !queue_.empty(); });
        message = std::move(queue_.front());
        queue_.pop_front();
      }
      // Messages posted before Quit have been handled by now; those behind it are discarded below.
      if (message.kind == GidMessage::Quit) break;
      switch (message.kind) {
        case GidMessage::Open: OpenGidLogFile(message.name); break;
        case GidMessage::Close: CloseLogFile(); break;
        case GidMessage::Write: WriteGidRecord(message.record); break;
        case GidMessage::Quit: break;
      }
    }
    CloseLogFile();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.clear();
    }
  }

 private:
  void OpenGidLogFile(const std::u16string& name) {
    const std::u16string fileName = GidFileNameNow(name);
    std::optional<fs::path> target;
    if (EnsureLogFolder()) target = platform::ResolveForWrite(fileName);
    if (!target) {
      FileBox(fileName, kOpenFailed);
      return;
    }
    bool created = false;
    const int fd = OpenOrCreate(*target, created);
    if (fd < 0) {
      FileBox(fileName, kOpenFailed);
      return;
    }
    std::uint64_t end = kGidHeaderSize;
    const bool ready = created ? WriteHeader(fd) : AppendPosition(fd, end);
    if (!ready) {
      ::close(fd);
      std::error_code error;
      // Only a file this open made goes again; another's stays as it was.
      if (created) fs::remove(*target, error);
      FileBox(fileName, kOpenFailed);
      return;
    }
    // The previous log is closed only when the new file is ready, so a failed open leaves it
    // recording.
    CloseLogFile();
    fd_ = fd;
    end_ = end;
    fileName_ = fileName;
  }

  static int OpenOrCreate(const fs::path& target, bool& created) {
    // The exclusive create makes created true only for a file this call made. If another process
    // creates it between the two opens, the second round opens that file as an existing one.
    for (int attempt = 0; attempt < 2; ++attempt) {
      int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
      if (fd >= 0 || errno != ENOENT) return fd;
      fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        created = true;
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
    return -1;
  }

  static bool WriteHeader(int fd) {
    const std::array<std::uint8_t, kGidHeaderSize> header = GidHeader();
    return WriteAllAt(fd, header.data(), header.size(), 0);
  }

  // An existing file must hold this system's header; records go on after its
  // last whole record, and a torn one behind it is cut off.
  static bool AppendPosition(int fd, std::uint64_t& end) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::array<std::uint8_t, kGidHeaderSize> header{};
    // A regular file reads whole up to its end.
    if (size < kGidHeaderSize || ::pread(fd, header.data(), header.size(), 0) != ssize_t{kGidHeaderSize}) return false;
    if (header != GidHeader()) return false;
    // Integer division drops the torn part: with two and a half records behind the header, the end
    // lands right after the second.
    end = kGidHeaderSize + (size - kGidHeaderSize) / kGidRecordSize * kGidRecordSize;
    return end == size || ::ftruncate(fd, static_cast<off_t>(end)) == 0;
  }

  void WriteGidRecord(const GIDWriteMsg& record) {
    if (fd_ < 0) return;
    const std::array<std::uint8_t, kGidRecordSize> bytes = EncodeGidRecord(record);
    // The position advances only after a whole record is written, so it always marks a record
    // boundary to which the file can be cut back.
    if (WriteAllAt(fd_, bytes.data(), bytes.size(), end_)) {
      end_ += kGidRecordSize;
      return;
    }
    // A full disk or a lost device: the file keeps its whole records, and
    // the dispatcher learns that the log stopped.
    (void)::ftruncate(fd_, static_cast<off_t>(end_));
    ::close(fd_);
    fd_ = -1;
    FileBox(fileName_, kWriteFailed);
  }

  void CloseLogFile() {
    if (fd_ < 0) return;
    // Closing can report a write error that was delayed until now. The descriptor is given up in
    // either case and must not be closed again.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!closed) FileBox(fileName_, kWriteFailed);
  }

  // Guards the queue only. The file fields below need no lock, as the writer thread alone uses
  // them.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ThreadMessage> queue_;
  int fd_ = -1;
  std::uint64_t end_ = 0;  // where the next record goes
  std::u16string fileName_;
};

// The thread and its writer; a program that ends with the log still on
// stops it here rather than leave a thread running.
struct GidLogThread {
  std::unique_ptr<GidLogWriter> writer;
  std::thread thread;
  ~GidLogThread() { Stop(); }
  void Stop() {
    if (!writer) return;
    writer->Post({GidMessage::Quit, {}, {}});
    // The thread runs inside the writer object, so it must have ended before the writer is
    // destroyed. A second Stop finds no writer and returns at once.
    if (thread.joinable()) thread.join();
    writer.reset();
  }
};
GidLogThread gidLogThread;

std::uint32_t gidSampleAccumulator = 0;  // ms since the last sample
bool gidLoggingOn = false;

}  // namespace

std::array<std::uint8_t, kGidRecordSize> EncodeGidRecord(const GIDWriteMsg& record) {
  // Zeroed first, so the unused bytes between fields, such as 25 to 27 after the one-byte flag,
  // and the ends of the names have fixed contents.
  std::array<std::uint8_t, kGidRecordSize> bytes{};
  std::uint8_t* b = bytes.data();
  platform::PutU32(b + 0, record.time);
  platform::PutF32(b + 4, record.speed);
  platform::PutF32(b + 8, record.length);
  platform::PutF32(b + 12, record.mass);
  platform::PutF32(b + 16, record.kilometrePost);
  platform::PutF32(b + 20, record.distance);
  b[24] = record.tailLeads;
  platform::PutU32(b + 28, record.number);
  platform::PutU32(b + 32, record.carCount);
  platform::PutU16(b + 36, record.type);
  record.head.WriteTo(b + 40);
  record.tail.WriteTo(b + 68);
  static_assert(kTrackNameOffset + kNameBytes == 480 && kNameBytes == 2 * (kGidNameMax + 1));
  PutName(b + kStationNameOffset, record.stationName);
  PutName(b + kNextNameOffset, record.nextName);
  PutName(b + kTrackNameOffset, record.trackName);
  platform::PutU16(b + 480, record.locationKind);
  return bytes;
}

std::u16string GidLogFileName(std::u16string_view name, const platform::LocalDateTime& at) {
  // Path separators would turn the name into folders, and a leading dot would hide it: "a/b"
  // becomes "a_b" and ".x" becomes "_x". The time goes down to the minute only, so reopening the
  // same name within a minute continues the same file.
  std::u16string safe(name);
  for (std::size_t i = 0; i < safe.size(); ++i) {
    const char16_t c = safe[i];
    if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F || (i == 0 && c == u'.')) safe[i] = u'_';
  }
  return platform::FormatWide(u"Log\\GID%04i-%02i-%02i %02i_%02i ", at.year, at.month, at.day, at.hour, at.minute) +
         safe + u".multgid";
}

void SampleTrainGraph(float dt) {
  // Zero means a sample is due. With steps of 0.5 s the sum reaches 15000 without passing it, the
  // next step resets it, and the following call samples, 15.5 s after the last time.
  if (gidSampleAccumulator == 0) {
    // Read once, so all trains of a sample carry the same time.
    const auto time = static_cast<std::uint32_t>(gameClockDay);
    for (const MultTrain* train = trainList; train != nullptr; train = train->next)
      if ((train->flags & kTrainOnTrack) != 0) PostGidRecord(*train, time);
  }
  // Any step beyond the period starts it again, so a longer one adds no more.
  const float ms = dt * 1000.0f;
  // Limited before the conversion, because a float too large for the integer type has no defined
  // result. A zero or negative dt adds nothing.
  const std::uint32_t step = ms > 0 ? static_cast<std::uint32_t>(std::min(ms, kSamplePeriodMs + 1.0f)) : 0;
  gidSampleAccumulator += step;
  if (gidSampleAccumulator > kSamplePeriodMs) gidSampleAccumulator = 0;
}

void PostGidRecord(const MultTrain& train, std::uint32_t time) {
  // Checked first, so that no route search is made when nobody would write the record.
  if (!gidLogThread.writer) return;
  ThreadMessage message{GidMessage::Write, {}, {}};
  InitGidWriteMsg(message.record, train, time);
  // The route and track are searched here, so the writer thread gets a finished record and never
  // reads the trains.
  LocateGidRecord(message.record);
  gidLogThread.writer->Post(std::move(message));
}

void InitGidWriteMsg(GIDWriteMsg& record, const MultTrain& train, std::uint32_t time) {
  // Clears what an earlier use left, since Locate fills only the names its case needs.
  record = GIDWriteMsg{};
  record.time = time;
  record.speed = train.speed;
  record.length = TrainGetHeadOffset(train);
  record.mass = TrainGetMass(train);
  record.tailLeads = (train.flags & kTrainTailLeads) != 0 ? 1 : 0;
  record.number = train.number;
  record.carCount = train.carCount;
  record.type = train.type;
  SaveTrackPosition(record.head, train.head);
  SaveTrackPosition(record.tail, train.tail);
}

void LocateGidRecord(GIDWriteMsg& record) {
  TrackPosition tail;
  // The position is read back from the record, so the place is worked out from the same tail that
  // gets written.
  LoadTrackPosition(tail, record.tail);
  Locate(record, tail);
  record.kilometrePost = KilometrePost(tail);
}

void OpenGidLog(const std::u16string& name) {
  if (!gidLogThread.writer) StartGidLogThread();
  if (gidLogThread.writer) gidLogThread.writer->Post({GidMessage::Open, name, {}});
}

// The thread keeps running and waits for the next open.
void CloseGidLog() {
  if (gidLogThread.writer) gidLogThread.writer->Post({GidMessage::Close, {}, {}});
}

bool StartGidLogThread() {
  if (gidLogThread.writer) return true;
  auto writer = std::make_unique<GidLogWriter>();
  try {
    // The thread gets a plain pointer and ownership moves to gidLogThread only once it has
    // started. If the start throws, the local owner frees the writer and logging stays without a
    // thread.
    gidLogThread.thread = std::thread([w = writer.get()] { w->Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  gidLogThread.writer = std::move(writer);
  return true;
}

void StopGidLogThread() {
  // Returns only after the records queued before the stop have been handled and the file is
  // closed.
  gidLogThread.Stop();
  gidLoggingOn = false;
}

bool GidLogThreadRunning() { return gidLogThread.thread.joinable(); }

void SetGidLogging(bool on) {
  gidLoggingOn = on;
  if (on) {
    // Without a loaded route the file name simply ends without a route id.
    const RouteFileNames* names = routeContext != nullptr ? routeContext->names : nullptr;
    OpenGidLog(names != nullptr ? names->routeId : std::u16string());
  } else {
    CloseGidLog();
  }
  // The first sample then comes with the next step instead of up to a whole period later.
  ResetGidSampling();
}

bool GidLoggingOn() { return gidLoggingOn; }

void ResetGidSampling() { gidSampleAccumulator = 0; }
