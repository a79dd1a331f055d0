// Every message reader refuses what a peer could send wrongly: each body cut
// short, counts and lengths beyond what remains, nested records that do not
// fit or are of another type, and floats that are not finite. The core tests
// run under the sanitizers, so a read past a buffer fails here too.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dispatch/route_settings.h"
#include "dispatch/train_cars.h"
#include "dispatch/train_events.h"
#include "dispatch/trains.h"
#include "dispatch/weather_areas.h"
#include "message_test_support.h"
#include "net/event_messages.h"
#include "net/message_ids.h"
#include "net/player_messages.h"
#include "net/route_setting_messages.h"
#include "net/players.h"
#include "net/session_messages.h"
#include "net/signal_messages.h"
#include "net/train_messages.h"
#include "net/weather_messages.h"
#include "net/wire_format.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"

namespace {

using namespace msgtest;

using Read = std::function<bool(WireReader&)>;

// Adapts a reader of the form reader(body, message) to Read. Each call gets a fresh
// value-initialised message, so nothing left by one prefix can leak into the next. The message is
// dropped afterwards: these tests ask whether a body is accepted, not what was read from it.
template <typename Message, typename Reader>
Read Reads(Reader reader) {
  return [reader](WireReader& body) {
    Message message{};
    return reader(body, message);
  };
}

struct ReaderCase {
  const char* name;
  Bytes body;  // a body the reader accepts
  Read read;
  // Shorter bodies that are still whole (a list cut at a record boundary,
  // a name without its optional zero unit); every other prefix is refused.
  std::vector<std::size_t> wholePrefixes = {};
  // Offsets of the f32 (or f64, marked by 8) fields of the body.
  std::vector<std::size_t> floats = {};
  // The f64 offsets have this list of their own because such a field needs eight bytes patched. An
  // offset put in floats by mistake would change only half of the number.
  std::vector<std::size_t> doubles = {};
};

// Builds a table's body by running the real writer, so the body's layout and the offsets listed
// beside it follow the writer. A changed field order or width there means the offsets and whole
// prefixes here must be worked out again.
Bytes Body(std::uint16_t type, const std::function<void(WireWriter&)>& write) { return BodyOf(Written(write), type); }

bool ReadBytes(const Read& read, const Bytes& bytes) {
  // A copy of exactly the bytes on the heap, so that a read past them is seen by the sanitizer.
  std::vector<std::uint8_t> exact(bytes);
  exact.shrink_to_fit();
  // An empty body is passed as a null pointer with length 0, so a reader that touches even the
  // first byte without checking the length faults at once.
  WireReader reader(exact.empty() ? nullptr : exact.data(), static_cast<std::uint32_t>(exact.size()));
  return read(reader);
}

// Overwrites four bytes in place, low byte first as on the wire: positive infinity, 0x7F800000,
// becomes 00 00 80 7F. There is no bounds check, so offset + 4 must not exceed the size of the
// body.
void Patch32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Runs each case three ways: the full body must be read, each proper prefix must give the expected
// answer, and each listed floating-point field must cause a refusal when it is not finite. The
// full body comes first because the later refusals prove nothing if the reader refuses everything.
void CheckReaderCases(const std::vector<ReaderCase>& cases) {
  const float badFloats[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(ReadBytes(c.read, c.body));
    // Starts at 0, so the empty body is tried too. A list reader that takes an empty list must
    // therefore name 0 among its whole prefixes.
    for (std::size_t n = 0; n < c.body.size(); ++n) {
      const bool whole = std::find(c.wholePrefixes.begin(), c.wholePrefixes.end(), n) != c.wholePrefixes.end();
      // Compares for equality, so a prefix listed as whole has to be accepted; listing it does not
      // merely excuse it from the check.
      EXPECT_EQ(ReadBytes(c.read, Bytes(c.body.begin(), c.body.begin() + n)), whole) << "cut to " << n;
    }
    for (std::size_t offset : c.floats) {
      for (float bad : badFloats) {
        // A fresh copy for each value keeps one bad field at a time, so a refusal can only come
        // from the field at this offset.
        Bytes patched = c.body;
        std::uint32_t bits;
        // Copies the bit pattern; a numeric conversion of NaN or infinity to an integer would be
        // undefined.
        std::memcpy(&bits, &bad, 4);
        Patch32(patched, offset, bits);
        EXPECT_FALSE(ReadBytes(c.read, patched)) << "float at " << offset;
      }
    }
    for (std::size_t offset : c.doubles) {
      Bytes patched = c.body;
      const double bad = std::numeric_limits<double>::infinity();
      std::uint64_t bits;
      std::memcpy(&bits, &bad, 8);
      // The low half goes first and the high half four bytes later, which makes one little-endian
      // f64. For infinity the low half is zero and the high half is 0x7FF00000.
      Patch32(patched, offset, static_cast<std::uint32_t>(bits));
      Patch32(patched, offset + 4, static_cast<std::uint32_t>(bits >> 32));
      EXPECT_FALSE(ReadBytes(c.read, patched)) << "double at " << offset;
    }
  }
}

// Bodies that claim more than they hold, or hold what their reader must not take.
struct RefusedCase {
  // A body here is tried once, as it stands, without the prefix and float passes. It should hold a
  // single fault, or the reader may refuse it for another reason than the one in the name.
  const char* name;
  Bytes body;
  Read read;
};

void CheckRefused(const std::vector<RefusedCase>& cases) {
  for (const RefusedCase& c : cases) EXPECT_FALSE(ReadBytes(c.read, c.body)) << c.name;
}

Player SomePlayer() {
  Player player;
  player.name = {u'a', u'b'};
  player.id = 2;
  player.socket = 3;
  player.firstPosition.x = 1;
  return player;
}

TrainEvent SomeEvent() {
  TrainEvent event;
  event.value = 1;
  event.limit = -1;
  return event;
}

TEST(MessageReaders, SessionAndControl) {
  // Used as written, without Body, because the route info is a bare part of the login reply and
  // has no frame header to strip.
  const Bytes route = Written([](WireWriter& w) { WriteRouteInfo(w, RouteInfoMsg{1, 2, u"id", 3, 4}); });
  const Bytes reply = [] {
    Bytes bytes = Written([](WireWriter& w) { WriteLoginReply(w, u"title", RouteInfoMsg{1, 2, u"id", 3, 4}); });
    // The login reply is unframed and opens with a u16 version. ReadLoginReply is given only what
    // follows those two bytes.
    return Bytes(bytes.begin() + 2, bytes.end());
  }();
  // The login for "abc" is 2 bytes of version, 2 of count and 6 of units, 10 in all, then the zero
  // unit. Cuts to 10 and 11 are therefore whole, the second leaving half a zero unit behind, while
  // a cut to 9 breaks the last letter and is refused.
  CheckReaderCases({
      {"login", Body(MsgLoginDispatcher, [](WireWriter& w) { WriteDispatcherLogin(w, u"abc"); }), Reads<LoginMsg>(ReadLogin),
       {10, 11}},  // the zero unit after the name is optional
      {"route info", route, Reads<RouteInfoMsg>(ReadRouteInfo)},
      {"login reply", reply, Reads<LoginReplyMsg>(ReadLoginReply)},
      {"game clock", Body(MsgGameClock, [](WireWriter& w) { WriteGameClock(w, 1); }),
       [](WireReader& body) {
         float seconds;
         return ReadGameClock(body, seconds);
       },
       {}, {0}},
      {"pause", Body(MsgPause, [](WireWriter& w) { WritePause(w, true); }),
       [](WireReader& body) {
         std::uint8_t paused;
         return ReadPause(body, paused);
       }},
  });
  const auto readTitle = [](WireReader& body) {
    std::u16string title;
    return ReadServerTitle(body, title);
  };
  // The counts promise more than follows: 15 units where 2 are present, and 65535 units where 12
  // bytes remain. The latter needs 131070 bytes, a size that would wrap to 65534 if it were held
  // in 16 bits. Three bytes of title cannot be divided into 2-byte units.
  CheckRefused({
      {"login count beyond the body", Le().u16(100).u16(15).units(u"ab"), Reads<LoginMsg>(ReadLogin)},
      {"route id count beyond the body", Le().u8(0).u8(0).u16(0xFFFF).units(u"ab").u32(0).u32(0),
       Reads<RouteInfoMsg>(ReadRouteInfo)},
      {"title of an odd length", Bytes{0x61, 0, 0}, readTitle},
  });
}

TEST(MessageReaders, JunctionsAndSignals) {
  // WriteJunctionStates takes no list and works from the global trackNodes, so the two junctions
  // must be in place before the body is written.
  trackNodes.resize(2);
  for (std::uint32_t i = 0; i < 2; ++i) {
    trackNodes[i].id = i + 1;
    trackNodes[i].type = kNodeJunction;
  }
  SignalItem head;
  head.drawState = -1;
  SignalUnit unit;
  const Bytes junctions = Body(MsgJunctionStates, [](WireWriter& w) { WriteJunctionStates(w); });
  // Two nested records of 32 bytes, each a 6-byte header and 26 bytes of fields. A float at 6 in a
  // lone head state is thus at 12 in the first record and at 32 + 12 = 44 in the second.
  const Bytes heads = Le()
                          .bytes(Written([&](WireWriter& w) { WriteSignalHeadState(w, head); }))
                          .bytes(Written([&](WireWriter& w) { WriteSignalHeadState(w, head); }));
  // The junction body is already built by now. Clearing the global keeps these nodes from reaching
  // other tests in the same process.
  trackNodes.clear();
  // A junction record is 15 bytes: 6 of header, two u32 and a u8. Two of them make 30, so cuts to
  // 0 and 15 leave an empty list and a list of one, and any other cut tears a record. The head
  // list works the same way with 32.
  CheckReaderCases({
      {"junction state", Body(MsgJunctionState, [&](WireWriter& w) { WriteJunctionState(w, TDBNode{}); }),
       Reads<JunctionStateMsg>(ReadJunctionState)},
      {"junction states", junctions, Reads<std::vector<JunctionStateMsg>>(ReadJunctionStates), {0, 15}},
      {"signal head state", Body(MsgSignalHeadState, [&](WireWriter& w) { WriteSignalHeadState(w, head); }),
       Reads<SignalHeadStateMsg>(ReadSignalHeadState), {}, {6, 10, 18, 22}},
      {"signal heads", heads, Reads<std::vector<SignalHeadStateMsg>>(ReadSignalHeads), {0, 32},
       {12, 16, 24, 28, 32 + 12, 32 + 28}},
      {"signal unit state", Body(MsgSignalUnitState, [&](WireWriter& w) { WriteSignalUnitState(w, unit); }),
       Reads<SignalUnitStateMsg>(ReadSignalUnitState), {}, {6}},
  });
  const Read readJunctions = Reads<std::vector<JunctionStateMsg>>(ReadJunctionStates);
  // Each body is one 15-byte record or less. Length 200 runs past the container; length 5 is below
  // the 6-byte header, so subtracting the header unsigned would wrap to a huge size. Length 10
  // matches the bytes present but leaves 4 where the fields need 9. The last has the right type
  // for a head but 15 bytes instead of 32.
  CheckRefused({
      {"nested length beyond the container", Le().header(0x460A, 200).u32(0).u32(0).u8(0), readJunctions},
      {"nested length below its header", Le().header(0x460A, 5).u32(0).u32(0).u8(0), readJunctions},
      {"nested record of another type", Le().header(0x460C, 15).u32(0).u32(0).u8(0), readJunctions},
      {"nested record too short for its fields", Le().header(0x460A, 10).u32(0), readJunctions},
      {"head among junctions' sizes", Le().header(0x460C, 15).u32(0).u32(0).u8(0),
       Reads<std::vector<SignalHeadStateMsg>>(ReadSignalHeads)},
  });
}

TEST(MessageReaders, Players) {
  const Player player = SomePlayer();
  // All the link messages share one type and one reader, which tells them apart by the sub-code at
  // the front of the body.
  const auto link = [](const std::function<void(WireWriter&)>& write) { return Body(MsgPlayerLink, write); };
  const Read readLink = Reads<PlayerLinkMsg>(ReadPlayerLink);
  // A position is 16 bytes: 4 of tile numbers, then x, y and z. After two u32 the report has its
  // floats at 12, 16 and 20, and 16 bytes on at 28, 32 and 36. The relay's list names x and z
  // only, and the player state has the same fields 4 bytes later. Chat lists no whole prefix, so
  // unlike a login it is refused when its tail is cut.
  CheckReaderCases({
      {"train ops allowed", Body(MsgTrainOpsAllowed, [](WireWriter& w) { WriteTrainOpsAllowed(w, 1); }),
       [](WireReader& body) {
         std::uint8_t value;
         return ReadTrainOpsAllowed(body, value);
       }},
      {"chat", Body(MsgChat, [](WireWriter& w) { WriteChat(w, u"hi"); }),
       [](WireReader& body) {
         std::u16string text;
         return ReadChat(body, text);
       }},
      {"link info", link([&](WireWriter& w) { WritePlayerLinkInfo(w, player, 1, 2, 3, 4, 5); }), readLink},
      {"link made", link([&](WireWriter& w) { WritePlayerLinkMade(w, player, true, 9); }), readLink},
      {"link removed", link([](WireWriter& w) { WritePlayerLinkRemoved(w); }), readLink},
      {"link request", link([](WireWriter& w) { WritePlayerLinkRequest(w, 1, 2, 3, 4); }), readLink},
      {"to train driver", Le().u32(2).u32(7),
       [](WireReader& body) {
         std::uint32_t subCode, trainId;
         return ReadToTrainDriver(body, subCode, trainId);
       }},
      {"position report",
       Body(MsgPlayerPosition,
            [&](WireWriter& w) { WritePlayerPositionReport(w, 1, 2, player.firstPosition, player.secondPosition); }),
       Reads<PlayerPositionMsg>(ReadPlayerPositionReport), {}, {12, 16, 20, 28, 32, 36}},
      {"position relayed", Body(MsgPlayerPosition, [&](WireWriter& w) { WritePlayerPositionRelay(w, player); }),
       Reads<PlayerPositionMsg>(ReadPlayerPositionRelay), {}, {12, 20, 28, 36}},
      {"player state", Body(MsgPlayerPosition, [&](WireWriter& w) { WritePlayerState(w, player, false); }),
       Reads<PlayerPositionMsg>(ReadPlayerState), {}, {16, 24, 32, 40}},
  });
  // A count of 0xFFFFFFFF doubled to bytes, plus 2 for a zero unit, wraps to 0 in 32 bits, so a
  // length check done in that width would pass. Sub-code 9 must be refused, not read as one of the
  // known forms.
  CheckRefused({
      {"chat count beyond the body", Le().u32(0xFFFFFFFF).u16(0).u32(0),
       [](WireReader& body) {
         std::u16string text;
         return ReadChat(body, text);
       }},
      {"unknown link sub-code", Le().u16(9).u8(0), readLink},
  });
}

TEST(MessageReaders, EventsAndWeather) {
  const TrainEvent event = SomeEvent();
  MultWeatherArea area;
  area.id = 4;
  const Read readArea = Reads<WeatherAreaMsg>(ReadWeatherArea);
  // The two event cases list the same pair of floats, 4 bytes earlier in the bare record than in
  // the full message. The area is read both as live and as deleted, since the writer takes that as
  // a flag.
  CheckReaderCases({
      {"train event", Body(MsgTrainEvent, [&](WireWriter& w) { WriteTrainEvent(w, event); }),
       Reads<TrainEventMsg>(ReadTrainEvent), {}, {15, 19}},
      {"event record", Body(MsgTrainEvent, [&](WireWriter& w) { WriteEventRecord(w, event); }),
       Reads<TrainEvent>(ReadEventRecord), {}, {11, 15}},
      {"weather area", Body(MsgWeatherArea, [&](WireWriter& w) { WriteWeatherArea(w, area, false); }), readArea},
      {"deleted weather area", Body(MsgWeatherArea, [&](WireWriter& w) { WriteWeatherArea(w, area, true); }), readArea},
      {"weather area move", Body(MsgWeatherAreaMove, [&](WireWriter& w) { WriteWeatherAreaMove(w, area); }),
       Reads<WeatherAreaMoveMsg>(ReadWeatherAreaMove), {}, {8, 12}},
  });
  // 0x7FFFFFFF units come to 0xFFFFFFFE bytes, which fits a u32 until a zero unit's 2 bytes wrap
  // it to 0. With 0xFFFFFFFF, adding one unit to the count already wraps.
  CheckRefused({
      {"text count beyond the body", Le().u32(4).u8(0).u32(0x7FFFFFFF).units(u"ab").u16(0), readArea},
      {"text count that overflows", Le().u32(4).u8(0).u32(0xFFFFFFFF), readArea},
  });
}

// A train of one car with a vehicle path "a", derailed, with a cargo record.
struct OneCarTrain {
  // The train refers to node by address, so an object of this type must stay where it was built;
  // moving it would leave train.tail.node pointing into the old one.
  OneCarTrain() {
    node.id = 1;
    train.id = 5;
    train.tail.node = &node;
    auto car = std::make_unique<MultWagon>();
    car->vehiclePath = u"a";
    car->flags = kCarDerailed;
    // Taken before the move below, which empties car. The pointer stays good because the move
    // hands over ownership without relocating the wagon.
    cargo.car = car.get();
    train.cars.push_back(std::move(car));
    // The count is a field apart from the vector and does not follow push_back, so it has to be
    // set to match.
    train.carCount = train.carCapacity = 1;
    train.name = u"n";
    auto record = std::make_unique<CargoRecord>();
    record->car = train.cars[0].get();
    train.cargoRecords.push_back(std::move(record));
  }
  // Declared before train so that it is destroyed after it, and the tail's pointer never outlives
  // its node.
  TDBNode node;
  MultTrain train;
  // A record outside the train, for the case that reads a single cargo record. The one in
  // train.cargoRecords serves the whole cargo message.
  CargoRecord cargo;
};

TEST(MessageReaders, Trains) {
  OneCarTrain t;
  const MultTrain& train = t.train;
  // A position of three cars: its fixed part, then car records at 25, 47 and 69.
  MultTrain three;
  for (int i = 0; i < 3; ++i) three.cars.push_back(std::make_unique<MultWagon>());
  three.carCount = 3;
  // A car record is 22 bytes, with an f64 at 6 and f32 fields at 14 and 18. The offsets tried are
  // spread over the cars, f64 at 31 and 53 and f32 at 39 and 87, so a reader that checks only the
  // first car fails.
  const Bytes position = Body(MsgTrainPosition, [&](WireWriter& w) { WriteTrainPosition(w, three); });
  const Bytes description = Body(MsgTrainDescription, [&](WireWriter& w) { WriteTrainDescription(w, train); });
  // The last two floats are counted back from the end, so they hold whatever the length of the
  // texts before them. The offsets 47 to 59 do depend on the one-letter vehicle path: a longer
  // path moves them 2 bytes per unit.
  const std::size_t end = description.size();
  const Bytes cargoBody = Body(MsgTrainCargo, [&](WireWriter& w) { WriteTrainCargo(w, train); });
  // 9 bytes are the train id, the car count and one derailed flag; 70 are the single cargo record
  // with its header. The sizes are asserted because the whole prefix 9 below means "flags and no
  // records" only while they hold.
  ASSERT_EQ(cargoBody.size(), 9u + 70u);
  CheckReaderCases({
      {"train flag", Body(MsgTrainRunState, [](WireWriter& w) { WriteTrainFlag(w, MsgTrainRunState, 1, 1); }),
       Reads<TrainFlagMsg>(ReadTrainFlag)},
      {"new train ack", Body(MsgNewTrainAck, [](WireWriter& w) { WriteNewTrainAck(w, 1, true, 2); }),
       Reads<NewTrainAckMsg>(ReadNewTrainAck), {}, {12}},
      {"speed params", Body(MsgTrainSpeedParams, [&](WireWriter& w) { WriteTrainSpeedParams(w, train); }),
       Reads<TrainSpeedParamsMsg>(ReadTrainSpeedParams), {}, {4, 8, 12, 16}},
      {"assignment",
       Body(MsgTrainDriverChange, [&](WireWriter& w) { WriteTrainAssignment(w, MsgTrainDriverChange, train, 1); }),
       Reads<TrainAssignmentMsg>(ReadTrainAssignment)},
      {"position", position, Reads<TrainPositionMsg>(ReadTrainPosition), {}, {4, 8, 16, 25 + 14, 69 + 18},
       {25 + 6, 47 + 6}},
      {"properties", Body(MsgTrainProperties, [&](WireWriter& w) { WriteTrainProperties(w, train); }),
       Reads<TrainPropertiesMsg>(ReadTrainProperties)},
      {"placed", Body(MsgTrainPlaced, [&](WireWriter& w) { WriteTrainPlaced(w, train); }),
       [](WireReader& body) {
         std::uint32_t id;
         return ReadTrainPlaced(body, id);
       }},
      {"description", description, Reads<TrainDescription>(ReadTrainDescription), {}, {8, 47, 51, 55, 59, end - 8, end - 4}},
      {"split", Body(MsgTrainSplit, [](WireWriter& w) { WriteTrainSplit(w, 1, 2, 3, 1); }),
       Reads<TrainSplitMsg>(ReadTrainSplit)},
      {"couple", Body(MsgTrainCouple, [](WireWriter& w) { WriteTrainCouple(w, 1, 2, 1, 0); }),
       Reads<TrainCoupleMsg>(ReadTrainCouple)},
      {"id change", Body(MsgTrainIdChange, [](WireWriter& w) { WriteTrainIdChange(w, 1, 2); }),
       [](WireReader& body) {
         std::uint32_t oldId, newId;
         return ReadTrainIdChange(body, oldId, newId);
       }},
      {"brakes", Body(MsgTrainBrakes, [&](WireWriter& w) { WriteTrainBrakes(w, train); }),
       Reads<TrainBrakesMsg>(ReadTrainBrakes), {}, {4, 8, 12, 16}},
      {"path state", Body(MsgTrainPathState, [&](WireWriter& w) { WriteTrainPathState(w, train); }),
       Reads<TrainPathStateMsg>(ReadTrainPathState), {}, {4}},
      {"texts", Body(MsgTrainTexts, [&](WireWriter& w) { WriteTrainTexts(w, train); }),
       Reads<TrainTextsMsg>(ReadTrainTexts)},
      {"freight animation",
       Body(MsgCarFreightAnim, [](WireWriter& w) { WriteCarFreightAnim(w, MultFreightAnim{}, 1, 0, 5); }),
       Reads<CarFreightAnimMsg>(ReadCarFreightAnim), {}, {10, 14, 18, 22, 26, 41}},
      {"cargo record", Body(RecCargo, [&](WireWriter& w) { WriteCargoRecord(w, t.cargo, 0); }),
       Reads<CargoRecordMsg>(ReadCargoRecord)},
      {"train cargo", cargoBody, Reads<TrainCargoMsg>(ReadTrainCargo), {9}},
  });
  const Read readDescription = Reads<TrainDescription>(ReadTrainDescription);
  // The 13 bytes before the car list, with both u16 fields zero. The cases below add a faulty list
  // to this sound start.
  const Bytes descriptionHead = Le().u32(5).u16(0).u16(0).f32(0).u8(0);
  // The counts of 0xFFFFFFFF have no records behind them, so a reader that sized its list from the
  // count alone would ask for billions of entries. The list length 10 is just header and count,
  // while 4000 runs past the description. The foreign record in the cargo has the expected 70
  // bytes, so only its type can give it away.
  CheckRefused({
      {"position with more cars than records", Le().u32(5).f32(0).f32(0).u32(1).f32(0).u8(0).u32(0xFFFFFFFF),
       Reads<TrainPositionMsg>(ReadTrainPosition)},
      {"car list with more cars than records",
       Le().bytes(descriptionHead).header(0x460E, 10).u32(0xFFFFFFFF).f32(0).f32(0), readDescription},
      {"car list longer than the description",
       Le().bytes(descriptionHead).header(0x460E, 4000).u32(0).f32(0).f32(0), readDescription},
      {"vehicle path count beyond its record",
       Le().bytes(descriptionHead).header(0x460E, 10 + 38).u32(1).header(0x460F, 38).u16(0).u32(0x7FFFFFFF).u16(0)
           .zeros(24).f32(0).f32(0),
       readDescription},
      {"texts count beyond the body", Le().u32(5).u32(0xFFFFFFFF).u32(0), Reads<TrainTextsMsg>(ReadTrainTexts)},
      {"derailed flags beyond the body", Le().u32(5).u32(0xFFFFFFFF).u8(1), Reads<TrainCargoMsg>(ReadTrainCargo)},
      {"cargo among another type", Le().u32(5).u32(1).u8(1).header(0x4604, 70).zeros(64),
       Reads<TrainCargoMsg>(ReadTrainCargo)},
      {"shape path count beyond the body", Le().u32(5).u32(0).u16(0xFFFF).u16(0),
       Reads<CarFreightAnimMsg>(ReadCarFreightAnim)},
  });

  // The server's id travels as a float that the client takes as an integer:
  // one that no u32 can hold is refused, the largest that one can is read.
  const Read readAck = Reads<NewTrainAckMsg>(ReadNewTrainAck);
  // Three u32 put the float at offset 12, the one the acknowledgement's entry in the table above
  // also patches.
  const auto ack = [](float newId) { return Bytes(Le().u32(1).u32(5).u32(1).f32(newId).u32(0)); };
  // These are finite, so a finiteness check alone lets them through. Converting a float outside
  // the range of u32 is undefined in C++, which is why the range must be tested before the cast.
  CheckRefused({
      {"new id below zero", ack(-1.0f), readAck},
      {"new id of 2^32", ack(4294967296.0f), readAck},
      {"new id far beyond", ack(1e30f), readAck},
  });
  // 4294967040 is 2^32 - 256. Floats of this size are 256 apart, so it is the last one below 2^32.
  EXPECT_TRUE(ReadBytes(readAck, ack(4294967040.0f)));
  EXPECT_TRUE(ReadBytes(readAck, ack(0.0f)));
}

TEST(MessageReaders, RouteSettings) {
  MultRouteSetting setting;
  setting.approachDistance = 2;
  // Written out because ReadRouteSetting takes the setting before the body and an error text after
  // it, which Reads cannot call. The text is ignored and only the verdict counts.
  const Read readSetting = [](WireReader& body) {
    MultRouteSetting read;
    std::u16string error;
    return ReadRouteSetting(read, body, error);
  };
  CheckReaderCases({
      {"setting", Body(MsgRouteSetting, [&](WireWriter& w) { WriteRouteSetting(setting, w); }), readSetting, {}, {21}},
      {"result", Body(MsgRouteSettingResult, [&](WireWriter& w) { WriteRouteSettingResult(w, &setting, 1, false, u"e"); }),
       Reads<RouteSettingResultMsg>(ReadRouteSettingResult)},
      {"delete", Body(MsgRouteSettingDelete, [](WireWriter& w) { WriteRouteSettingDelete(w, 1); }),
       [](WireReader& body) {
         std::uint32_t id;
         return ReadRouteSettingDelete(body, id);
       }},
      {"state", Body(MsgRouteSettingState, [&](WireWriter& w) { WriteRouteSettingState(w, setting); }),
       Reads<RouteSettingStateMsg>(ReadRouteSettingState), {}, {11}},
  });
  // The station count promises 65535 entries where 2 bytes remain. The error text promises 40
  // units, 80 bytes, and has 4.
  CheckRefused({
      {"station count beyond the body", Le().u32(1).u32(1).u32(1).u16(0xFFFF).u16(0), readSetting},
      {"error text count beyond the body", Le().u32(1).u32(1).u8(0).u16(40).units(u"ab"),
       Reads<RouteSettingResultMsg>(ReadRouteSettingResult)},
  });
}

}  // namespace
