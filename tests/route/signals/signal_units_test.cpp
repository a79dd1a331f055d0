// Signal units: grouping the heads of one place, the first view of the
// route, the links to the next unit and their repair at a thrown junction,
// and the script runs at build and on every tick, on in-memory tracks, the
// sample route and the real dk24 route.
#include "route/signals/signal_units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "console/state/console_view.h"
#include "dispatch/session_state.h"
#include "net/net_package.h"
#include "net/signal_messages.h"
#include "route/route_loader.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_net_link.h"
#include "route/signals/signal_script_code.h"
#include "route/signals/signal_script_compiler.h"
#include "route/signals/station_markers.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track_fixture.h"
#include "support/fake_console.h"
#include "support/test_support.h"

namespace {

using testfixture::At;
using testfixture::BranchOf;
using testfixture::EndOf;
using testfixture::StartOf;
using testfixture::TrackFixture;

constexpr std::uint16_t kFnNormal = 1, kFnDistance = 3, kFnInfo = 5;
constexpr std::uint16_t kStop = 0, kRestricting = 2, kApproach1 = 3, kClear1 = 6, kClear2 = 7;

constexpr std::uint32_t kMsgSignalHeadState = 0x460C;
constexpr std::uint32_t kMsgSignalUnitState = 0x4618;

std::vector<std::uint32_t> TakeSentTypes() {
  std::vector<std::uint32_t> types;
  for (const NetPackage* p = SendQueue; p; p = p->next) types.push_back(p->type & 0xFFFF);
  FreeNetQueues();
  return types;
}

// The session flags of a running server, or of a dispatcher client by one of
// its three flags; all cleared again afterwards.
class Session {
 public:
  enum Kind { kServer, kClientConnected, kClientMode, kClientAdmitted };
  explicit Session(Kind kind) {
    CreateSessionSemaphores();
    FreeNetQueues();
    serverOn = kind == kServer ? 1 : 0;
    clientConnected = kind == kClientConnected ? 1 : 0;
    clientMode = kind == kClientMode ? 1 : 0;
    dispatcherAdmitted = kind == kClientAdmitted ? 1 : 0;
    SetSignalNetLink(&NetworkSignalLink());
  }
  ~Session() {
    SetSignalNetLink(nullptr);
    FreeNetQueues();
    serverOn = 0;
    clientConnected = 0;
    clientMode = 0;
    dispatcherAdmitted = 0;
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

// A unit's links as the walk finds them now; FindNextSignalUnit only writes
// the found unit's distance, which is what the links hold anyway.
void ExpectLinksFresh(const char* when) {
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
    SignalUnit& unit = signalUnits[u];
    EXPECT_EQ(SignalUnitIndex(unit.next), SignalUnitIndex(FindNextSignalUnit(&unit))) << "unit " << u << " " << when;
  }
}

SignalUnit* UnitOfItem(std::uint32_t id) { return static_cast<SignalItem*>(trackItems.at(id).get())->signalUnit; }

// ---- in-memory tracks with signal items ----

// Signal types whose scripts count their runs (in a variable that the heads
// of the type share) and show `openAspect` while enabled, STOP otherwise.
class UnitWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    signalTypes.clear();
    AddType(u"home", kFnNormal, kApproach1);
    AddType(u"dist", kFnDistance, kClear2);
    AddType(u"info", kFnInfo, kRestricting);
    AddType(u"other", kFnNormal, kClear1);
    signalTypeCount = static_cast<std::uint32_t>(signalTypes.size());
    ResetConsoleView();
  }

  void TearDown() override {
    FreeStationList(&stationMarkers);
    FreeSignalUnits();
    trackItems.clear();
    trackItemCount = 0;
    signalTypes.clear();
    signalTypeCount = 0;
  }

  enum Type { kHome, kDist, kInfo, kOther };

  static void AddType(const char16_t* name, std::uint16_t fnType, std::uint16_t openAspect) {
    SignalType& type = signalTypes.emplace_back();
    type.name = name;
    type.fnType = fnType;
    // The language has no addition: the count steps through a chain of ifs.
    std::string body = "extern float enabled;\r\nextern float state;\r\nextern float draw_state;\r\nfloat runs;\r\n";
    for (int k = 0; k < kMaxCountedRuns; ++k)
      body += "if (runs == " + std::to_string(k) + ") { runs = " + std::to_string(k + 1) + "; } else ";
    body += "{ runs = -1; }\r\nif (enabled) { state = " + std::to_string(openAspect) +
            "; } else { state = SIGASP_STOP; }\r\ndraw_state = state;\r\n";
    std::u16string text = testsupport::U16(body);
    CompileSignalScript(text.data(), static_cast<std::uint32_t>(text.size()), type);
    ASSERT_TRUE(type.script && type.script->codeWordCount > 0 && type.script->variableCount == 4)
        << "script of " << testsupport::U8(name);
  }

  static constexpr int kMaxCountedRuns = 40;

  // "runs" is declared after the three externs.
  static float Runs(Type type) { return signalTypes[type].script->variables[3]; }

  // A signal item on a built node at an offset, at its point of the track;
  // references are appended in call order.
  SignalItem* Signal(std::uint32_t node, float offset, std::uint32_t direction, Type type) {
    auto item = std::make_unique<SignalItem>();
    SignalItem* signal = item.get();
    signal->kind = kItemSignal;
    signal->id = static_cast<std::uint32_t>(trackItems.size());
    signal->offset = offset;
    signal->direction = direction;
    signal->node = track_.Node(node);
    signal->signalType = &signalTypes[type];
    const TrackPosition at = track_.PositionOn(node, offset);
    signal->rTileX = at.position.tileX;
    signal->rTileZ = at.position.tileZ;
    signal->rX = at.position.x;
    signal->rY = at.position.y;
    signal->rZ = at.position.z;
    TDBNode* n = track_.Node(node);
    n->itemRefs.push_back(signal->id);
    n->itemRefCount = static_cast<std::uint32_t>(n->itemRefs.size());
    trackItems.push_back(std::move(item));
    trackItemCount = static_cast<std::uint32_t>(trackItems.size());
    return signal;
  }

  static std::int32_t NextOf(const SignalItem* head) { return SignalUnitIndex(head->signalUnit->next); }
  static std::int32_t UnitOf(const SignalItem* head) { return SignalUnitIndex(head->signalUnit); }

