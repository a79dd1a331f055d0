// The train-graph log on a line in memory with route points of two stations
// and three mileposts: the file a sampled train writes, read back field by
// field; where the location rule puts a train and its kilometre post; the
// file's name; appending, refusing a foreign file, a failed write; and the
// writer thread's life.
#include "dispatch/train_graph_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/game_clock.h"
#include "dispatch/train_movement.h"
#include "dispatch/train_world.h"
#include "dispatch/trains.h"
#include "platform/little_endian.h"
#include "platform/local_time.h"
#include "route/data/route_data.h"
#include "route/data/route_points.h"
#include "route/msts/route_context.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::WriteBytes;
using trainworld::Cars;
using trainworld::MakeTrain;

platform::LocalDateTime localNow{2024, 3, 9, 7, 5, 41};
platform::LocalDateTime FakeLocalNow() { return localNow; }

// The record as a reader of the file sees it.
struct ReadRecord {
  std::uint32_t time, number, carCount;
  float speed, length, mass, kilometrePost, distance;
  std::uint8_t tailLeads;
  std::uint16_t type, locationKind;
  CompactTrackPosition head, tail;
  std::u16string stationName, nextName, trackName;
  std::vector<std::size_t> strayBytes;  // offsets that must be 0 and are not
};

std::u16string ReadName(const std::uint8_t* b, std::size_t offset, std::vector<std::size_t>& stray) {
  std::u16string name;
  std::size_t i = 0;
  for (; i < 64; ++i) {
    const std::uint16_t unit = platform::GetU16(b + offset + 2 * i);
    if (unit == 0) break;
    name.push_back(unit);
  }
  if (i == 64) stray.push_back(offset + 126);  // no terminating NUL
  for (std::size_t k = offset + 2 * i; k < offset + 128; ++k)
    if (b[k] != 0) stray.push_back(k);
  return name;
}

ReadRecord Read(const std::vector<std::uint8_t>& file, std::size_t index) {
  const std::uint8_t* b = file.data() + 6 + 484 * index;
  ReadRecord r;
  r.time = platform::GetU32(b + 0);
  r.speed = platform::GetF32(b + 4);
  r.length = platform::GetF32(b + 8);
  r.mass = platform::GetF32(b + 12);
  r.kilometrePost = platform::GetF32(b + 16);
  r.distance = platform::GetF32(b + 20);
  r.tailLeads = b[24];
  r.number = platform::GetU32(b + 28);
  r.carCount = platform::GetU32(b + 32);
  r.type = platform::GetU16(b + 36);
  r.head = CompactTrackPosition::ReadFrom(b + 40);
  r.tail = CompactTrackPosition::ReadFrom(b + 68);
  r.stationName = ReadName(b, 96, r.strayBytes);
  r.nextName = ReadName(b, 224, r.strayBytes);
  r.trackName = ReadName(b, 352, r.strayBytes);
  r.locationKind = platform::GetU16(b + 480);
  for (std::size_t k : {25u, 26u, 27u, 38u, 39u, 49u, 54u, 55u, 77u, 82u, 83u, 482u, 483u})
    if (b[k] != 0) r.strayBytes.push_back(k);
  return r;
}

void ExpectEnd(const CompactTrackPosition& read, const TrackPosition& end) {
  ASSERT_NE(end.node, nullptr);
  EXPECT_EQ(read.nodeId, end.node->id);
  EXPECT_EQ(read.nodeOffset, end.nodeOffset);
  EXPECT_EQ(read.direction, end.direction);
  EXPECT_EQ(read.tileX, end.position.tileX);
  EXPECT_EQ(read.tileZ, end.position.tileZ);
  EXPECT_EQ(read.x, end.position.x);
  EXPECT_EQ(read.y, end.position.y);
  EXPECT_EQ(read.z, end.position.z);
}

// E1 - V2 (1000 m north) - J3 - V4 (500 m) - E5, J3's branch 1 to V6. Station
// A on V2: exit "A south" at 100, station track "1" from 300 to 600, exit
// "A north" at 700, station track "2" from 900 across J3 to V4 at 100;
// station B: exit "B south" on V4 at 300. Mileposts 12.3 and 12.8 on V2 at
// 300 and 800, 13.5 on V4 at 200. The working folder is a fresh one.
class GidLogTest : public trainworld::TrainTest {
 protected:
  GidLogTest() : cwd_(work_.path()), line_(f_) {}

