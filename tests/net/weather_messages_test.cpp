// The weather messages: the area's text block by block, bytes of both
// builders with a read back, their role and addressing, and what the weather
// commands and the drift put into the send queue.
#include "net/weather_messages.h"

#include <gtest/gtest.h>

#include <memory>

#include "console/state/console_edit_modes.h"
#include "console/state/console_picking_state.h"
#include "console/state/weather_editing.h"
#include "dispatch/weather_areas.h"
#include "dispatch/weather_net_link.h"
#include "message_test_support.h"
#include "support/weather_support.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/wire_format.h"

namespace {

using namespace msgtest;

// Between them these values reach the formatting rules checked below: a name with a blank,
// negative tile and x, numbers with two or three digits before the point, a colour with fewer than
// six hex digits. A field left alone, such as adhesion, keeps its default and gets no block.
MultWeatherArea LocalArea() {
  MultWeatherArea area;
  area.id = 9;
  area.environment = u"sunny_env";
  area.radius = 1.5f;
  area.fadeRadius = 0.25f;
  area.tileX = -3;
  area.tileZ = 7;
  area.x = -523.7f;
  area.z = 12.3f;
  area.direction = 90;
  area.speed = 10;
  area.fadeInMode = kWeatherFadeInRoll;
  area.fadeInTime = u"12:30:00";
  area.airTemperature = -5;
  area.precipitationDensity = 0.5f;
  area.soundInternal = u"rain in.wav";
  area.fogDistance = 1000;
  area.fogColour1 = 0xFF00FF;
  area.fogColour2 = 0xABC;
  area.precipitationKind = 2;
  return area;
}

// Position and motion are written with one significant digit, so a z of 12.3 becomes 1e+01, while
// the radii keep 1.5 and 0.25. The stored x changes sign on the way: -523.7 is written as 5e+02. A
// sound name with a blank is quoted, and colours are hex without leading zeros.
TEST(WeatherMessages, LocalAreaText) {
  EXPECT_EQ(MakeWeatherAreaText(LocalArea()),
            u"\r\nenvironment ( sunny_env  )"
            u"\r\nstartmode ( area  )"
            u"\r\narearadius ( 1.5  )"
            u"\r\nareafaderadius ( 0.25  )"
            u"\r\nareaposition ( -3 7 5e+02 1e+01  )"
            u"\r\nareamoves ( 9e+01 1e+01  )"
            u"\r\nfadeinmode ( roll  )"
            u"\r\nfadein ( 12:30:00  )"
            u"\r\nairtemperature ( -5  )"
            u"\r\nprecipitationdensity ( 0.5  )"
            u"\r\nsoundinternal ( \"rain in.wav\"  )"
            u"\r\nfogdistanceandcolour ( 1000 ff00ff abc  )"
            u"\r\nchangeweathertype ( 2  )");
}

TEST(WeatherMessages, GlobalAreaAndValuesNotSet) {
  MultWeatherArea area;
  area.startMode = kWeatherStartOnTime;
  area.startTime = u"10:00:00";
  area.endTime = u"11:00:00";
  area.fadeInTime = u"  ";     // blanks only: no fade-in block
  area.fogColour1 = 0xFF;      // colours without a fog distance write nothing
  // Zero adhesion counts as not set and writes no block, whereas a precipitation density of zero,
  // set further down, is a value and is written.
  area.adhesion = 0;
  area.soundExternal = u"out.wav";
  EXPECT_EQ(MakeWeatherAreaText(area),
            u"\r\nstartmode ( ontime  )"
            u"\r\nweathertimerange ( 10:00:00 11:00:00  )"
            u"\r\nfadeinmode ( fade  )"
            u"\r\nsoundexternal ( out.wav  )"
            u"\r\nchangeweathertype ( 0  )");

  // An unknown start mode is an area; an unknown fade-in mode writes an empty block.
  area.startMode = 7;
  area.fadeInMode = 5;
  area.adhesion = 0.25f;
  area.precipitationDensity = 0;
  area.soundExternal.clear();
  // The start and end times are still set, but an area start leaves the time range out and writes
  // radius, position and motion instead. The x of zero comes out as -0 because its sign is turned
  // for the text.
  EXPECT_EQ(MakeWeatherAreaText(area),
            u"\r\nstartmode ( area  )"
            u"\r\narearadius ( 0  )"
            u"\r\nareafaderadius ( 0  )"
            u"\r\nareaposition ( 0 0 -0 0  )"
            u"\r\nareamoves ( 0 0  )"
            u"\r\nfadeinmode (  )"
            u"\r\nadhesionq ( 0.25  )"
            u"\r\nprecipitationdensity ( 0  )"
            u"\r\nchangeweathertype ( 0  )");
}

TEST(WeatherMessages, BuildersByteForByte) {
  const MultWeatherArea area = LocalArea();
  const std::u16string text = MakeWeatherAreaText(area);
  const auto n = static_cast<std::uint32_t>(text.size());
  // The length in each header covers the whole record. Six bytes of header, four of id, one
  // deletion flag and four of text count make 15, which is all a deletion holds. Text adds two
  // bytes a unit and a two-byte zero, hence 17 + 2n. A move is 6 + 4 + 2 + 2 + 4 + 4 = 22.
  CheckBuilderCases({
      {"area", MsgWeatherArea, [&](WireWriter& w) { WriteWeatherArea(w, area, false); },
       Le().header(0x4634, 17 + 2 * n).u32(9).u8(0).u32(n).units(text).u16(0),
       [&](WireReader& body) {
         WeatherAreaMsg read;
         EXPECT_TRUE(ReadWeatherArea(body, read));
         EXPECT_EQ(read.id, 9u);
         EXPECT_EQ(read.deleted, 0);
         EXPECT_EQ(read.text, text);
       }},
      {"deleted area", MsgWeatherArea, [&](WireWriter& w) { WriteWeatherArea(w, area, true); },
       Le().header(0x4634, 15).u32(9).u8(1).u32(0),
       [](WireReader& body) {
         WeatherAreaMsg read;
         EXPECT_TRUE(ReadWeatherArea(body, read));
         EXPECT_EQ(read.deleted, 1);
         EXPECT_TRUE(read.text.empty());
       }},
      {"area move", MsgWeatherAreaMove, [&](WireWriter& w) { WriteWeatherAreaMove(w, area); },
       Le().header(0x4635, 22).u32(9).i16(-3).i16(7).f32(-523.7f).f32(12.3f),
       [](WireReader& body) {
         WeatherAreaMoveMsg read;
         EXPECT_TRUE(ReadWeatherAreaMove(body, read));
         EXPECT_EQ(read.id, 9u);
         EXPECT_EQ(read.tileX, -3);
         EXPECT_EQ(read.tileZ, 7);
         EXPECT_EQ(read.x, -523.7f);  // the stored sign, unlike the text
         EXPECT_EQ(read.z, 12.3f);
       }},
  });
}

class WeatherSendTest : public MessageTest {};

TEST_F(WeatherSendTest, ServerOnlyAndNeverWakes) {
  const MultWeatherArea area = LocalArea();
  // The first two sends run in the role the fixture starts with, the next two as a client. One
  // look at the queue afterwards covers all four.
  SendWeatherArea(area, false, 0);
  SendWeatherAreaPosition(area);
  SetRole(Role::kClient);
  SendWeatherArea(area, false, 0);
  SendWeatherAreaPosition(area);
  EXPECT_EQ(SendQueue, nullptr);

  SetRole(Role::kServer);
  // The last argument picks the receiver: 0 addresses everybody, another value only that socket,
  // as the 12 in the next call shows.
  SendWeatherArea(area, false, 0);
  SendWeatherArea(area, true, 12);
  SendWeatherAreaPosition(area);
  const auto queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0].mode, AddrAll);
  EXPECT_EQ(queued[1].mode, AddrSocket);
  EXPECT_EQ(queued[1].target, 12u);
  EXPECT_EQ(queued[1].bytes.size(), 15u);
  EXPECT_EQ(queued[2].type, MsgWeatherAreaMove);
  EXPECT_EQ(queued[2].mode, AddrAll);
  EXPECT_EQ(wakes, 0);
}

}  // namespace