  testsupport::FakeConsole console_;
  TrackFixture track_;
};

// A straight line north: end, one vector of `length` metres, end.
std::uint32_t Line(TrackFixture& track, float length, float sectionLength = 0) {
  const std::uint32_t s = track.Straight(sectionLength > 0 ? sectionLength : length);
  const std::uint32_t south = track.End();
  std::vector<std::uint32_t> sections(sectionLength > 0 ? static_cast<std::size_t>(length / sectionLength) : 1, s);
  const std::uint32_t line = track.Vector(sections);
  const std::uint32_t north = track.End();
  track.Connect(StartOf(south), StartOf(line));
  track.Connect(EndOf(line), StartOf(north));
  return line;
}

TEST_F(UnitWorld, HeadsOfOnePlaceFacingOneWayMakeOneUnitAndTheOtherWayHeadMovesForDrawing) {
  const std::uint32_t line = Line(track_, 1000);
  track_.Build();
  SignalItem* a = Signal(line, 500, 0, kHome);
  SignalItem* b = Signal(line, 500, 0, kDist);
  SignalItem* c = Signal(line, 500, 1, kHome);
  SignalItem* lone = Signal(line, 700, 0, kInfo);
  const float aZ = a->rZ, bZ = b->rZ, cZ = c->rZ;
  ASSERT_TRUE(BuildSignalUnits());

  ASSERT_EQ(signalUnitCount, 3u);
  ASSERT_EQ(signalData.size(), 3u);
  EXPECT_EQ(a->signalUnit, b->signalUnit);
  EXPECT_NE(a->signalUnit, c->signalUnit);
  const SignalUnit& pair = *a->signalUnit;
  ASSERT_EQ(pair.headCount, 2u);
  EXPECT_EQ(pair.heads[0], a);
  EXPECT_EQ(pair.heads[1], b);
  EXPECT_EQ(pair.mainFunctionType, kFnNormal);
  EXPECT_EQ(c->signalUnit->headCount, 1u);
  EXPECT_EQ(lone->signalUnit->mainFunctionType, kFnInfo);
  for (const SignalItem* head : {a, b, c, lone}) EXPECT_EQ(head->headIndex, head->id);

  // The head facing the other way is drawn 20 m along its own way (c faces
  // trains running south, so it moves north); the others stay.
  EXPECT_FLOAT_EQ(a->rZ, aZ);
  EXPECT_FLOAT_EQ(b->rZ, bZ);
  EXPECT_NEAR(c->rZ - cZ, 20.0f, 1e-3);
  EXPECT_FLOAT_EQ(c->offset, 500.0f);

  // Links: a's unit to the lone head 200 m on, c's unit to nothing behind.
  EXPECT_EQ(NextOf(a), UnitOf(lone));
  EXPECT_FLOAT_EQ(lone->signalUnit->distance, 200.0f);
  EXPECT_EQ(lone->signalUnit->prev, a->signalUnit);
  EXPECT_EQ(c->signalUnit->next, nullptr);
  EXPECT_EQ(lone->signalUnit->next, nullptr) << "its own unit's heads are never found";
  EXPECT_FLOAT_EQ(a->signalUnit->distance, 0.0f) << "no unit links to it: it keeps its number";
  EXPECT_FLOAT_EQ(c->signalUnit->distance, 1.0f);
}

TEST_F(UnitWorld, UnitsKeepTheirHeadsWhileTheArrayGrowsAndMoreThan32HeadsGoOnInAFurtherUnit) {
  const std::uint32_t line = Line(track_, 4000);
  track_.Build();
  // 300 places, facing north and south in turn, then 33 heads on one post.
  std::vector<SignalItem*> heads;
  for (int i = 0; i < 300; ++i) heads.push_back(Signal(line, 10.0f + 10.0f * i, i % 2, kHome));
  std::vector<SignalItem*> post;
  for (int i = 0; i < 33; ++i) post.push_back(Signal(line, 3500, 0, kHome));
  ASSERT_TRUE(BuildSignalUnits());

  ASSERT_EQ(signalUnitCount, 302u);
  ASSERT_EQ(signalData.size(), 302u);
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
    EXPECT_EQ(signalData[u].unit, &signalUnits[u]);
    EXPECT_EQ(GetSignalData(&signalUnits[u]), &signalData[u]);
  }
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(heads[i]->signalUnit, &signalUnits[i]) << "head " << i;
    EXPECT_EQ(signalUnits[i].heads[0], heads[i]);
  }
  EXPECT_EQ(signalUnits[300].headCount, 32u);
  EXPECT_EQ(signalUnits[301].headCount, 1u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(post[i]->signalUnit, &signalUnits[300]);
  EXPECT_EQ(post[32]->signalUnit, &signalUnits[301]);
  EXPECT_EQ(signalUnits[301].heads[0], post[32]);

  // Northward units link 20 m on; the last one to the post; southward units
  // 20 m back, the first of them to nothing.
  EXPECT_EQ(SignalUnitIndex(signalUnits[0].next), 2);
  EXPECT_FLOAT_EQ(signalUnits[2].distance, 20.0f);
  EXPECT_EQ(SignalUnitIndex(signalUnits[298].next), 300);
  EXPECT_EQ(SignalUnitIndex(signalUnits[3].next), 1);
  EXPECT_EQ(signalUnits[1].next, nullptr);
  EXPECT_FLOAT_EQ(signalUnits[299].distance, 299.0f) << "no unit links to the last southward one";
  EXPECT_FLOAT_EQ(signalUnits[0].distance, 0.0f);

  EXPECT_EQ(GetSignalData(nullptr), nullptr);
  EXPECT_EQ(GetSignalData(signalUnits.data() + signalUnitCount), nullptr) << "beyond the count, within the room";
  SignalUnit stray;
  EXPECT_EQ(GetSignalData(&stray), nullptr);
}