  void SetUp() override {
    platform::SetLocalTimeSource(&FakeLocalNow);
    ResetGidSampling();
    items_ = std::make_unique<trainworld::TrackItems>();
    Milepost(line_.v2, 300, 12.3f);
    Milepost(line_.v2, 800, 12.8f);
    Milepost(line_.v4, 200, 13.5f);
    ClearRouteData();
    Exit("A south", "A", line_.v2, 100);
    StationTrack("1", "A", f_.PositionOn(line_.v2, 300), f_.PositionOn(line_.v2, 600));
    Exit("A north", "A", line_.v2, 700);
    StationTrack("2", "A", f_.PositionOn(line_.v2, 900), f_.PositionOn(line_.v4, 100));
    Exit("B south", "B", line_.v4, 300);
    TakeRoutePointSnapshot();
  }
  void TearDown() override {
    StopGidLogThread();
    TrainTest::TearDown();
    ClearRouteData();
    routePointSnapshot = {};
    items_.reset();
    platform::SetLocalTimeSource(nullptr);
  }

  void Milepost(std::uint32_t node, float offset, float value) {
    items_->Post(f_.Node(node), offset, 0, true, 0)->milepost = value;
  }
  void Exit(const char* name, const char* station, std::uint32_t node, float offset) {
    QELRoutePoint* p = NewRoutePoint(routePoints, true);
    p->type = kRoutePointExit;
    p->name = testsupport::U16(name);
    p->station = GetRouteStation(testsupport::U16(station));
    p->point1 = f_.PositionOn(node, offset);
  }
  void StationTrack(const char* name, const char* station, const TrackPosition& end1, const TrackPosition& end2) {
    QELRoutePoint* p = NewRoutePoint(routePoints, true);
    p->type = kRoutePointStationTrack;
    p->name = testsupport::U16(name);
    p->station = GetRouteStation(testsupport::U16(station));
    p->point1 = end1;
    p->point2 = end2;
  }

  // Two 20 m cars of 20 t, number 712, tail on V2 at `tail` facing north.
  MultTrain* Train(float tail) {
    MultTrain* train = MakeTrain(Cars(2), kTrainTraffic);
    train->number = 712;
    EXPECT_TRUE(TrainPlaceAtReset(*train, f_.PositionOn(line_.v2, tail)));
    EXPECT_TRUE(TrainPutOnTrack(*train));
    return train;
  }

  // A record located from a tail end on a node.
  GIDWriteMsg Located(std::uint32_t node, float tail, std::uint8_t direction, float length, bool tailLeads) {
    GIDWriteMsg record;
    SaveTrackPosition(record.tail, f_.PositionOn(node, tail, direction));
    record.length = length;
    record.tailLeads = tailLeads ? 1 : 0;
    LocateGidRecord(record);
    return record;
  }

  fs::path LogFile(const char* routeId = "sampleline") const {
    return work_.path() / "Log" / (std::string("GID2024-03-09 07_05 ") + routeId + ".multgid");
  }
  std::vector<std::uint8_t> Header() const { return {0x00, 0x45, 0x64, 0x00, 0xE4, 0x01}; }
  // One sample of every train on the track, at once.
  static void SampleNow() {
    ResetGidSampling();
    SampleTrainGraph(0.5f);
  }

  testsupport::TempDir work_;
  testsupport::ScopedCurrentPath cwd_;
  testfixture::TrackFixture f_;
  trainworld::Line line_;
  std::unique_ptr<trainworld::TrackItems> items_;
};