// The weather window's commands and the console's placement through the
// session's link to these builders, as the send queue holds them: a global
// area goes at once, a local one once placed (whole, then its position), an
// edit sends it again, a tick its drift, a delete its deletion.
namespace {

using namespace msgtest;

class WeatherCommandsSendTest : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    SetRole(Role::kServer);
    // The link is what joins the weather commands to the send queue. It is set through a free
    // function and not held by the fixture, so TearDown has to clear it or it would outlast the
    // test.
    SetWeatherNetLink(&NetworkWeatherLink());
    ResetConsoleEditState();
  }
  void TearDown() override {
    SetWeatherNetLink(nullptr);
    ResetConsoleEditState();
    MessageTest::TearDown();
  }
  testsupport::WeatherListScope list_;
  // The caller owns the area until it is moved into AddNewWeatherArea, which hands back a plain
  // pointer for the later steps. With speed 10 and direction 90, one second of drift takes 10 from
  // the stored x.
  static std::unique_ptr<MultWeatherArea> NewArea(std::uint16_t startMode) {
    auto area = std::make_unique<MultWeatherArea>();
    WeatherAreaInit(*area);
    area->startMode = startMode;
    area->radius = 2;
    area->speed = 10;
    area->direction = 90;
    return area;
  }
  // The pointer at a world point, then a click there and btSave.
  static void PlaceAt(MultWeatherArea* area, const WorldPosition& at) {
    BeginPlaceWeatherArea(area);
    UpdateHoverAt(at, 10, PickingSwitches{});
    // The click has to be taken while the placement begun above is still open, and after the hover
    // has supplied the point. The commit then ends the edit.
    EXPECT_TRUE(LeftClickAt());
    CommitConsoleEdit(false);
  }
};

