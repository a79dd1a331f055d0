// The train menu and its commands on trains of the sample route: which items
// the menu shows by kind, place, driver, started flag and the client's
// rights; what each command changes and sends; the speed and brakes
// dialogs' values; and the commands whose train goes while a dialog is open.
#include "console/state/train_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "console/state/console_edit_modes.h"
#include "console/state/console_picking_state.h"
#include "dispatch/movement_authority.h"
#include "net/message_ids.h"
#include "net/players.h"
#include "sample_trains_world.h"

namespace {

using Tags = std::set<int>;
using Types = std::vector<std::uint32_t>;

// Tags start at 1, and kTrainMenuTags is one past the last, so slot 0 of the visible array is not
// looked at.
Tags Visible(const TrainMenuItems& items) {
  Tags tags;
  for (int tag = 1; tag < kTrainMenuTags; ++tag)
    if (items.visible[static_cast<std::size_t>(tag)]) tags.insert(tag);
  return tags;
}

// The set iterates in ascending order, so equal sets give equal strings: {1, 7, 8} becomes "1 7 8
// ". A failing case then prints two short lists to compare.
std::string Text(const Tags& tags) {
  std::string text;
  for (int tag : tags) text += std::to_string(tag) + " ";
  return text;
}

class TrainCommandsTest : public testworld::SampleTrainsWorld {
 protected:
  // The base fixture has to build its world first. With serverOn set, the tests act as the server
  // unless they set dispatcherAdmitted. Id 7 and the one-letter name are what the message test at
  // the end expects to get back.
  void SetUp() override {
    SampleTrainsWorld::SetUp();
    driver_.id = 7;
    driver_.name[0] = u'D';
    serverOn = 1;
  }
  // The train as the menu's train, a command run on it.
  static void Run(MultTrain* train, int tag) {
    // A command takes no train argument: it acts on the train the menu was last shown for, so the
    // menu has to be shown first. The two steps together stand for a user opening the menu and
    // choosing an item.
    ShowTrainMenu(train, false);
    ExecTrainCommand(tag);
  }

