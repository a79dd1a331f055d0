// The train edit dialog's model on the sample route: its checks on OK as a
// table, filling it from a train, applying it (the driver chosen by id,
// "[EMPTY]" taking the driver away), and a new train from it, on the server
// and on a dispatcher client whose server acknowledges, refuses, never
// answers or drops the connection.
#include "console/state/train_edit_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/state/console_picking_state.h"
#include "dispatch/net_receive_link.h"
#include "dispatch/train_net_link.h"
#include "net/message_ids.h"
#include "net/players.h"
#include "route/msts/msts_paths.h"
#include "sample_trains_world.h"

namespace {

using Types = std::vector<std::uint32_t>;

// At most size - 1 characters are copied, which leaves the last element of the fixed array for the
// terminating zero; a longer name is cut.
Player MakeDriver(const char16_t* name, std::uint32_t id, std::uint32_t socket) {
  Player player;
  for (std::size_t i = 0; name[i] != u'\0' && i + 1 < player.name.size(); ++i) player.name[i] = name[i];
  player.id = id;
  player.socket = socket;
  player.kind = kPlayerKindDriver;
  return player;
}

// Which trains the model announced.
class DescriptionsSeen final : public TrainNetLink {
 public:
  // The object registers itself as the global link for as long as it lives, and the destructor
  // takes it out again. A test therefore only has to declare it before the calls it wants counted.
  DescriptionsSeen() { SetTrainNetLink(this); }
  ~DescriptionsSeen() override { SetTrainNetLink(nullptr); }
  void SendTrainDescription(const MultTrain&, std::uint32_t, std::uint32_t) override { ++descriptions; }
  void SendTrainRemoved(const MultTrain&, std::uint8_t) override { ++removals; }
  int descriptions = 0, removals = 0;
};

// A dispatcher client's link to its server: each round of the wait runs `round`.
class FakeServer final : public NetReceiveLink {
 public:
  FakeServer() { SetNetReceiveLink(this); }
  ~FakeServer() override { SetNetReceiveLink(nullptr); }
  // The count goes up before the callback runs, so the first round is number 1. Without a callback
  // the server stays silent, which is how a missing answer is played.
  void ProcessNetPackages() override {
    ++rounds;
    if (round) round(rounds);
  }
  // Returns at once instead of waiting, so even the test of 200 rounds takes no real time. False
  // tells the waiting code that the connection has ended.
  bool WaitOnClientThread(std::uint32_t) override { return connected; }
  std::function<void(int)> round;
  bool connected = true;
  int rounds = 0;
};

// Two trains and three linked players are the base of each test. Number 5 and the name "Express"
// are the ones that the duplicate checks run into.
class TrainEditFormTest : public testworld::SampleTrainsWorld {
 protected:
  void SetUp() override {
    SampleTrainsWorld::SetUp();
    serverOn = 1;
    player_ = NewTrain(u"Sample Express", kTrainPlayer, 5, u"Express");
    traffic_ = NewTrain(u"Sample Goods", kTrainTraffic, 6);
    activePlayers = &petrov_;
    petrov_.next = &ivanov_;
    ivanov_.next = &dispatcher_;
    // The third player is in the list but is not a driver, so he must not turn up among the form's
    // choices.
    dispatcher_.kind = 1;
    console_.boxes.clear();
  }
  void TearDown() override {
    // The players are members of this fixture, so the global list must let go of them before they
    // are destroyed.
    activePlayers = nullptr;
    SampleTrainsWorld::TearDown();
  }
  // A new train's form: consist from the list, the kind and number given.
  static TrainEditForm NewForm(int type, const char16_t* number, const char16_t* name = u"") {
    TrainEditForm form;
    form.type = type;
    form.number = number;
    form.name = name;
    form.consist = u"Sample Shunter";
    // A consist marked as picked from the list is not looked up as a file, so the checks on number
    // and name can be tested without it.
    form.consistFromList = true;
    return form;
  }