TEST_F(UnitWorld, FindsTheNextUnitWithin50000Metres) {
  const std::uint32_t line = Line(track_, 120000, 10000);
  track_.Build();
  SignalItem* first = Signal(line, 100, 0, kHome);
  SignalItem* near = Signal(line, 50100, 0, kHome);  // exactly 50,000 m on
  SignalItem* far = Signal(line, 100100.5f, 0, kHome);
  ASSERT_TRUE(BuildSignalUnits());
  EXPECT_EQ(NextOf(first), UnitOf(near));
  EXPECT_FLOAT_EQ(near->signalUnit->distance, 50000.0f);
  EXPECT_EQ(near->signalUnit->next, nullptr) << "50,000.5 m is beyond the reach";
  EXPECT_FLOAT_EQ(far->signalUnit->distance, 2.0f);
}

TEST_F(UnitWorld, DisplayAngleIsTheHeadingBehindTheHeadTurnedToItsFacing) {
  const std::uint32_t straight = track_.Straight(200);
  const double bend = 1.0;  // radians over 100 m, turning right
  const std::uint32_t curve = track_.Curve(100, static_cast<float>(bend));
  const std::uint32_t north = track_.Vector({straight});
  const std::uint32_t east = track_.Vector({straight}, At(-5000, 0), std::numbers::pi_v<float> / 2);
  const std::uint32_t curved = track_.Vector({curve}, At(5000, 0));
  track_.Build();
  struct Case {
    std::uint32_t node;
    float offset;
    std::uint32_t direction;
    double degrees;
  };
  const double bendDegrees = bend * 180.0 / std::numbers::pi;
  const Case cases[] = {
      {north, 100, 0, -180.0},
      {north, 100, 1, 0.0},
      {east, 100, 0, -90.0},
      {east, 100, 1, 90.0},
      // 5 m behind the head: at 45 m for a head facing along, 55 m against.
      {curved, 50, 0, 0.45 * bendDegrees - 180.0},
      {curved, 50, 1, 0.55 * bendDegrees},
  };
  std::vector<SignalItem*> heads;
  for (const Case& c : cases) heads.push_back(Signal(c.node, c.offset, c.direction, kHome));
  ASSERT_TRUE(BuildSignalUnits());
  ASSERT_EQ(signalUnitCount, std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const SignalData* data = GetSignalData(heads[i]->signalUnit);
    ASSERT_NE(data, nullptr);
    EXPECT_NEAR(data->displayAngle, cases[i].degrees, 1e-3) << "case " << i;
  }
}

TEST_F(UnitWorld, FirstViewSpansEveryVectorNodeAndWidensATallRouteToThePanel) {
  // A 1000 m line north (section starts at north 0 and 500) with a signal,
  // and a line without signals whose start lies 1500 m east in the next tile.
  const std::uint32_t s = track_.Straight(500);
  const std::uint32_t tall = track_.Vector({s, s});
  const std::uint32_t other = track_.Vector({s}, At(548, 100, 1, 0));
  track_.Build();
  Signal(tall, 10, 0, kHome);
  (void)other;

  struct Case {
    const char* title;
    int width, height;
    double expectedWidth;
  };
  // Height 500: a 1024 x 768 panel needs 666.7 m, less than the 1500 m there
  // are; a 4096 x 768 panel needs 2666.7 m.
  const Case cases[] = {{"wide enough", 1024, 768, 1500.0}, {"widened", 4096, 768, 4096.0 / 768.0 * 500.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    console_.panelWidth = c.width;
    console_.panelHeight = c.height;
    ResetConsoleView();
    ASSERT_TRUE(BuildSignalUnits());
    const ConsoleView& view = consoleView;
    auto east = [](const WorldPosition& p) { return 2048.0 * p.tileX - p.x; };
    auto north = [](const WorldPosition& p) { return 2048.0 * p.tileZ + p.z; };
    const double d = (c.expectedWidth - 1500.0) / 2;
    EXPECT_NEAR(east(view.viewTopLeft), 0.0 - d, 1e-2);
    EXPECT_NEAR(east(view.viewBottomRight), 1500.0 + d, 1e-2);
    // The view is as high as the panel's shape makes it, the route in its middle.
    const double viewHeight = std::max(500.0, c.expectedWidth * c.height / c.width);
    EXPECT_NEAR(north(view.viewTopLeft), 250.0 + viewHeight / 2, 1e-3) << "section start points, not ends";
    EXPECT_NEAR(north(view.viewBottomRight), 250.0 - viewHeight / 2, 1e-3);
    for (const WorldPosition* p : {&view.viewTopLeft, &view.viewBottomRight}) {
      EXPECT_LE(std::fabs(p->x), 1024.0f);
    }
    EXPECT_NEAR(view.scale, c.expectedWidth / 128.0, 1e-4);
    // The bounds: the same corners one tile further out.
    EXPECT_NEAR(east(view.boundTopLeft), east(view.viewTopLeft) - 2048.0, 1e-2);
    EXPECT_NEAR(east(view.boundBottomRight), east(view.viewBottomRight) + 2048.0, 1e-2);
    EXPECT_NEAR(north(view.boundTopLeft), 500.0 + 2048.0, 1e-3);
    EXPECT_NEAR(north(view.boundBottomRight), -2048.0, 1e-3);
  }
  EXPECT_EQ(console_.signalTypeNames, (std::vector<std::u16string>{u"home", u"dist", u"info", u"other"}));
}

// ---- scripts at build and on the tick ----

TEST_F(UnitWorld, ScriptsRunOnceAtBuildAndEveryTickForOpenAndAutomaticUnitsOnly) {
  const std::uint32_t line = Line(track_, 1000);
  track_.Build();
  SignalItem* closed = Signal(line, 100, 0, kHome);
  SignalItem* open1 = Signal(line, 200, 0, kHome);
  SignalItem* open2 = Signal(line, 200, 0, kHome);
  SignalItem* automatic = Signal(line, 300, 0, kHome);
  ASSERT_TRUE(BuildSignalUnits());
  EXPECT_EQ(Runs(kHome), 4.0f) << "every head once at build";
  for (const SignalItem* head : {closed, open1, open2, automatic}) {
    EXPECT_EQ(head->enabled, 0.0f);
    EXPECT_EQ(head->aspectState, kStop);
  }
  EXPECT_TRUE(console_.boxes.empty());

  open1->signalUnit->controlMode = kSignalModeOpen;
  automatic->signalUnit->controlMode = kSignalModeAutomatic;
  for (int tick = 1; tick <= 3; ++tick) {
    UpdateAllSignalUnits();
    EXPECT_EQ(Runs(kHome), 4.0f + 3.0f * tick) << "tick " << tick;
  }
  EXPECT_EQ(open1->enabled, kSignalModeOpen);
  EXPECT_EQ(open2->enabled, kSignalModeOpen);
  EXPECT_EQ(automatic->enabled, kSignalModeAutomatic);
  EXPECT_EQ(closed->enabled, 0.0f);
  EXPECT_EQ(open1->signalUnit->aspect, kApproach1);
  EXPECT_EQ(automatic->signalUnit->aspect, kApproach1);
  EXPECT_EQ(closed->signalUnit->aspect, kStop);

  // A closed unit keeps the aspect and head states it had, tick after tick.
  automatic->signalUnit->controlMode = kSignalModeClosed;
  UpdateAllSignalUnits();
  UpdateAllSignalUnits();
  EXPECT_EQ(Runs(kHome), 13.0f + 4.0f);
  EXPECT_EQ(automatic->signalUnit->aspect, kApproach1);
  EXPECT_EQ(automatic->aspectState, kApproach1);
  EXPECT_EQ(automatic->enabled, kSignalModeAutomatic);
}

TEST_F(UnitWorld, OnlyHeadsOfTheMainFunctionTypeRaiseTheAspectAndOnTheTickAlsoThoseShownAsNormal) {
  const std::uint32_t line = Line(track_, 1000);
  track_.Build();
  SignalItem* home = Signal(line, 100, 0, kHome);
  SignalItem* dist = Signal(line, 100, 0, kDist);
  SignalItem* infoOnly = Signal(line, 300, 0, kInfo);
  SignalItem* distWithInfo = Signal(line, 500, 0, kInfo);
  Signal(line, 500, 0, kDist);
  ASSERT_TRUE(BuildSignalUnits());
  SignalUnit& mixed = *home->signalUnit;
  ASSERT_EQ(mixed.headCount, 2u);
  EXPECT_EQ(mixed.mainFunctionType, kFnNormal);
  EXPECT_EQ(infoOnly->signalUnit->mainFunctionType, kFnInfo);
  EXPECT_EQ(distWithInfo->signalUnit->mainFunctionType, kFnDistance);
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) signalUnits[u].controlMode = kSignalModeAutomatic;

  UpdateAllSignalUnits();
  EXPECT_EQ(dist->aspectState, kClear2);
  EXPECT_EQ(mixed.aspect, kApproach1) << "the distant head is not the main type";
  EXPECT_EQ(infoOnly->signalUnit->aspect, kRestricting) << "INFO heads are the main type of an INFO unit";
  EXPECT_EQ(distWithInfo->signalUnit->aspect, kClear2) << "the INFO head is not";

  signalTypes[kDist].flags |= kSignalTypeShownAsNormal;
  UpdateAllSignalUnits();
  EXPECT_EQ(mixed.aspect, kClear2) << "a type shown as normal counts on the tick";
  UpdateSignalUnit(&mixed);
  EXPECT_EQ(mixed.aspect, kApproach1) << "but not when one unit is recomputed";
}