  // Trains only point at this player. It is in no player list until a test links it through
  // activePlayers, and that difference is what the message test relies on.
  Player driver_;
};

// The rights' columns of the table.
enum Role { kServer, kClientWithRight, kClientWithoutRight };

// Rows are best read in pairs that differ in one column. Starting a traffic train swaps tag 2 for
// 3; giving a player train a driver removes 6 and 7 and adds 12 on the server; a client without
// the right loses 5 as well, which one with the right keeps.
TEST_F(TrainCommandsTest, TheMenuShowsItemsByKindPlaceDriverStartedAndRights) {
  // Route points lie ahead of a train on the south approach: the assembly item shows for PLAYER and TRAFFIC.
  struct Case {
    const char* what;
    std::uint16_t type;
    bool onTrack, driver, started;
    Role role;
    Tags shown;
  } cases[] = {
      {"off the track", kTrainTraffic, false, false, false, kServer, {1, 7, 8}},
      {"off, client with the right", kTrainTraffic, false, false, false, kClientWithRight, {1, 8}},
      {"off, client without", kTrainStatic, false, false, false, kClientWithoutRight, {8}},
      {"static", kTrainStatic, true, false, false, kServer, {6, 7, 8, 9, 13, 14}},
      {"static, client without", kTrainStatic, true, false, false, kClientWithoutRight, {8, 9, 14}},
      {"player", kTrainPlayer, true, false, false, kServer, {5, 6, 7, 8, 9, 11, 14, 17}},
      {"player with driver", kTrainPlayer, true, true, false, kServer, {5, 8, 9, 11, 12, 14, 17}},
      {"player with driver, client", kTrainPlayer, true, true, false, kClientWithRight, {5, 8, 9, 11, 14, 17}},
      {"player with driver, client without", kTrainPlayer, true, true, false, kClientWithoutRight, {8, 9, 11, 14, 17}},
      {"traffic", kTrainTraffic, true, false, false, kServer, {2, 4, 5, 6, 7, 8, 9, 11, 14, 15, 17}},
      {"traffic started", kTrainTraffic, true, false, true, kServer, {3, 4, 5, 6, 7, 8, 9, 11, 14, 15, 17}},
      {"traffic started, client", kTrainTraffic, true, false, true, kClientWithRight, {3, 4, 5, 6, 8, 9, 11, 14, 15, 17}},
      {"traffic, client without", kTrainTraffic, true, false, true, kClientWithoutRight, {8, 9, 11, 14, 15, 17}},
      {"loose", kTrainLoose, true, false, false, kServer, {5, 6, 7, 8, 9, 11, 13, 14}},
  };
  for (const Case& c : cases) {
    // Each case gets a train of its own, so no flag, driver or place carries over from the row
    // before.
    MultTrain* train = NewTrain(u"Sample Shunter", c.type);
    if (c.onTrack) {
      ASSERT_TRUE(PutOn(*train, At(2, 100))) << c.what;
    }
    if (c.driver) train->driver = &driver_;
    if (c.started) train->flags |= kTrainStarted;
    // The role is made of two globals: dispatcherAdmitted marks a client, and controlRight matters
    // only then. Both are written for each case, so a row does not inherit the rights of the one
    // before it.
    dispatcherAdmitted = c.role != kServer ? 1 : 0;
    controlRight = c.role == kClientWithRight ? 1 : 0;
    EXPECT_EQ(Text(Visible(TrainMenuItemsFor(*train))), Text(c.shown)) << c.what;
    // All cases on the track use the same spot, and a train cannot be put where another stands, so
    // this one must go before the next case is laid.
    TrainDestroy(train, true);
  }
  dispatcherAdmitted = 0;
}

TEST_F(TrainCommandsTest, TheMenuFollowsHoverPathPlacingAndTheTicks) {
  MultTrain* train = NewTrain(u"Sample Express", kTrainTraffic);
  ASSERT_TRUE(PutOn(*train, At(2, 100)));
  // The flags are set directly rather than by commands, so the ticks are tested as a plain reading
  // of the train's state.
  train->flags |= kTrainTailLeads | kTrainFrontAtLastCar | kTrainCouplingAllowed;
  TrainMenuItems items = TrainMenuItemsFor(*train);
  EXPECT_TRUE(items.checked[kTrainReverse]);
  EXPECT_TRUE(items.checked[kTrainFlipFront]);
  EXPECT_TRUE(items.checked[kTrainAllowCoupling]);
  EXPECT_FALSE(items.visible[kTrainUnsetRoute]);
  consoleEditState.hoveredTrain = train;
  EXPECT_FALSE(TrainMenuItemsFor(*train).visible[kTrainJump]) << "no jump to the train under the pointer";
  // The path's end on node 4 lies ahead of the train's head, so the head has to lead again before
  // the path is set.
  train->flags &= ~kTrainTailLeads;
  SetTrainPath(*train, At(4, 200), true, false, false);
  ASSERT_NE(train->path, nullptr);
  EXPECT_TRUE(TrainMenuItemsFor(*train).visible[kTrainUnsetRoute]);

  // Off the track: a train with a place to go back to offers to go there,
  // unless a train is being placed; the train being placed offers to turn.
  MultTrain* other = NewTrain(u"Sample Shunter", kTrainStatic);
  // This gives the train a place without putting it on the track, which is the state in which the
  // menu offers the way back.
  ASSERT_TRUE(TrainPlaceAtReset(*other, At(11, 100)));
  EXPECT_EQ(Visible(TrainMenuItemsFor(*other)), (Tags{1, 7, 8, 10}));
  MultTrain* placing = NewTrain(u"Sample Shunter", kTrainStatic);
  ASSERT_TRUE(BeginPlaceTrain(*placing));
  // The same train offered tags 1 and 10 three lines earlier. Both vanish only because another
  // train is now being placed.
  EXPECT_EQ(Visible(TrainMenuItemsFor(*other)), (Tags{7, 8}));
  EXPECT_EQ(Visible(TrainMenuItemsFor(*placing)), (Tags{4, 7, 8}));
  // The edit mode lives in the global consoleEditState, so it is ended here rather than left
  // pointing at this test's train.
  CancelConsoleEdit();
}

TEST_F(TrainCommandsTest, CommandsChangeTheTrainAndSendIt) {
  MultTrain* train = NewTrain(u"Sample Express", kTrainTraffic, 12);
  ASSERT_TRUE(PutOn(*train, At(2, 100)));
  // Sent() returns the message types since its last call and empties the record. Calling it
  // without using the result drops what the set-up sent, so the next check sees the commands'
  // messages alone.
  Sent();
  Run(train, kTrainStart);
  EXPECT_NE(train->flags & kTrainStarted, 0u);
  Run(train, kTrainStart);  // no longer offered: nothing again
  // Two runs of the start command give one message: the second finds the item hidden, because the
  // train is already started, and does nothing.
  EXPECT_EQ(Sent(), (Types{MsgTrainRunState}));
  Run(train, kTrainStop);
  EXPECT_EQ(train->flags & kTrainStarted, 0u);
  Run(train, kTrainReverse);
  EXPECT_NE(train->flags & kTrainTailLeads, 0u);
  Run(train, kTrainAllowCoupling);
  EXPECT_NE(train->flags & kTrainCouplingAllowed, 0u);
  Run(train, kTrainFlipFront);
  EXPECT_NE(train->flags & kTrainFrontAtLastCar, 0u);
  // Four commands ran since the last check but only three messages are expected, in the order of
  // the commands. Flipping the front changes the flag and sends nothing.
  EXPECT_EQ(Sent(), (Types{MsgTrainRunState, MsgTrainDirection, MsgTrainCouplingAllowed})) << "the front is the console's own";

  // Cancelling the path stops a started traffic train and tells of both.
  train->flags &= ~kTrainTailLeads;
  train->flags |= kTrainStarted;
  SetTrainPath(*train, At(4, 200), true, false, false);
  ASSERT_NE(train->path, nullptr);
  Sent();
  Run(train, kTrainUnsetRoute);
  EXPECT_EQ(train->path, nullptr);
  // A length of -1 goes with a null path and means that the train has none; 0 would not say so.
  EXPECT_EQ(train->pathLength, -1);
  EXPECT_EQ(train->flags & kTrainStarted, 0u);
  EXPECT_EQ(Sent(), (Types{MsgTrainRunState, MsgTrainPathState}));

  // Off the track and back; refused where another train stands.
  Run(train, kTrainRemove);
  EXPECT_EQ(train->flags & kTrainOnTrack, 0u);
  EXPECT_NE(train->tail.node, nullptr) << "it keeps where it stood";
  MultTrain* blocker = NewTrain(u"Sample Shunter", kTrainStatic);
  // This stands 20 m from where the removed train stood, close enough to block its return. The
  // refusal must leave the train off the track, so that the same command works once the blocker is
  // gone.
  ASSERT_TRUE(PutOn(*blocker, At(2, 120)));
  Run(train, kTrainStartInWorld);
  EXPECT_EQ(train->flags & kTrainOnTrack, 0u);
  EXPECT_EQ(BoxTexts().back(), u"Can't place train in this location.");
  TrainDestroy(blocker, true);
  Run(train, kTrainStartInWorld);
  EXPECT_NE(train->flags & kTrainOnTrack, 0u);

  // Delete asks; No keeps the train, Yes destroys it.
  const std::uint32_t id = train->id;
  // Answers are queued before the command runs, because the question is asked and answered inside
  // it.
  console_.answers = {mb::kIdNo};
  Run(train, kTrainDelete);
  ASSERT_EQ(GetTrainById(id), train);
  EXPECT_EQ(BoxTexts().back(), u"Delete train?");
  console_.answers = {mb::kIdYes};
  Run(train, kTrainDelete);
  // The train is looked up by its saved id, since the pointer is no longer valid after the delete.
  EXPECT_EQ(GetTrainById(id), nullptr);
  // With no train left, two rows remain in the table that stand for no train.
  EXPECT_EQ(trainsTable.master.RowCount(), 2) << "its row went with it";
  EXPECT_EQ(consoleEditState.menuTrain, nullptr);
  ExecTrainCommand(kTrainStart);  // the menu's train has gone: nothing happens
}

// An edit mode keeps a pointer to its train, so a delete has to end the mode too or the pointer
// would outlive the train. Both modes are tried, each with the only train in the list, which is
// why the list must end up empty.
TEST_F(TrainCommandsTest, DeletingTheTrainOfAnEditEndsTheEdit) {
  MultTrain* placing = NewTrain(u"Sample Shunter", kTrainStatic);
  ASSERT_TRUE(BeginPlaceTrain(*placing));
  console_.answers = {mb::kIdYes};
  DeleteTrainById(placing->id);
  EXPECT_EQ(consoleEditState.placingTrain, nullptr);
  EXPECT_EQ(trainList, nullptr);

  MultTrain* path = NewTrain(u"Sample Shunter", kTrainTraffic);
  ASSERT_TRUE(PutOn(*path, At(2, 100)));
  ASSERT_TRUE(BeginTrainPathMode(*path));
  console_.answers = {mb::kIdYes};
  DeleteTrainById(path->id);
  EXPECT_EQ(consoleEditState.pathTrain, nullptr);
  EXPECT_EQ(trainList, nullptr);

  // A driven train is not deleted from the trains window.
  MultTrain* driven = NewTrain(u"Sample Shunter", kTrainPlayer);
  ASSERT_TRUE(PutOn(*driven, At(2, 100)));
  driven->driver = &driver_;
  DeleteTrainById(driven->id);
  EXPECT_EQ(trainList, driven);
  // The two boxes are the questions of the two deletes above. A third would mean that the driven
  // train had been asked about.
  EXPECT_TRUE(BoxTexts().size() == 2) << "no question was asked";
}

TEST_F(TrainCommandsTest, SpeedDialogFieldsChecksAndValuesByKind) {
  MultTrain traffic;
  traffic.type = kTrainTraffic;
  traffic.speed = 10;
  traffic.maxVelocity = 20;
  traffic.acceleration = 0.5f;
  traffic.deceleration = 0.75f;
  SpeedDialogFields fields;
  // Speeds are kept in metres per second and shown in km/h with two decimals: 10 * 3.6 gives 36.00
  // and 20 * 3.6 gives 72.00. The acceleration and deceleration are shown unconverted.
  FillSpeedDialog(traffic, fields);
  EXPECT_EQ(fields.text, (std::array<std::u16string, 4>{u"36.00", u"72.00", u"0.50", u"0.75"}));
  MultTrain player;
  player.type = kTrainPlayer;
  FillSpeedDialog(player, fields);
  EXPECT_EQ(fields.enabled, (std::array<bool, 4>{true, true, false, false}));
  EXPECT_EQ(fields.text[kAccelerationField], u"0.50") << "a disabled field keeps its text";
  MultTrain loose;
  loose.type = kTrainLoose;
  FillSpeedDialog(loose, fields);
  EXPECT_EQ(fields.enabled, (std::array<bool, 4>{true, false, false, false}));
  // The fields still hold the loose train's values. Filling from a train whose type was left at
  // its default must change neither the texts nor the enabled flags.
  const SpeedDialogFields before = fields;
  MultTrain stat;
  FillSpeedDialog(stat, fields);
  EXPECT_EQ(fields.enabled, before.enabled);
  EXPECT_EQ(fields.text, before.text);

  // Only enabled fields are judged. Each must read as a finite number, and the maximum,
  // acceleration and deceleration must not be 0. The speed may be 0 or negative, so "abc", which
  // reads as 0, passes as a speed but fails as an acceleration.
  struct Case {
    const char* what;
    std::array<bool, 4> enabled;
    std::array<std::u16string, 4> text;
    bool accepted;
  } cases[] = {
      {"traffic", {true, true, true, true}, {u"-5", u"80", u"0.4", u"0.6"}, true},
      {"traffic, no deceleration", {true, true, true, true}, {u"0", u"80", u"0.4", u"0"}, false},
      {"traffic, text reads as 0", {true, true, true, true}, {u"0", u"80", u"abc", u"0.6"}, false},
      {"player, maximum 0", {true, true, false, false}, {u"10", u"0", u"", u""}, false},
      {"player", {true, true, false, false}, {u"abc", u"60", u"", u""}, true},
      {"player, infinite speed", {true, true, false, false}, {u"1e999", u"60", u"", u""}, false},
      {"player, not a number", {true, true, false, false}, {u"10", u"nan", u"", u""}, false},
      {"player, too large", {true, true, false, false}, {u"10", u"1e400", u"", u""}, false},
      {"loose", {true, false, false, false}, {u"3", u"0", u"0", u"0"}, true},
      {"a disabled field is not read", {true, false, false, false}, {u"3", u"inf", u"", u""}, true},
  };
  for (const Case& c : cases) {
    SpeedDialogFields f;
    f.enabled = c.enabled;
    f.text = c.text;
    EXPECT_EQ(SpeedDialogAccepts(f), c.accepted) << c.what;
  }

  SpeedDialogFields typed;
  typed.text = {u"-36", u"108", u"0.3", u"0.9"};
  // The same texts are applied to three kinds of train, so the kind alone decides what is stored.
  // Km/h are turned back into metres per second: -36 / 3.6 is -10 and 108 / 3.6 is 30.
  ApplySpeedDialog(traffic, typed);
  EXPECT_FLOAT_EQ(traffic.speed, -10);
  EXPECT_FLOAT_EQ(traffic.maxVelocity, 30);
  EXPECT_FLOAT_EQ(traffic.acceleration, 0.3f);
  EXPECT_FLOAT_EQ(traffic.deceleration, 0.9f);
  ApplySpeedDialog(player, typed);
  EXPECT_FLOAT_EQ(player.maxVelocity, 30);
  EXPECT_FLOAT_EQ(player.acceleration, 0) << "a player train's driving values are its driver's";
  ApplySpeedDialog(loose, typed);
  EXPECT_FLOAT_EQ(loose.speed, -10);
  EXPECT_FLOAT_EQ(loose.maxVelocity, 0);
  EXPECT_EQ(Sent(), (Types{MsgTrainSpeedParams, MsgTrainSpeedParams, MsgTrainSpeedParams}));
}

TEST_F(TrainCommandsTest, DialogsStoreOnOkAndNothingWhenTheTrainWentMeanwhile) {
  MultTrain* train = NewTrain(u"Sample Shunter", kTrainStatic);
  ASSERT_TRUE(PutOn(*train, At(2, 100)));
  TrainCommandHooks hooks;
  // The hook takes the dialog's place: a returned value means OK. Two texts are bad on purpose,
  // one with no number and one too large, and both must be stored as 0 without the dialog being
  // refused.
  hooks.editBrakes = [] {
    BrakeTexts texts;
    texts.brakePipe = u"1.5";
    texts.auxiliary = u"2";
    texts.mainReservoir = u"x";
    texts.cylinders = u"1e999";
    return std::optional<BrakeTexts>(texts);
  };
  SetTrainCommandHooks(hooks);
  Sent();
  Run(train, kTrainBrakes);
  // Record order: brake pipe, main reservoir pipe, auxiliary reservoirs, brake cylinders.
  EXPECT_EQ(train->brakes, (std::array<float, 4>{1.5f, 0.0f, 2.0f, 0.0f}));
  EXPECT_EQ(Sent(), (Types{MsgTrainBrakes}));

  // The train goes while the dialog is open (a peer removed it).
  hooks.editBrakes = [] {
    // This frees every train while the command is still waiting for the dialog. The hook returns a
    // value all the same, so the command must notice that its train has gone before it stores or
    // sends.
    FreeTrainList(&trainList);
    return std::optional<BrakeTexts>(BrakeTexts{});
  };
  SetTrainCommandHooks(hooks);
  Run(train, kTrainBrakes);
  EXPECT_EQ(trainList, nullptr);
  EXPECT_EQ(Sent(), Types{});

  MultTrain* player = NewTrain(u"Sample Shunter", kTrainPlayer);
  ASSERT_TRUE(PutOn(*player, At(2, 100)));
  // The hook receives the fields already filled from the train and alters only the maximum, so the
  // check below expects 90 / 3.6 = 25.
  hooks.editSpeed = [](const SpeedDialogFields& shown) {
    SpeedDialogFields f = shown;
    f.text[kMaxSpeedField] = u"90";
    return std::optional<SpeedDialogFields>(f);
  };
  SetTrainCommandHooks(hooks);
  Run(player, kTrainSpeed);
  EXPECT_FLOAT_EQ(player->maxVelocity, 25);
  EXPECT_EQ(Sent(), (Types{MsgTrainSpeedParams}));
  hooks.editSpeed = [](const SpeedDialogFields&) {
    FreeTrainList(&trainList);
    return std::optional<SpeedDialogFields>(SpeedDialogFields{});
  };
  SetTrainCommandHooks(hooks);
  Run(player, kTrainSpeed);
  EXPECT_EQ(Sent(), Types{});
}

TEST_F(TrainCommandsTest, TheMessageToTheDriverGoesToADriverOfTheListWhoIsAdmitted) {
  MultTrain* train = NewTrain(u"Sample Shunter", kTrainPlayer);
  ASSERT_TRUE(PutOn(*train, At(2, 100)));
  train->driver = &driver_;
  std::vector<std::uint32_t> addressed;
  TrainCommandHooks hooks;
  hooks.sendMessage = [&](std::uint32_t id, const std::u16string& name) {
    addressed.push_back(id);
    EXPECT_EQ(name, u"D");
  };
  SetTrainCommandHooks(hooks);
  // The train points at its driver, but activePlayers is still empty. The pointer alone is not
  // enough: the driver must also be found in the list.
  Run(train, kTrainSendMessage);
  EXPECT_TRUE(addressed.empty()) << "he is in no list";
  activePlayers = &driver_;
  driver_.isNew = 1;
  Run(train, kTrainSendMessage);
  EXPECT_TRUE(addressed.empty()) << "not admitted yet";
  driver_.isNew = 0;
  Run(train, kTrainSendMessage);
  EXPECT_EQ(addressed, std::vector<std::uint32_t>{7});
  // The list head points at a member of this fixture, so it is cleared before the fixture goes.
  activePlayers = nullptr;
}

// Leading spaces are skipped and reading stops at the first character that does not fit, so "
// 3.25bar" gives 3.25. Text without a number gives 0, and so do infinite and not-a-number values,
// which the speed dialog refuses instead.
TEST_F(TrainCommandsTest, BrakeTextsReadAsTheCRuntimeDoes) {
  EXPECT_FLOAT_EQ(BrakeValue(u"0.0"), 0);
  EXPECT_FLOAT_EQ(BrakeValue(u" 3.25bar"), 3.25f);
  EXPECT_FLOAT_EQ(BrakeValue(u"bar"), 0);
  EXPECT_FLOAT_EQ(BrakeValue(u"-1e999"), 0);
  EXPECT_FLOAT_EQ(BrakeValue(u"nan"), 0);
}

}  // namespace