  // The ids matter to the form, which remembers a chosen driver by id and not by pointer.
  Player petrov_ = MakeDriver(u"Petrov", 1, 11);
  Player ivanov_ = MakeDriver(u"Ivanov", 2, 12);
  Player dispatcher_ = MakeDriver(u"Disp", 3, 13);
  MultTrain* player_ = nullptr;
  MultTrain* traffic_ = nullptr;
};

// A static train may leave its number empty but may not have a bad one. A number already in use
// raises a question for a player train only, and is compared by value, so "005" meets the existing
// 5. A taken name is asked about too, and answering No refuses the form.
TEST_F(TrainEditFormTest, ChecksOnOk) {
  struct Case {
    const char* what;
    TrainEditForm form;
    std::vector<int> answers;  // to the questions asked
    TrainEditCheck result;
    std::u16string message;    // the last message box, empty for none
  } cases[] = {
      {"static without a number", NewForm(kTrainStatic, u""), {}, TrainEditCheck::Accepted, u""},
      {"loose, no number", NewForm(kTrainLoose, u"12a"), {}, TrainEditCheck::NumberMissing,
       u"You have to enter train number"},
      {"static, a negative number", NewForm(kTrainStatic, u"-1"), {}, TrainEditCheck::NumberMissing,
       u"You have to enter train number"},
      {"player without a number", NewForm(kTrainPlayer, u""), {}, TrainEditCheck::NumberMissing,
       u"You have to enter train number"},
      {"traffic without a number", NewForm(kTrainTraffic, u""), {}, TrainEditCheck::NumberMissing,
       u"You have to enter train number"},
      {"traffic, not a number", NewForm(kTrainTraffic, u"12a"), {}, TrainEditCheck::NumberMissing,
       u"You have to enter train number"},
      {"traffic with a taken number", NewForm(kTrainTraffic, u"5"), {}, TrainEditCheck::Accepted, u""},
      {"player with a taken number, No", NewForm(kTrainPlayer, u"5"), {mb::kIdNo}, TrainEditCheck::NumberRefused,
       u"Train with this number already exists. Add anyway?"},
      {"player with a taken number, Yes", NewForm(kTrainPlayer, u"005"), {mb::kIdYes}, TrainEditCheck::Accepted,
       u"Train with this number already exists. Add anyway?"},
      {"a taken name, No", NewForm(kTrainStatic, u"", u"Express"), {mb::kIdNo}, TrainEditCheck::NameRefused,
       u"Train with name \"Express\" already exists. Add new train anyway?"},
      {"a taken name, Yes", NewForm(kTrainStatic, u"", u"Express"), {mb::kIdYes}, TrainEditCheck::Accepted,
       u"Train with name \"Express\" already exists. Add new train anyway?"},
  };
  for (Case& c : cases) {
    // Boxes are cleared for each case, so an empty list means that this very case showed no
    // message.
    console_.boxes.clear();
    console_.answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(CheckTrainEditForm(c.form, trainsTable), c.result) << c.what;
    EXPECT_EQ(console_.boxes.empty() ? u"" : console_.boxes.back().text, c.message) << c.what;
  }

  // The consist: a typed name or path must be a file; a list item or a
  // disabled box (an edit) is not looked at.
  TrainEditForm typed = NewForm(kTrainStatic, u"");
  typed.consistFromList = false;
  typed.consist = u"No Such Consist";
  EXPECT_EQ(CheckTrainEditForm(typed, trainsTable), TrainEditCheck::ConsistMissing);
  EXPECT_EQ(BoxTexts().back(), u"Failed to load selected consist");
  typed.consist = u"sample goods";
  EXPECT_EQ(CheckTrainEditForm(typed, trainsTable), TrainEditCheck::Accepted) << "a consist of the folder, any case";
  typed.consist = mstsFolder + u"TRAINS/CONSISTS/Sample Goods.con";
  EXPECT_EQ(CheckTrainEditForm(typed, trainsTable), TrainEditCheck::Accepted) << "a file chosen by the browser";
  typed.consist = u"No Such Consist";
  // The name is still one that failed above. Disabling the box alone makes the form pass.
  typed.consistEnabled = false;
  EXPECT_EQ(CheckTrainEditForm(typed, trainsTable), TrainEditCheck::Accepted);

  // Editing a train: its own name and number are no duplicates.
  TrainEditForm edit;
  edit.consistEnabled = false;
  // Loading records which train is edited. The check needs that to leave the train out when it
  // looks for duplicates; otherwise its own number 5 and name would raise both questions.
  ASSERT_TRUE(LoadTrainEditForm(edit, player_->id));
  console_.boxes.clear();
  EXPECT_EQ(CheckTrainEditForm(edit, trainsTable), TrainEditCheck::Accepted);
  EXPECT_TRUE(console_.boxes.empty());
}

TEST_F(TrainEditFormTest, LoadingTakesTheTrainAndDecidesWhatMayChange) {
  player_->driver = &ivanov_;
  player_->notes = u"notes";
  ASSERT_TRUE(PutOn(*player_, At(2, 100)));
  TrainEditForm form;
  // Id 0 stands for the menu's train, and none is set yet, so loading reports failure.
  EXPECT_FALSE(LoadTrainEditForm(form, 0)) << "no menu train";
  consoleEditState.menuTrain = player_;
  ASSERT_TRUE(LoadTrainEditForm(form, 0));
  EXPECT_EQ(form.editedTrainId, player_->id);
  EXPECT_EQ(form.number, u"5");
  EXPECT_EQ(form.name, u"Express");
  EXPECT_EQ(form.notes, u"notes");
  // Drivers only, each with his trains; the train's driver chosen.
  EXPECT_EQ(form.playerItems, (std::vector<std::u16string>{u"[EMPTY]", u"Petrov [0]", u"Ivanov [1]"}));
  // The ids run parallel to the shown items, with 0 for "[EMPTY]" at index 0. Ivanov is therefore
  // at index 2, and the [1] after his name counts the train he drives.
  EXPECT_EQ(form.playerIds, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(form.playerIndex, 2);
  EXPECT_TRUE(form.playerEnabled);
  EXPECT_FALSE(form.typeEnabled) << "a driven train keeps its kind";
  EXPECT_TRUE(form.stateEnabled);

  player_->speed = 3;
  player_->state = kTrainCold;
  ASSERT_TRUE(LoadTrainEditForm(form, player_->id));
  // The train's speed of 3 overrides its stored state: the form shows it as moving although the
  // record says cold, and the state cannot be edited.
  EXPECT_EQ(form.state, kTrainMoving);
  EXPECT_FALSE(form.stateEnabled);
  EXPECT_FALSE(form.playerEnabled) << "a moving train keeps its driver";
  // Without a driver the moving train may be given one. So it is the combination of moving and
  // driven that locks the choice.
  player_->driver = nullptr;
  ASSERT_TRUE(LoadTrainEditForm(form, player_->id));
  EXPECT_TRUE(form.playerEnabled);
  EXPECT_FALSE(form.typeEnabled) << "a moving train keeps its kind";

  ASSERT_TRUE(LoadTrainEditForm(form, traffic_->id));
  EXPECT_FALSE(form.playerEnabled) << "off the track, and no player train";
  EXPECT_TRUE(form.typeEnabled);
  EXPECT_EQ(form.playerItems.size(), 1u);
}

TEST_F(TrainEditFormTest, ApplyingChangesTheTrainItsDriverAndItsRow) {
  player_->driver = &ivanov_;
  ASSERT_TRUE(PutOn(*player_, At(2, 100)));
  // The driver was set directly, so the row is brought up to date first. The cells checked later
  // then show what applying the form changed.
  trainsTable.RewriteTrainRow(*player_);
  Sent();
  TrainEditForm form;
  ASSERT_TRUE(LoadTrainEditForm(form, player_->id));
  form.playerIndex = 0;  // "[EMPTY]"
  // An empty number is stored as 0, and the cars are renumbered with the train.
  form.number = u"";
  form.name = u"Renamed";
  form.service = 1;
  ApplyTrainEditForm(form, trainsTable);
  EXPECT_EQ(player_->driver, nullptr);
  EXPECT_EQ(player_->number, 0u);
  // A car's id carries the train's number from bit 18 upwards, so that part must be 0 for each
  // car.
  for (std::uint32_t i = 0; i < player_->carCount; ++i) EXPECT_EQ(player_->cars[i]->id >> 18, 0u);
  EXPECT_EQ(player_->name, u"Renamed");
  EXPECT_EQ(player_->service, 1);
  const int row = trainsTable.FindTrainRow(*player_);
  EXPECT_EQ(trainsTable.master.Cell(kTrainColName, row), u"Renamed");
  EXPECT_EQ(trainsTable.master.Cell(kTrainColDriver, row), u"");
  // The old driver hears that he lost the train; then the texts and the properties.
  EXPECT_EQ(Sent(), (Types{MsgTrainDriverChange, MsgTrainTexts, MsgTrainProperties}));

  // A driver is chosen by his id; one who has gone meanwhile changes nothing.
  ASSERT_TRUE(LoadTrainEditForm(form, player_->id));
  form.playerIndex = 1;
  ApplyTrainEditForm(form, trainsTable);
  EXPECT_EQ(player_->driver, &petrov_);
  EXPECT_EQ(petrov_.firstPosition.x, player_->tail.position.x) << "his position is not known yet";
  EXPECT_EQ(petrov_.drivenTrains, std::vector<std::uint32_t>{player_->id}) << "what he may send follows";
  EXPECT_TRUE(ivanov_.drivenTrains.empty());
  // Id 99 belongs to no player, as if the driver had left while the dialog was open. Index 2 is
  // still a valid choice in the form, yet the train keeps Petrov.
  form.playerIds[2] = 99;
  form.playerIndex = 2;
  ApplyTrainEditForm(form, trainsTable);
  EXPECT_EQ(player_->driver, &petrov_);

  // A dispatcher client without the right to operate trains changes nothing.
  dispatcherAdmitted = 1;
  form.name = u"Nope";
  ApplyTrainEditForm(form, trainsTable);
  EXPECT_EQ(player_->name, u"Renamed");
  // The same form is applied again with only the right added, so the right alone makes the new
  // name take effect.
  controlRight = 1;
  ApplyTrainEditForm(form, trainsTable);
  EXPECT_EQ(player_->name, u"Nope");
  EXPECT_EQ(player_->driver, &petrov_) << "drivers are the server's";
}

TEST_F(TrainEditFormTest, ANewTrainOnTheServerGetsItsRowByNumber) {
  DescriptionsSeen seen;
  Sent();
  TrainEditForm form = NewForm(kTrainStatic, u"", u"New");
  form.notes = u"n";
  MultTrain* train = AddTrainFromEditForm(form, trainsTable);
  ASSERT_NE(train, nullptr);
  EXPECT_EQ(train->number, 0u);
  // The description goes through the link, which counts it, while the texts and speed values
  // appear among the sent messages.
  EXPECT_EQ(seen.descriptions, 1);
  EXPECT_EQ(Sent(), (Types{MsgTrainTexts, MsgTrainSpeedParams}));
  // Number 0 counts as 10000: after the numbered trains.
  EXPECT_EQ(ShownIds(), (std::vector<std::u16string>{Id(player_), Id(traffic_), Id(train)}));

  form.consist = u"No Such Consist";
  EXPECT_EQ(AddTrainFromEditForm(form, trainsTable), nullptr);
  EXPECT_EQ(BoxTexts().back(), u"Failed to load train");
  EXPECT_EQ(seen.descriptions, 1);
  EXPECT_EQ(seen.removals, 0) << "a train never announced is not announced as gone";
  // Three trains and the two rows that stand for no train make five, so the failed attempt left no
  // row behind.
  EXPECT_EQ(trainsTable.master.RowCount(), 5);
}

TEST_F(TrainEditFormTest, ADispatcherClientWaitsForItsServersAnswer) {
  serverOn = 0;
  dispatcherAdmitted = 1;
  DescriptionsSeen seen;
  FakeServer server;
  const TrainEditForm form = NewForm(kTrainTraffic, u"40");
  // The form's new train is appended to the list, so the last one is the train that awaits its
  // answer. The callbacks find it this way because the form hands out a pointer only after the
  // wait.
  const auto newTrain = [] {
    MultTrain* last = trainList;
    while (last && last->next) last = last->next;
    return last;
  };

  // Accepted in the third round, with the server's id.
  server.round = [&](int round) {
    // The first two rounds do nothing, so the wait has to go on past unanswered rounds and end in
    // the one where the flag is cleared.
    if (round != 3) return;
    MultTrain* train = newTrain();
    train->flags &= ~kTrainAwaitingAck;
    train->id = 40;
  };
  MultTrain* accepted = AddTrainFromEditForm(form, trainsTable);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->id, 40u);
  EXPECT_EQ(server.rounds, 3);
  EXPECT_GT(trainsTable.FindTrainRow(*accepted), 0);

  // Refused: destroyed unannounced, with the message.
  server.rounds = 0;
  // A refusal also ends the waiting state: one flag is cleared and the other set. Clearing alone
  // would count as acceptance, as in the case above.
  server.round = [&](int) { newTrain()->flags = (newTrain()->flags & ~kTrainAwaitingAck) | kTrainRefused; };
  console_.boxes.clear();
  EXPECT_EQ(AddTrainFromEditForm(form, trainsTable), nullptr);
  EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Train not acknowledged by server"});
  EXPECT_EQ(seen.removals, 0);

  // Never answered: 200 rounds, then the same.
  server.rounds = 0;
  server.round = nullptr;
  EXPECT_EQ(AddTrainFromEditForm(form, trainsTable), nullptr);
  EXPECT_EQ(server.rounds, 200);
  // The connection ends: the wait stops at once.
  server.rounds = 0;
  server.connected = false;
  EXPECT_EQ(AddTrainFromEditForm(form, trainsTable), nullptr);
  // Even with the first wait failing, packages are processed twice: one more round runs after the
  // connection has ended.
  EXPECT_EQ(server.rounds, 2) << "what arrived before the end is handled";
  // The boxes were last cleared before the refusal, so the three are the refused, the unanswered
  // and the dropped attempt.
  EXPECT_EQ(BoxTexts().size(), 3u);

  // The train goes meanwhile (a removal from the server): nothing more, no message.
  server.connected = true;
  server.rounds = 0;
  // Removing the train as a received removal keeps it from being announced back. The form must
  // then not touch its train again, nor show the message of a refusal.
  server.round = [&](int) { TrainDestroy(newTrain(), true, TrainRemoval::Received); };
  EXPECT_EQ(AddTrainFromEditForm(form, trainsTable), nullptr);
  EXPECT_EQ(server.rounds, 1);
  EXPECT_EQ(BoxTexts().size(), 3u);
  // A pointer left here would refer to a destroyed train.
  EXPECT_EQ(consoleEditState.awaitedTrain, nullptr);
  EXPECT_EQ(seen.removals, 0);
  EXPECT_EQ(trainList->next->next, accepted) << "the two trains of the fixture and the accepted one stay";
}

TEST(SetTrainNumber, RenumbersTheCarsKeepingTheirLowBits) {
  MultTrain train;
  auto car = std::make_unique<MultWagon>();
  // The id is built as number 3 in the bits from 18 up and 0x2A5, which is 677, below. After
  // renumbering to 12 the id must be 12 * 262144 + 677 = 3146405: 677 is under 1024, so the
  // remainder keeps it whole.
  car->id = (3u << 18) | 0x2A5;
  TrainAppendCar(train, std::move(car));
  SetTrainNumber(train, 12);
  EXPECT_EQ(train.number, 12u);
  EXPECT_EQ(train.cars[0]->id, (12u << 18) + (0x2A5 % 1024));
}

}  // namespace