TEST_F(UnitWorld, TheTickSendsChangedHeadsAndUnitsOnlyAndADispatcherClientRunsNoScripts) {
  const std::uint32_t line = Line(track_, 1000);
  track_.Build();
  SignalItem* a = Signal(line, 100, 0, kHome);
  Signal(line, 100, 0, kHome);
  SignalItem* b = Signal(line, 400, 0, kHome);
  {
    Session server(Session::kServer);
    ASSERT_TRUE(BuildSignalUnits());
    EXPECT_TRUE(TakeSentTypes().empty()) << "building sends nothing";
    UpdateAllSignalUnits();
    EXPECT_TRUE(TakeSentTypes().empty()) << "closed units run nothing";

    a->signalUnit->controlMode = kSignalModeOpen;
    b->signalUnit->controlMode = kSignalModeAutomatic;
    UpdateAllSignalUnits();
    EXPECT_EQ(TakeSentTypes(), (std::vector<std::uint32_t>{kMsgSignalHeadState, kMsgSignalHeadState,
                                                           kMsgSignalUnitState, kMsgSignalHeadState,
                                                           kMsgSignalUnitState}));
    UpdateAllSignalUnits();
    EXPECT_TRUE(TakeSentTypes().empty()) << "nothing changed";
  }
  for (Session::Kind kind : {Session::kClientConnected, Session::kClientMode, Session::kClientAdmitted}) {
    Session client(kind);
    const float runs = Runs(kHome);
    a->aspectState = 99;
    UpdateAllSignalUnits();
    EXPECT_EQ(Runs(kHome), runs) << "client flag " << kind;
    EXPECT_EQ(a->aspectState, 99.0f);
    EXPECT_TRUE(TakeSentTypes().empty());
  }
}

// ---- relinking at a thrown junction ----