TEST_F(WeatherCommandsSendTest, AnAreaAddedPlacedEditedMovedAndDeletedIsSentInThatOrder) {
  // Ids come from a counter shared by the whole program, so the test works from its value at the
  // start instead of a fixed number. The global area takes firstId and the local one firstId + 1.
  const std::uint32_t firstId = weatherAreaIdCounter;
  MultWeatherArea* global = AddNewWeatherArea(NewArea(kWeatherStartOnTime));
  MultWeatherArea* local = AddNewWeatherArea(NewArea(kWeatherStartArea));
  ASSERT_EQ(local->id, firstId + 1);
  // Taking the queue also empties it, so the later take holds only what the local area's own steps
  // have sent.
  std::vector<Queued> queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 1u) << "the local area waits until it is placed";
  EXPECT_EQ(queued[0].type, MsgWeatherArea);
  EXPECT_EQ(queued[0].mode, AddrAll);

  WorldPosition at;
  at.tileX = -1;
  at.tileZ = 2;
  at.x = 300;
  at.z = -40;
  PlaceAt(local, at);
  local->name = "Гроза";
  WeatherAreaEdited(*local);
  // The global area has the same speed and direction, yet the tick queues a move for the local one
  // alone: all five messages checked below carry the local id.
  MoveWeatherAreas(1.0f);
  DeleteWeatherArea(local);
  queued = TakeSendQueue();

  ASSERT_EQ(queued.size(), 5u);
  const std::uint16_t kinds[] = {MsgWeatherArea, MsgWeatherAreaMove, MsgWeatherArea, MsgWeatherAreaMove, MsgWeatherArea};
  for (std::size_t i = 0; i < queued.size(); ++i) {
    EXPECT_EQ(queued[i].type, kinds[i]) << i;
    EXPECT_EQ(queued[i].mode, AddrAll) << i;
    WireReader body = ReaderOf(queued[i].bytes);
    // The type and the length are passed over to reach the id, which comes first in the body of
    // both message kinds, so one check serves them all.
    body.GetU16();
    body.GetU32();
    EXPECT_EQ(body.GetU32(), firstId + 1) << i;
  }
  EXPECT_EQ(queued[1].bytes, Bytes(Le().header(0x4635, 22).u32(firstId + 1).i16(-1).i16(2).f32(300).f32(-40)))
      << "placed where the click put it down";
  EXPECT_EQ(queued[3].bytes, Bytes(Le().header(0x4635, 22).u32(firstId + 1).i16(-1).i16(2).f32(290).f32(-40)))
      << "10 m east in a second";
  EXPECT_EQ(queued[4].bytes, Bytes(Le().header(0x4634, 15).u32(firstId + 1).u8(1).u32(0)));
  // Messages 0 and 2 carry the full text and were both queued before the drift. The text could not
  // show the drift anyway, since 290 rounds to 3e+02 just as 300 does; the move's bytes above are
  // what prove it.
  for (std::size_t whole : {0, 2}) {
    const Bytes bytes = BodyOf(queued[whole].bytes, MsgWeatherArea);
    WireReader body = ReaderOf(bytes);
    WeatherAreaMsg read;
    ASSERT_TRUE(ReadWeatherArea(body, read));
    EXPECT_EQ(read.deleted, 0);
    EXPECT_NE(read.text.find(u"areaposition ( -1 2 -3e+02 -4e+01  )"), std::u16string::npos) << whole;
  }
  // Deleting has unlinked the local area, so its pointer must not be used from here on. The global
  // area is left as the whole list.
  EXPECT_EQ(weatherAreas, global);
  EXPECT_EQ(global->next, nullptr);
}

TEST_F(WeatherCommandsSendTest, AnEditThatLeavesAnAreaUnplacedTakesItFromThePlayers) {
  MultWeatherArea* area = AddNewWeatherArea(NewArea(kWeatherStartOnTime));
  // Drops the announcement queued when the timed area was added, so that only the effect of the
  // edit is counted.
  TakeSendQueue();
  area->startMode = kWeatherStartArea;  // now local, at the zero position
  WeatherAreaEdited(*area);
  const std::vector<Queued> queued = TakeSendQueue();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].bytes, Bytes(Le().header(0x4634, 15).u32(area->id).u8(1).u32(0)));
}

TEST_F(WeatherCommandsSendTest, WithTheServerOffNothingIsSentButAreasStillDrift) {
  SetRole(Role::kNone);
  MultWeatherArea* area = AddNewWeatherArea(NewArea(kWeatherStartArea));
  WorldPosition at;
  at.x = 100;
  PlaceAt(area, at);
  // Placing, editing, moving and deleting each queue a message when the server runs. Here they
  // change the area alone: x goes from 100 to 90 and the queue stays empty.
  WeatherAreaEdited(*area);
  MoveWeatherAreas(1.0f);
  EXPECT_NEAR(area->x, 90, 1e-4);
  DeleteWeatherArea(area);
  EXPECT_EQ(SendQueue, nullptr);
}

}  // namespace