TEST_F(GidLogTest, TwoSamplesOfOneTrainWriteTheHeaderAndTwoRecords) {
  MultTrain* train = Train(150);
  train->speed = 12.5f;
  // One off the track is not sampled.
  MakeTrain(Cars(1));
  OpenGidLog(u"sampleline");
  SetGameClock(86400.0f + 36000.0f);  // the day-wrapped time goes into the record
  SampleTrainGraph(0.5f);
  const TrackPosition head1 = train->head, tail1 = train->tail;

  // Onto station track 1, now running tail first.
  ASSERT_TRUE(TrainMove(*train, 250, 0));
  train->flags |= kTrainTailLeads;
  train->speed = -4.0f;
  for (int tick = 2; tick <= 31; ++tick) SampleTrainGraph(0.5f);  // a sample every 31 ticks
  SetGameClock(36015.5f);
  SampleTrainGraph(0.5f);
  StopGidLogThread();

  const std::vector<std::uint8_t> file = ReadBytes(LogFile());
  ASSERT_EQ(file.size(), 974u);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 6), Header());

  const ReadRecord first = Read(file, 0);
  EXPECT_EQ(first.time, 36000u);
  EXPECT_EQ(first.speed, 12.5f);
  EXPECT_EQ(first.length, 40.0f);
  EXPECT_EQ(first.mass, 40000.0f);
  EXPECT_NEAR(first.kilometrePost, 12.15f, 1e-5);  // 150 m short of 12.3, which comes before 12.8
  EXPECT_EQ(first.distance, 50.0f);                // past "A south"
  EXPECT_EQ(first.tailLeads, 0);
  EXPECT_EQ(first.number, 712u);
  EXPECT_EQ(first.carCount, 2u);
  EXPECT_EQ(first.type, kTrainTraffic);
  ExpectEnd(first.head, head1);
  ExpectEnd(first.tail, tail1);
  EXPECT_EQ(first.head.nodeOffset, 190.0f);
  EXPECT_EQ(first.stationName, u"A");
  EXPECT_EQ(first.nextName, u"1");
  EXPECT_EQ(first.trackName, u"");
  EXPECT_EQ(first.locationKind, kGidAtStation);
  EXPECT_TRUE(first.strayBytes.empty()) << first.strayBytes.front();

  const ReadRecord second = Read(file, 1);
  EXPECT_EQ(second.time, 36015u);
  EXPECT_EQ(second.speed, -4.0f);
  EXPECT_EQ(second.tailLeads, 1);
  EXPECT_NEAR(second.kilometrePost, 12.4f, 1e-5);
  ExpectEnd(second.head, train->head);
  ExpectEnd(second.tail, train->tail);
  EXPECT_EQ(second.tail.nodeOffset, 400.0f);
  // Both searches meet station track 1.
  EXPECT_EQ(second.locationKind, kGidOnOneTrack);
  EXPECT_EQ(second.distance, 0.0f);
  EXPECT_EQ(second.stationName, u"A");
  EXPECT_EQ(second.trackName, u"1");
  EXPECT_EQ(second.nextName, u"");
  EXPECT_TRUE(second.strayBytes.empty()) << second.strayBytes.front();
}