// S on the approach faces the junction J3; J3's branch 0 leads to A, its
// branch 1 on through J6 to B (branch 0) or C (branch 1). D on the road
// between them faces back toward the approach.
TEST_F(UnitWorld, ThrowingAJunctionRelinksTheSignalsBehindItAlsoAcrossATrailingJunction) {
  const std::uint32_t s = track_.Straight(100);
  const std::uint32_t south = track_.End();
  const std::uint32_t approach = track_.Vector({s});
  const std::uint32_t j3 = track_.Junction(2);
  const std::uint32_t roadA = track_.Vector({s});
  const std::uint32_t between = track_.Vector({s});
  const std::uint32_t j6 = track_.Junction(2);
  const std::uint32_t roadB = track_.Vector({s});
  const std::uint32_t roadC = track_.Vector({s});
  const std::uint32_t endA = track_.End(), endB = track_.End(), endC = track_.End();
  track_.Connect(StartOf(south), StartOf(approach));
  track_.Connect(EndOf(approach), StartOf(j3));
  track_.Connect(BranchOf(j3, 0), StartOf(roadA));
  track_.Connect(BranchOf(j3, 1), StartOf(between));
  track_.Connect(EndOf(between), StartOf(j6));
  track_.Connect(BranchOf(j6, 0), StartOf(roadB));
  track_.Connect(BranchOf(j6, 1), StartOf(roadC));
  track_.Connect(EndOf(roadA), StartOf(endA));
  track_.Connect(EndOf(roadB), StartOf(endB));
  track_.Connect(EndOf(roadC), StartOf(endC));
  track_.Build();
  SignalItem* sig = Signal(approach, 50, 0, kHome);
  SignalItem* a = Signal(roadA, 50, 0, kHome);
  SignalItem* d = Signal(between, 10, 1, kHome);
  SignalItem* b = Signal(roadB, 20, 0, kHome);
  SignalItem* c = Signal(roadC, 30, 0, kHome);
  ASSERT_TRUE(BuildSignalUnits());
  TDBNode* junction3 = track_.Node(j3);
  TDBNode* junction6 = track_.Node(j6);
  EXPECT_EQ(NextOf(sig), UnitOf(a));
  EXPECT_FLOAT_EQ(a->signalUnit->distance, 100.0f);

  junction3->selectedBranch = 1;
  RelinkSignalsAtJunction(junction3);
  EXPECT_EQ(NextOf(sig), UnitOf(b));
  EXPECT_FLOAT_EQ(b->signalUnit->distance, 170.0f);
  EXPECT_EQ(b->signalUnit->prev, sig->signalUnit);
  ExpectLinksFresh("after J3");

  // J6 is passed facing from the approach: the walk back from J6 passes D
  // (facing the other way), trails through J3 and stops at S.
  junction6->selectedBranch = 1;
  RelinkSignalsAtJunction(junction6);
  EXPECT_EQ(NextOf(sig), UnitOf(c));
  EXPECT_FLOAT_EQ(c->signalUnit->distance, 180.0f);
  EXPECT_EQ(d->signalUnit->next, nullptr);
  ExpectLinksFresh("after J6");

  // Throwing J3 back: the signal behind it is relinked at once.
  junction3->selectedBranch = 0;
  RelinkSignalsAtJunction(junction3);
  EXPECT_EQ(NextOf(sig), UnitOf(a));
}

// Two roads with signals P and Q facing south join at the points K; the line
// from K runs south to the trunk of J, whose branches lead to X and Y. The
// walk back from J's trunk must try both branches of K.
TEST_F(UnitWorld, RelinkingTriesEveryBranchOfAFacingJunctionOnTheWayBack) {
  const std::uint32_t s = track_.Straight(100);
  const std::uint32_t j = track_.Junction(2);
  const std::uint32_t stem = track_.Vector({s});
  const std::uint32_t k = track_.Junction(2);
  const std::uint32_t roadP = track_.Vector({s});
  const std::uint32_t roadQ = track_.Vector({s});
  const std::uint32_t roadX = track_.Vector({s});
  const std::uint32_t roadY = track_.Vector({s});
  const std::uint32_t endP = track_.End(), endQ = track_.End(), endX = track_.End(), endY = track_.End();
  track_.Connect(StartOf(j), StartOf(stem));
  track_.Connect(EndOf(stem), StartOf(k));
  track_.Connect(BranchOf(k, 0), StartOf(roadP));
  track_.Connect(BranchOf(k, 1), StartOf(roadQ));
  track_.Connect(EndOf(roadP), StartOf(endP));
  track_.Connect(EndOf(roadQ), StartOf(endQ));
  track_.Connect(BranchOf(j, 0), StartOf(roadX));
  track_.Connect(BranchOf(j, 1), StartOf(roadY));
  track_.Connect(EndOf(roadX), StartOf(endX));
  track_.Connect(EndOf(roadY), StartOf(endY));
  track_.Build();
  SignalItem* p = Signal(roadP, 60, 1, kHome);
  SignalItem* q = Signal(roadQ, 70, 1, kHome);
  SignalItem* x = Signal(roadX, 5, 0, kHome);
  SignalItem* y = Signal(roadY, 5, 0, kHome);
  ASSERT_TRUE(BuildSignalUnits());
  TDBNode* junction = track_.Node(j);
  EXPECT_EQ(NextOf(p), UnitOf(x));
  EXPECT_EQ(NextOf(q), UnitOf(x));

  junction->selectedBranch = 1;
  RelinkSignalsAtJunction(junction);
  EXPECT_EQ(NextOf(p), UnitOf(y));
  EXPECT_EQ(NextOf(q), UnitOf(y));
  EXPECT_FLOAT_EQ(y->signalUnit->distance, 70.0f + 100.0f + 5.0f) << "Q was relinked last";
  ExpectLinksFresh("after J");
}

// Track that leads the walk round and round: a balloon of zero length (as
// broken data can have) entered from a points' branch, so that every lap
// passes the points from a branch to the trunk again and adds no distance.
TEST_F(UnitWorld, RelinkingEndsOnTrackThatLoopsWithoutASignal) {
  const std::uint32_t s = track_.Straight(100);
  const std::uint32_t zero = track_.Straight(0);
  const std::uint32_t j = track_.Junction(2);
  const std::uint32_t lead = track_.Vector({s});
  const std::uint32_t k = track_.Junction(2);
  const std::uint32_t loop = track_.Vector({zero});
  const std::uint32_t roadX = track_.Vector({s});
  const std::uint32_t roadY = track_.Vector({s});
  const std::uint32_t endX = track_.End(), endY = track_.End();
  track_.Connect(StartOf(j), StartOf(lead));
  track_.Connect(EndOf(lead), BranchOf(k, 0));
  track_.Connect(StartOf(k), StartOf(loop));
  track_.Connect(EndOf(loop), BranchOf(k, 1));
  track_.Connect(BranchOf(j, 0), StartOf(roadX));
  track_.Connect(BranchOf(j, 1), StartOf(roadY));
  track_.Connect(EndOf(roadX), StartOf(endX));
  track_.Connect(EndOf(roadY), StartOf(endY));
  track_.Build();
  SignalItem* x = Signal(roadX, 50, 0, kHome);
  SignalItem* y = Signal(roadY, 50, 0, kHome);
  ASSERT_TRUE(BuildSignalUnits());
  for (std::uint32_t branch : {1u, 0u}) {
    track_.Node(j)->selectedBranch = branch;
    RelinkSignalsAtJunction(track_.Node(j));
  }
  EXPECT_EQ(x->signalUnit->next, nullptr);
  EXPECT_EQ(y->signalUnit->next, nullptr);
  ExpectLinksFresh("after J");
}

// Behind the thrown junction J: 100 m to the points F, whose branch 1 leads
// to S, facing back toward J; its branch 0 (tried first) runs through
// `loops` unsignalled passing loops in series (points, two roads, points) to
// a dead end. The ways through the loops double with each one; S is found
// whatever their number. Three loops make a layout of 26 nodes.
class RelinkBehindLoops : public UnitWorld, public ::testing::WithParamInterface<int> {};

TEST_P(RelinkBehindLoops, ReachesTheSignalBehindPassingLoopsInSeries) {
  const int loops = GetParam();
  TrackFixture& t = track_;
  const std::uint32_t s = t.Straight(100);
  const std::uint32_t j = t.Junction(2);
  const std::uint32_t roadX = t.Vector({s}), roadY = t.Vector({s});
  const std::uint32_t endX = t.End(), endY = t.End();
  const std::uint32_t lead = t.Vector({s});
  const std::uint32_t f = t.Junction(2);
  const std::uint32_t roadS = t.Vector({s});
  const std::uint32_t endS = t.End();
  t.Connect(BranchOf(j, 0), StartOf(roadX));
  t.Connect(BranchOf(j, 1), StartOf(roadY));
  t.Connect(EndOf(roadX), StartOf(endX));
  t.Connect(EndOf(roadY), StartOf(endY));
  t.Connect(StartOf(j), StartOf(lead));
  t.Connect(EndOf(lead), StartOf(f));
  t.Connect(BranchOf(f, 1), StartOf(roadS));
  t.Connect(EndOf(roadS), StartOf(endS));
  std::uint32_t way = t.Vector({s});
  t.Connect(BranchOf(f, 0), StartOf(way));
  for (int k = 0; k < loops; ++k) {
    const std::uint32_t split = t.Junction(2);
    const std::uint32_t a = t.Vector({s}), b = t.Vector({s});
    const std::uint32_t join = t.Junction(2);
    const std::uint32_t next = t.Vector({s});
    t.Connect(EndOf(way), StartOf(split));
    t.Connect(BranchOf(split, 0), StartOf(a));
    t.Connect(BranchOf(split, 1), StartOf(b));
    t.Connect(EndOf(a), BranchOf(join, 0));
    t.Connect(EndOf(b), BranchOf(join, 1));
    t.Connect(StartOf(join), StartOf(next));
    way = next;
  }
  t.Connect(EndOf(way), StartOf(t.End()));
  t.Build();
  if (loops == 3) {
    EXPECT_EQ(trackNodeCount, 26u);
  }
  SignalItem* x = Signal(roadX, 50, 0, kHome);
  SignalItem* y = Signal(roadY, 50, 0, kHome);
  SignalItem* sig = Signal(roadS, 50, 1, kHome);
  ASSERT_TRUE(BuildSignalUnits());
  EXPECT_EQ(NextOf(sig), UnitOf(x));

  t.Node(j)->selectedBranch = 1;
  RelinkSignalsAtJunction(t.Node(j));
  EXPECT_EQ(NextOf(sig), UnitOf(y));
  EXPECT_FLOAT_EQ(y->signalUnit->distance, 50 + 100 + 50);
  ExpectLinksFresh("after J");
}

INSTANTIATE_TEST_SUITE_P(UnitWorld, RelinkBehindLoops, ::testing::Values(1, 2, 3, 6, 12),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Loops"; });

// Two ways from the points F meet again at the points T, behind which S
// faces back toward J: F's branch 0 (tried first) by 49,950 m of track,
// branch 1 by 10 m. By the long way the node behind T is reached 49,970 m
// from J and S, 40 m farther, lies out of reach; the short way reaches it.
TEST_F(UnitWorld, RelinkingTakesTheShortestWayToASignalWithin50000Metres) {
  const std::uint32_t s = track_.Straight(100), s20 = track_.Straight(20), s10 = track_.Straight(10);
  const std::uint32_t s40 = track_.Straight(40), far = track_.Straight(49950);
  const std::uint32_t j = track_.Junction(2);
  const std::uint32_t roadX = track_.Vector({s}), roadY = track_.Vector({s});
  const std::uint32_t endX = track_.End(), endY = track_.End();
  const std::uint32_t lead = track_.Vector({s20});
  const std::uint32_t f = track_.Junction(2);
  const std::uint32_t longWay = track_.Vector({far}), shortWay = track_.Vector({s10});
  const std::uint32_t t = track_.Junction(2);
  const std::uint32_t behind = track_.Vector({s40});
  const std::uint32_t roadS = track_.Vector({s});
  const std::uint32_t endS = track_.End();
  track_.Connect(BranchOf(j, 0), StartOf(roadX));
  track_.Connect(BranchOf(j, 1), StartOf(roadY));
  track_.Connect(EndOf(roadX), StartOf(endX));
  track_.Connect(EndOf(roadY), StartOf(endY));
  track_.Connect(StartOf(j), StartOf(lead));
  track_.Connect(EndOf(lead), StartOf(f));
  track_.Connect(BranchOf(f, 0), StartOf(longWay));
  track_.Connect(BranchOf(f, 1), StartOf(shortWay));
  track_.Connect(EndOf(longWay), BranchOf(t, 0));
  track_.Connect(EndOf(shortWay), BranchOf(t, 1));
  track_.Connect(StartOf(t), StartOf(behind));
  track_.Connect(EndOf(behind), StartOf(roadS));
  track_.Connect(EndOf(roadS), StartOf(endS));
  track_.Build();
  track_.Node(t)->selectedBranch = 1;  // S's way ahead takes the short way too
  SignalItem* x = Signal(roadX, 50, 0, kHome);
  SignalItem* y = Signal(roadY, 50, 0, kHome);
  SignalItem* sig = Signal(roadS, 50, 1, kHome);
  ASSERT_TRUE(BuildSignalUnits());
  EXPECT_EQ(NextOf(sig), UnitOf(x));

  track_.Node(j)->selectedBranch = 1;
  RelinkSignalsAtJunction(track_.Node(j));
  EXPECT_EQ(NextOf(sig), UnitOf(y));
  EXPECT_FLOAT_EQ(y->signalUnit->distance, 50 + 40 + 10 + 20 + 50);
  ExpectLinksFresh("after J");
}

// ---- the sample route ----

class SampleUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    route_ = std::make_unique<testfixture::LoadedRoute>(testsupport::SampleMstsFolder(), u"ROUTES\\SampleLine\\",
                                                        u"sampleline");
    ASSERT_TRUE(route_->loaded());
    ASSERT_TRUE(BuildSignalUnits());
  }
  void TearDown() override { route_.reset(); }

  testsupport::FakeConsole console_;
  std::unique_ptr<testfixture::LoadedRoute> route_;
};