TEST_F(GidLogTest, TheLocationRule) {
  struct Case {
    const char* what;
    std::uint32_t node;
    float tail;
    std::uint8_t direction;
    float length;
    bool tailLeads;
    std::uint16_t kind;
    float distance;
    const char16_t *station, *next, *track;
  };
  const Case cases[] = {
      {"both ends on one station track", line_.v2, 320, 0, 200, false, kGidOnOneTrack, 0, u"A", u"", u"1"},
      {"a point within 10 m ahead of the tail is passed", line_.v2, 95, 0, 40, false, kGidAtStation, 5, u"A", u"1",
       u""},
      {"a point ahead of the tail within 25 m of the head is not under the train", line_.v2, 50, 0, 70, false,
       kGidBetweenPoints, 50, u"A", u"A south", u""},
      {"an exit under the train", line_.v2, 50, 0, 80, false, kGidAtStation, 30, u"A", u"1", u""},
      {"the tail leads: the point ahead is behind", line_.v2, 50, 0, 70, true, kGidBetweenPoints, 50, u"A",
       u"A south", u""},
      {"a station track under the train, an exit of another station beyond", line_.v2, 850, 0, 300, false,
       kGidOverTrack, 0, u"A", u"B", u"2"},
      {"behind a station track, an exit ahead", line_.v2, 650, 0, 30, false, kGidAtStation, 50, u"A", u"A north",
       u""},
      {"towards the end of the track past the last point", line_.v4, 400, 0, 40, false, kGidBetweenPoints, 100, u"B",
       u"B south", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GIDWriteMsg r = Located(c.node, c.tail, c.direction, c.length, c.tailLeads);
    EXPECT_EQ(r.locationKind, c.kind);
    EXPECT_NEAR(r.distance, c.distance, 1e-3);
    EXPECT_EQ(r.stationName, c.station);
    EXPECT_EQ(r.nextName, c.next);
    EXPECT_EQ(r.trackName, c.track);
  }

  // Without route points the location stays empty.
  routePointSnapshot = {};
  const GIDWriteMsg nowhere = Located(line_.v2, 320, 0, 200, false);
  EXPECT_EQ(nowhere.locationKind, kGidNowhere);
  EXPECT_EQ(nowhere.distance, 0.0f);
  EXPECT_TRUE(nowhere.stationName.empty() && nowhere.nextName.empty() && nowhere.trackName.empty());
  EXPECT_NEAR(nowhere.kilometrePost, 12.32f, 1e-5);  // 480 m short of 12.8, then 13.5
}

TEST_F(GidLogTest, TheKilometrePostFromTwoMileposts) {
  struct Case {
    const char* what;
    std::uint32_t node;
    float tail;
    std::uint8_t direction;
    float post;
  };
  const Case cases[] = {
      {"posts rising towards the head", line_.v2, 150, 0, 12.15f},
      {"posts falling towards the head", line_.v2, 900, 1, 12.9f},
      {"none towards the head: from the two towards the tail", line_.v4, 300, 0, 13.6f},
      {"one towards the head only", line_.v4, 100, 0, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(Located(c.node, c.tail, c.direction, 40, false).kilometrePost, c.post, 1e-5);
  }
  // With one milepost on the whole line there is no post.
  items_.reset();
  items_ = std::make_unique<trainworld::TrackItems>();
  Milepost(line_.v2, 500, 7.0f);
  for (std::uint8_t direction : {0, 1}) EXPECT_EQ(Located(line_.v2, 100, direction, 40, false).kilometrePost, -1.0f);
}

TEST_F(GidLogTest, NamesAreClippedToSixtyThreeCharacters) {
  GIDWriteMsg record;
  record.stationName = std::u16string(80, u'Ж');
  record.trackName = std::u16string(63, u'x');
  const std::array<std::uint8_t, kGidRecordSize> bytes = EncodeGidRecord(record);
  std::vector<std::uint8_t> file(6);
  file.insert(file.end(), bytes.begin(), bytes.end());
  const ReadRecord read = Read(file, 0);
  EXPECT_EQ(read.stationName, std::u16string(63, u'Ж'));
  EXPECT_EQ(read.trackName, std::u16string(63, u'x'));
  EXPECT_EQ(read.kilometrePost, -1.0f);
  EXPECT_TRUE(read.strayBytes.empty());
}

TEST_F(GidLogTest, TheFileNameStaysInTheLogFolder) {
  const platform::LocalDateTime at{987, 12, 1, 0, 9, 59};
  EXPECT_EQ(GidLogFileName(u"sampleline", at), u"Log\\GID0987-12-01 00_09 sampleline.multgid");
  EXPECT_EQ(GidLogFileName(u"../x", at), u"Log\\GID0987-12-01 00_09 _._x.multgid");
  EXPECT_EQ(GidLogFileName(u"..\\..\\x", at), u"Log\\GID0987-12-01 00_09 _._.._x.multgid");
  EXPECT_EQ(GidLogFileName(u"a\tb\nc\x7F", at), u"Log\\GID0987-12-01 00_09 a_b_c_.multgid");
  EXPECT_EQ(GidLogFileName(u"v1.2", at), u"Log\\GID0987-12-01 00_09 v1.2.multgid");

  // Written where it is named: inside Log, with nothing beside it.
  Train(150);
  OpenGidLog(u"../x");
  SampleNow();
  StopGidLogThread();
  EXPECT_EQ(ReadBytes(LogFile("_._x")).size(), 490u);
  std::vector<fs::path> entries;
  for (const auto& entry : fs::recursive_directory_iterator(work_.path())) entries.push_back(entry.path());
  EXPECT_EQ(entries.size(), 2u) << "Log and the one file";
}

TEST_F(GidLogTest, OffAndOnAgainWithinAMinuteAppendsToTheSameFile) {
  routeContext = new RouteContext;
  routeContext->names = new RouteFileNames;
  routeContext->names->routeId = u"sampleline";
  Train(150);

  SetGidLogging(true);
  EXPECT_TRUE(GidLoggingOn());
  SampleTrainGraph(0.5f);
  SetGidLogging(false);
  EXPECT_FALSE(GidLoggingOn());
  EXPECT_TRUE(GidLogThreadRunning()) << "switching off keeps the thread";
  SampleTrainGraph(0.5f);  // nowhere to write: dropped
  localNow.second = 59;
  SetGidLogging(true);
  SampleTrainGraph(0.5f);  // the first sample follows at once
  SetGidLogging(false);
  StopGidLogThread();
  EXPECT_FALSE(GidLogThreadRunning());

  std::vector<std::uint8_t> file = ReadBytes(LogFile());
  ASSERT_EQ(file.size(), 6u + 2 * 484);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 6), Header());
  EXPECT_EQ(Read(file, 1).number, 712u);

  // A torn last record is cut off before the next one goes on.
  const std::vector<std::uint8_t> whole = file;
  file.insert(file.end(), 100, 0xAB);
  WriteBytes(LogFile(), file);
  SetGidLogging(true);
  SampleTrainGraph(0.5f);
  StopGidLogThread();
  file = ReadBytes(LogFile());
  ASSERT_EQ(file.size(), 6u + 3 * 484);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + whole.size()), whole);
  EXPECT_TRUE(Read(file, 2).strayBytes.empty());
  EXPECT_FALSE(GidLoggingOn()) << "the session's close leaves the log off";

  // Another minute, another file.
  localNow.minute = 6;
  SetGidLogging(true);
  SampleTrainGraph(0.5f);
  StopGidLogThread();
  EXPECT_EQ(ReadBytes(work_.path() / "Log" / "GID2024-03-09 07_06 sampleline.multgid").size(), 490u);
  localNow = {2024, 3, 9, 7, 5, 41};
  DestroyRouteContext(routeContext, true);
  routeContext = nullptr;
  EXPECT_TRUE(console.boxes.empty());
}