// Units in build order, the head ids of each, the first head of the next unit
// and the distance to it, with every junction at its main route (README of
// the sample): 15 heads, three posts of two.
TEST_F(SampleUnits, UnitsAreGroupedAndLinkedAlongTheLayout) {
  struct Expected {
    std::vector<std::uint32_t> heads;
    std::int32_t nextHead;  // -1: none
    float distance;         // of this unit: from the unit linking to it, or its number
  };
  const Expected expected[] = {
      {{3}, 5, 0.0f},           // no unit links to the distant
      {{5, 6}, 10, 300.0f},     // J3 main route to platform 1
      {{7}, -1, 230.0f},        // from 15/16 through J6 branch 0
      {{10}, 18, 249.533f},     //
      {{11}, -1, 4.0f},         // J6 is set for platform 1: nothing links to it
      {{14}, 18, 5.0f},         //
      {{15, 16}, 7, 170.0f},    // 23, 20 and 32 link to it; 32 comes last
      {{18, 19}, 27, 185.531f}, // 10 and 14 link to it; 14 comes last
      {{20}, 15, 8.0f},         //
      {{23}, 15, 1161.881f},    // round the balloon from 27
      {{27}, 23, 492.266f},     //
      {{32}, 15, 11.0f},        //
  };
  ASSERT_EQ(signalUnitCount, std::size(expected));
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
    SCOPED_TRACE("unit " + std::to_string(u));
    const SignalUnit& unit = signalUnits[u];
    ASSERT_EQ(unit.headCount, expected[u].heads.size());
    for (std::uint32_t h = 0; h < unit.headCount; ++h) {
      EXPECT_EQ(unit.heads[h]->id, expected[u].heads[h]);
      EXPECT_EQ(unit.heads[h]->signalUnit, &unit);
    }
    EXPECT_EQ(unit.next ? static_cast<std::int32_t>(unit.next->heads[0]->id) : -1, expected[u].nextHead);
    EXPECT_NEAR(unit.distance, expected[u].distance, 5e-3);
    EXPECT_EQ(signalData[u].unit, &unit);
  }
  EXPECT_EQ(UnitOfItem(15)->prev, UnitOfItem(32));
  EXPECT_EQ(UnitOfItem(18)->prev, UnitOfItem(14));
  EXPECT_EQ(UnitOfItem(3)->mainFunctionType, kFnDistance);
  EXPECT_EQ(UnitOfItem(18)->mainFunctionType, kFnNormal) << "a home and a shunting head";
  ExpectLinksFresh("after the build");
}

TEST_F(SampleUnits, EveryHeadRunsAtBuildAndOnTheTickOnlyOpenAndAutomaticUnitsRun) {
  // Marks no script writes: a head that ran shows a draw state of its type.
  auto mark = [] {
    for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
      for (std::uint32_t h = 0; h < signalUnits[u].headCount; ++h) signalUnits[u].heads[h]->drawState = 99.0f;
    }
  };
  auto ran = [](const SignalItem& head) { return head.drawState != 99.0f; };
  mark();
  FreeSignalUnits();
  ASSERT_TRUE(BuildSignalUnits());
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
    for (std::uint32_t h = 0; h < signalUnits[u].headCount; ++h) {
      const SignalItem& head = *signalUnits[u].heads[h];
      EXPECT_TRUE(ran(head)) << "head " << head.id;
      EXPECT_EQ(head.enabled, 0.0f);
    }
  }

  SignalUnit* open = UnitOfItem(5);
  SignalUnit* automatic = UnitOfItem(27);
  open->controlMode = kSignalModeOpen;
  automatic->controlMode = kSignalModeAutomatic;
  mark();
  UpdateAllSignalUnits();
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
    const SignalUnit& unit = signalUnits[u];
    for (std::uint32_t h = 0; h < unit.headCount; ++h) {
      EXPECT_EQ(ran(*unit.heads[h]), &unit == open || &unit == automatic) << "head " << unit.heads[h]->id;
    }
  }
  EXPECT_EQ(UnitOfItem(5)->heads[0]->enabled, kSignalModeOpen);
  EXPECT_EQ(UnitOfItem(27)->heads[0]->enabled, kSignalModeAutomatic);
  EXPECT_TRUE(console_.boxes.empty());
}

// Every branch of every junction, each thrown on its own: the links after the
// relinking are those a fresh walk finds.
void ThrowEveryJunction() {
  for (std::uint32_t n = 0; n < trackNodeCount; ++n) {
    TDBNode& junction = trackNodes[n];
    if (junction.type != kNodeJunction) continue;
    const std::uint32_t set = junction.selectedBranch;
    for (std::uint32_t branch = 0; branch < junction.outPinCount; ++branch) {
      junction.selectedBranch = branch;
      RelinkSignalsAtJunction(&junction);
      ExpectLinksFresh(("junction index " + std::to_string(n) + " branch " + std::to_string(branch)).c_str());
    }
    junction.selectedBranch = set;
    RelinkSignalsAtJunction(&junction);
  }
}

TEST_F(SampleUnits, RelinkingAtAnyJunctionGivesTheLinksOfAFreshWalk) {
  ThrowEveryJunction();
  // Two junctions on one way: J8 to the goods spur, then J6 for platform 2.
  trackNodes[7].selectedBranch = 2;
  RelinkSignalsAtJunction(&trackNodes[7]);
  EXPECT_EQ(UnitOfItem(18)->next, nullptr) << "no signal ahead on the spur faces north";
  trackNodes[5].selectedBranch = 1;
  RelinkSignalsAtJunction(&trackNodes[5]);
  EXPECT_EQ(UnitOfItem(15)->next, UnitOfItem(11));
  ExpectLinksFresh("after J8 and J6");
}