TEST_F(GidLogTest, AFileWithAForeignHeaderIsRefusedAndLeftUnchanged) {
  Train(150);
  const std::vector<std::uint8_t> foreign[] = {
      {0x00, 0x46, 0x64, 0x00, 0xE4, 0x01},              // another file of the system
      {0x00, 0x45, 0x65, 0x00, 0xE4, 0x01, 1, 2, 3},     // another version
      {0x00, 0x45, 0x64, 0x00, 0xE0, 0x01, 9, 9, 9, 9},  // another record size
      {0x00, 0x45, 0x64, 0x00},                          // too short for a header
      {},                                                // empty
  };
  for (const std::vector<std::uint8_t>& content : foreign) {
    SCOPED_TRACE(content.size());
    console.boxes.clear();
    // The log goes on in the file it had; the foreign one is not taken.
    OpenGidLog(u"mine");
    WriteBytes(LogFile("theirs"), content);
    OpenGidLog(u"theirs");
    SampleNow();
    StopGidLogThread();
    console.RunPosted();
    EXPECT_EQ(ReadBytes(LogFile("theirs")), content);
    ASSERT_EQ(console.boxes.size(), 1u);
    EXPECT_EQ(console.boxes[0].text, u"Log\\GID2024-03-09 07_05 theirs.multgid");
    EXPECT_EQ(console.boxes[0].caption, u"Failed to open file");
    EXPECT_EQ(console.boxes[0].flags, 0x10u);
    fs::remove(LogFile("mine"));
  }
  // The previous file took the samples each time.
  OpenGidLog(u"mine");
  WriteBytes(LogFile("theirs"), foreign[0]);
  OpenGidLog(u"theirs");
  SampleNow();
  StopGidLogThread();
  EXPECT_EQ(ReadBytes(LogFile("mine")).size(), 490u);
  console.RunPosted();

  // A Log that is not a folder: nothing opens.
  fs::remove_all(work_.path() / "Log");
  WriteBytes(work_.path() / "Log", {1});
  console.boxes.clear();
  OpenGidLog(u"mine");
  StopGidLogThread();
  console.RunPosted();
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].caption, u"Failed to open file");
}

// A write that the file system refuses part of (here the file size limit)
// leaves the whole records, tells the dispatcher, and ends that file.
TEST_F(GidLogTest, AFailedWriteKeepsTheWholeRecordsAndSaysSo) {
  Train(150);
  OpenGidLog(u"sampleline");
  SampleNow();
  StopGidLogThread();
  ASSERT_EQ(ReadBytes(LogFile()).size(), 490u);

  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 490 + 100;
  auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  OpenGidLog(u"sampleline");
  SampleNow();
  SampleNow();
  StopGidLogThread();
  setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldSignal);

  EXPECT_EQ(ReadBytes(LogFile()).size(), 490u);
  console.RunPosted();
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].text, u"Log\\GID2024-03-09 07_05 sampleline.multgid");
  EXPECT_EQ(console.boxes[0].caption, u"Failed to write file");
  EXPECT_EQ(console.boxes[0].flags, 0x10u);
}

TEST_F(GidLogTest, SamplesFollowEveryFifteenSecondsOfGameTime) {
  Train(150);
  OpenGidLog(u"sampleline");
  // Ticks of 0.5 s: samples at the 1st, 32nd and 63rd. A stalled tick is
  // capped at 1 s by the clock; a longer step only starts the period again.
  for (int tick = 1; tick <= 63; ++tick) SampleTrainGraph(0.5f);
  SampleTrainGraph(1e9f);
  SampleTrainGraph(0.5f);
  SampleTrainGraph(-1.0f);
  StopGidLogThread();
  EXPECT_EQ(ReadBytes(LogFile()).size(), 6u + 4 * 484);
  // Without the thread nothing is sampled.
  SampleNow();
  EXPECT_FALSE(GidLogThreadRunning());
}

}  // namespace