TEST_F(SampleUnits, UnloadingTheRouteFreesTheUnitsAndStations) {
  ASSERT_GT(signalUnitCount, 0u);
  ASSERT_NE(stationMarkers, nullptr);
  UnloadRouteData();
  EXPECT_EQ(signalUnitCount, 0u);
  EXPECT_TRUE(signalUnits.empty());
  EXPECT_TRUE(signalData.empty());
  EXPECT_EQ(stationMarkers, nullptr);
}

// ---- the dk24 route ----

class Dk24Units : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path folder = testsupport::Dk24Folder();
    if (folder.empty()) GTEST_SKIP() << "dk24test fixture absent";
    route_ = std::make_unique<testfixture::LoadedRoute>(folder, u"ROUTES\\OR_DK24TEST\\", u"dk24test");
    ASSERT_TRUE(route_->loaded());
    ASSERT_TRUE(BuildSignalUnits());
  }
  void TearDown() override {
    FreeSignalUnits();
    route_.reset();
  }

  static void Automate() {
    for (std::uint32_t u = 0; u < signalUnitCount; ++u) signalUnits[u].controlMode = kSignalModeAutomatic;
  }
  static std::vector<std::uint16_t> Aspects() {
    std::vector<std::uint16_t> aspects;
    for (std::uint32_t u = 0; u < signalUnitCount; ++u) aspects.push_back(signalUnits[u].aspect);
    return aspects;
  }
  static std::vector<float> HeadStates() {
    std::vector<float> states;
    for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
      for (std::uint32_t h = 0; h < signalUnits[u].headCount; ++h) states.push_back(signalUnits[u].heads[h]->aspectState);
    }
    return states;
  }

  testsupport::FakeConsole console_;
  std::unique_ptr<testfixture::LoadedRoute> route_;
};

TEST_F(Dk24Units, BuildsTheUnitsOfItsSixteenSignalsAndTicksWithoutError) {
  std::uint32_t signals = 0;
  for (const auto& item : trackItems) {
    if (!item || item->kind != kItemSignal) continue;
    ++signals;
    const SignalItem& head = static_cast<const SignalItem&>(*item);
    ASSERT_NE(head.signalUnit, nullptr) << "item " << head.id;
    const SignalUnit& unit = *head.signalUnit;
    EXPECT_NE(std::find(unit.heads.begin(), unit.heads.begin() + unit.headCount, &head), unit.heads.begin() + unit.headCount);
  }
  EXPECT_EQ(signals, 16u);
  std::uint32_t heads = 0;
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) heads += signalUnits[u].headCount;
  EXPECT_EQ(heads, 16u);
  EXPECT_EQ(signalUnitCount, 14u) << "two posts of two heads";
  ExpectLinksFresh("after the build");

  Session server(Session::kServer);
  Automate();
  for (int tick = 0; tick < 10; ++tick) ASSERT_NO_THROW(UpdateAllSignalUnits());
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
    EXPECT_LE(signalUnits[u].aspect, kClear2) << "unit " << u;
    for (std::uint32_t h = 0; h < signalUnits[u].headCount; ++h) {
      const SignalItem& head = *signalUnits[u].heads[h];
      if (head.signalType && head.signalType->script && head.signalType->script->codeWordCount > 0) {
        EXPECT_GE(head.drawState, 0.0f) << "head " << head.id;
      }
    }
  }
  EXPECT_GT(std::count_if(signalUnits.begin(), signalUnits.begin() + signalUnitCount,
                          [](const SignalUnit& unit) { return unit.aspect > kStop; }),
            0);
  TakeSentTypes();
  UpdateAllSignalUnits();
  EXPECT_TRUE(TakeSentTypes().empty()) << "settled: nothing changes from tick to tick";
  EXPECT_TRUE(console_.boxes.empty());
}

TEST_F(Dk24Units, RelinkingAtAnyJunctionGivesTheLinksOfAFreshWalk) { ThrowEveryJunction(); }

// The junction whose throw changes the most links; after it the units show
// what their scripts give on a route built afresh with that setting.
TEST_F(Dk24Units, ThrowingAJunctionRelinksAndTheScriptsShowTheNewWay) {
  TDBNode* chosen = nullptr;
  std::uint32_t most = 0;
  for (std::uint32_t n = 0; n < trackNodeCount; ++n) {
    TDBNode& junction = trackNodes[n];
    if (junction.type != kNodeJunction) continue;
    std::vector<SignalUnit*> before;
    for (std::uint32_t u = 0; u < signalUnitCount; ++u) before.push_back(signalUnits[u].next);
    const std::uint32_t set = junction.selectedBranch;
    SwitchJunction(&junction, -1, nullptr);
    std::uint32_t changed = 0;
    for (std::uint32_t u = 0; u < signalUnitCount; ++u) changed += before[u] != signalUnits[u].next;
    SwitchJunction(&junction, static_cast<std::int32_t>(set), nullptr);
    if (changed > most) {
      most = changed;
      chosen = &junction;
    }
  }
  ASSERT_NE(chosen, nullptr);
  ASSERT_GE(most, 2u);

  Automate();
  for (int tick = 0; tick < 5; ++tick) UpdateAllSignalUnits();
  const std::vector<std::uint16_t> beforeAspects = Aspects();
  std::vector<SignalUnit*> beforeNext;
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) beforeNext.push_back(signalUnits[u].next);

  SwitchJunction(chosen, -1, nullptr);
  std::vector<std::uint32_t> relinked;
  for (std::uint32_t u = 0; u < signalUnitCount; ++u) {
    if (signalUnits[u].next != beforeNext[u]) relinked.push_back(u);
  }
  EXPECT_EQ(relinked.size(), most);
  ExpectLinksFresh("after the throw");
  for (int tick = 0; tick < 5; ++tick) UpdateAllSignalUnits();
  const std::vector<std::uint16_t> afterAspects = Aspects();
  const std::vector<float> afterStates = HeadStates();
  bool changedAtJunction = false;
  for (std::uint32_t u : relinked) changedAtJunction |= afterAspects[u] != beforeAspects[u];
  EXPECT_TRUE(changedAtJunction) << "a relinked unit shows the new way";

  FreeSignalUnits();
  ASSERT_TRUE(BuildSignalUnits());
  Automate();
  for (int tick = 0; tick < 5; ++tick) UpdateAllSignalUnits();
  EXPECT_EQ(Aspects(), afterAspects);
  EXPECT_EQ(HeadStates(), afterStates);
}

}  // namespace
