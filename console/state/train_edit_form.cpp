// The train edit dialog's checks, loading, applying and the new train.
#include "console/state/train_edit_form.h"

#include "console/state/console_picking_state.h"
#include "console/state/train_commands.h"
#include "console/state/trains_table.h"
#include "dispatch/consist_files.h"
#include "dispatch/net_receive_link.h"
#include "dispatch/session_state.h"
#include "dispatch/trains.h"
#include "net/net_package.h"
#include "net/player_links.h"
#include "net/players.h"
#include "net/train_messages.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "route/msts/console_link.h"
#include "route/msts/msts_paths.h"

namespace {

// Moves values between the train edit dialog's fields and a train. CheckTrainEditForm comes first;
// ApplyTrainEditForm and AddTrainFromEditForm read the number anew but show no message about it,
// so they count on a form that passed. Duplicate names and numbers are looked for in the master
// grid of the TrainsTable, which is why both rewrite or insert the train's row. On a dispatcher
// client a new train is held in consoleEditState.awaitedTrain until the server answers, and only
// then gets its texts and its row.
constexpr std::int32_t kLargestNumber = 9999;
// A dispatcher client waits for its server's acknowledgement 200 times 100 ms at most.
constexpr int kAckRounds = 200;
// 200 rounds of 100 ms give the server about 20 seconds.
constexpr std::uint32_t kAckRoundMs = 100;

std::u16string Decimal(long long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// The number of the form: false when it is none of 0 to 9999. An empty text
// is 0 where the kind allows it.
bool FormNumber(const TrainEditForm& form, std::int32_t& number) {
  // Player and traffic trains need a number; for the other kinds an empty text is accepted and
  // leaves 0. "-1", "10000" and "12a" are refused for every kind.
  number = 0;
  const bool needed = form.type == kTrainPlayer || form.type == kTrainTraffic;
  if (form.number.empty()) return !needed;
  return platform::TryParseInt(form.number, number) && number >= 0 && number <= kLargestNumber;
}

bool RowHolds(const TrainsTable& table, int column, const std::u16string& text, std::uint32_t editedTrainId) {
  // The edited train's own row is left out, so keeping its name or number is no duplicate. For a
  // new train -1 matches no row.
  const int edited = editedTrainId != 0 ? GridFindRowById(table.master, editedTrainId) : -1;
  // Skips the titles and the spare row: with a RowCount of 5 the rows 1, 2 and 3 are compared.
  for (int row = 1; row < table.master.RowCount() - 1; ++row) {
    if (row != edited && table.master.Cell(column, row) == text) return true;
  }
  return false;
}

// The form's driver among the active drivers; false when the chosen one has gone.
bool ChosenDriver(const TrainEditForm& form, Player*& driver) {
  driver = nullptr;
  // True with a null driver means that "[EMPTY]" is chosen, which is a valid choice; an index
  // outside the ids counts the same. With ids 0, 7 and 9, index 2 looks up player 9.
  if (form.playerIndex <= 0 || static_cast<std::size_t>(form.playerIndex) >= form.playerIds.size()) return true;
  driver = FindPlayerById(form.playerIds[static_cast<std::size_t>(form.playerIndex)], activePlayers);
  return driver != nullptr && driver->kind == kPlayerKindDriver;
}

// Back to "[EMPTY]" alone.
void ClearPlayerList(TrainEditForm& form) {
  // Items and ids share one index, so both lists must be reset and extended together.
  form.playerItems = {u"[EMPTY]"};
  form.playerIds = {0};
  form.playerIndex = 0;
}

}  // namespace

bool TrainNameExists(const TrainsTable& table, const std::u16string& name, std::uint32_t editedTrainId) {
  return RowHolds(table, kTrainColName, name, editedTrainId);
}

bool TrainNumberExists(const TrainsTable& table, const std::u16string& number, std::uint32_t editedTrainId) {
  // The rows hold the number as written: "012" is train 12's.
  std::int32_t value = 0;
  const std::u16string text = platform::TryParseInt(number, value) ? Decimal(value) : number;
  return RowHolds(table, kTrainColNumber, text, editedTrainId);
}

TrainEditCheck CheckTrainEditForm(const TrainEditForm& form, const TrainsTable& table) {
  ConsoleLink& console = Console();
  // Only a typed consist is tested for its file; a name picked from the list is taken as it is.
  if (form.consistEnabled && !form.consistFromList && !platform::FileExists(ConsistFilePath(form.consist))) {
    console.MessageBox(u"Failed to load selected consist", u"Error", mb::kIconError);
    return TrainEditCheck::ConsistMissing;
  }
  if (!form.name.empty() && TrainNameExists(table, form.name, form.editedTrainId) &&
      console.MessageBox(u"Train with name \"" + form.name + u"\" already exists. Add new train anyway?",
                         u"Name exists", mb::kYesNo | mb::kIconQuestion) != mb::kIdYes)
    return TrainEditCheck::NameRefused;
  std::int32_t number = 0;
  if (!FormNumber(form, number)) {
    console.MessageBox(u"You have to enter train number", u"Error", mb::kOk);
    return TrainEditCheck::NumberMissing;
  }
  // Only player trains are asked about a number already in use. The number is known to be valid
  // here, because the check above has returned otherwise.
  if (form.type == kTrainPlayer && TrainNumberExists(table, form.number, form.editedTrainId) &&
      console.MessageBox(u"Train with this number already exists. Add anyway?", u"Number exists",
                         mb::kYesNo | mb::kIconQuestion) != mb::kIdYes)
    return TrainEditCheck::NumberRefused;
  return TrainEditCheck::Accepted;
}

std::vector<std::u16string> ListConsistNames() {
  std::vector<std::u16string> names;
  for (const platform::DirectoryEntry& entry : platform::ListDirectory(mstsFolder + u"TRAINS\\CONSISTS", u"*.con")) {
    // Cuts the four characters of ".con", so "abc.con" becomes "abc"; a file named just ".con" is
    // left out.
    if (!entry.isDirectory && entry.name.size() > 4) names.push_back(entry.name.substr(0, entry.name.size() - 4));
  }
  return names;
}

void FillTrainPlayerList(TrainEditForm& form, const MultTrain* train) {
  ClearPlayerList(form);
  const PlayerListLock lock;
  for (const Player* player = activePlayers; player != nullptr; player = player->next) {
    if (player->kind != kPlayerKindDriver) continue;
    // Taken before the item is appended, so the current size is the index the item is about to
    // get: 1 for the first driver, after "[EMPTY]".
    if (train != nullptr && train->driver == player) form.playerIndex = static_cast<int>(form.playerItems.size());
    form.playerItems.push_back(std::u16string(PlayerName(*player)) + u" [" + Decimal(CountPlayerTrains(player)) +
                               u"]");
    form.playerIds.push_back(player->id);
  }
}

bool LoadTrainEditForm(TrainEditForm& form, std::uint32_t id) {
  const MultTrain* train = id > 0 ? FindTrainById(id, trainList) : consoleEditState.menuTrain;
  if (train == nullptr) return false;
  const bool player = train->type == kTrainPlayer;
  form.type = train->type;
  form.service = train->service;
  form.state = train->state;
  form.number = Decimal(train->number);
  form.name = train->name;
  form.stateEnabled = true;
  // A player train with a speed is shown as moving, whatever its stored state, and the state
  // cannot be edited.
  if (player && train->speed != 0) {
    form.state = kTrainMoving;
    form.stateEnabled = false;
  }
  if (player)
    FillTrainPlayerList(form, train);
  else
    ClearPlayerList(form);
  form.notes = train->notes;
  // The driver can be changed only on the track, and on a moving train only when it has no driver
  // yet.
  form.playerEnabled = player && (train->flags & kTrainOnTrack) != 0 && (train->speed == 0 || train->driver == nullptr);
  form.typeEnabled = train->speed == 0 && !(player && train->driver != nullptr);
  form.editedTrainId = train->id;
  return true;
}

void ApplyTrainEditForm(const TrainEditForm& form, TrainsTable& table) {
  if (InEstablishedClientSession() && controlRight.load() == 0) return;
  MultTrain* train = form.editedTrainId != 0 ? FindTrainById(form.editedTrainId, trainList) : nullptr;
  if (train == nullptr) return;
  // Kept from before TrainSetType, so the comparison further down notices any change of driver
  // made on the way, not just the one made from the form.
  const Player* driverBefore = train->driver;
  if (form.typeEnabled && form.type != train->type) TrainSetType(*train, static_cast<std::uint16_t>(form.type));
  train->service = static_cast<std::uint16_t>(form.service);
  std::int32_t number = 0;
  FormNumber(form, number);
  SetTrainNumber(*train, static_cast<std::uint32_t>(number));
  TrainSetState(*train, static_cast<std::uint8_t>(form.state));
  if (form.name != train->name) train->name = form.name;
  TrainSetNotes(*train, form.notes);
  // A dispatcher client sends texts and properties and stops here; the choice of driver is not
  // applied on this path.
  if (InDispatcherClientRole()) {
    SendTrainTexts(*train, 0, 0);
    SendTrainProperties(*train);
    table.RewriteTrainRow(*train);
    return;
  }
  {
    // Held from finding the driver until he is stored and the driven trains are refreshed, so the
    // list cannot change under the pointer.
    PlayerListLock lock;
    Player* driver = nullptr;
    // The type is tested again because it may just have been changed above. A chosen driver who
    // has gone leaves the present one in place, while "[EMPTY]" takes the driver off the train.
    if (form.playerEnabled && train->type == kTrainPlayer && ChosenDriver(form, driver) && driver != train->driver) {
      // A driver whose position is not known yet starts from the train's tail.
      if (driver != nullptr && (driver->flags & kPlayerPositionKnown) == 0) driver->firstPosition = train->tail.position;
      // Sent while train->driver still holds the former driver.
      SendTrainDriverChange(*train, driver);
      train->driver = driver;
    }
    // What the permission gate lets a driver send follows the trains he drives.
    if (train->driver != driverBefore) RefreshDrivenTrains();
  }
  table.RewriteTrainRow(*train);
  SendTrainTexts(*train, 0, 0);
  SendTrainProperties(*train);
}

MultTrain* AddTrainFromEditForm(const TrainEditForm& form, TrainsTable& table) {
  std::int32_t number = 0;
  FormNumber(form, number);
  MultTrain* train = AddTrainFromConsist(form.consist, static_cast<std::uint16_t>(form.type),
                                         static_cast<std::uint16_t>(form.service), static_cast<std::uint8_t>(form.state),
                                         static_cast<std::uint32_t>(number), form.name);
  if (train == nullptr) return nullptr;
  if (InDispatcherClientRole()) {
    ConsoleEditState& s = consoleEditState;
    train->flags |= kTrainAwaitingAck;
    s.awaitedTrain = train;
    NetReceiveLink& receive = NetReceive();
    // The handler of the server's answer clears the flag (and gives the
    // server's id); the train may also go meanwhile, which clears awaitedTrain.
    const auto pending = [&] { return s.awaitedTrain != nullptr && (train->flags & kTrainAwaitingAck) != 0; };
    // The pending test looks at awaitedTrain before the flag, because once that is null the train
    // has gone and must not be read.
    for (int round = 0; round < kAckRounds && pending(); ++round) {
      receive.ProcessNetPackages();
      if (!pending()) break;
      // When the wait reports false the loop ends, after one last pass over packages that may
      // already have arrived.
      if (!receive.WaitOnClientThread(kAckRoundMs)) {
        receive.ProcessNetPackages();
        break;
      }
    }
    // The train went during the wait, so there is nothing left to destroy and no message is shown.
    if (s.awaitedTrain == nullptr) return nullptr;
    s.awaitedTrain = nullptr;
    // The first flag still set means that no answer came in time, the second that the server
    // refused; both end with the train destroyed.
    if ((train->flags & (kTrainAwaitingAck | kTrainRefused)) != 0) {
      train->id = 0;
      TrainDestroy(train, true);
      Console().MessageBox(u"Train not acknowledged by server", u"Error", mb::kIconError);
      return nullptr;
    }
  }
  // Texts, speeds and the row follow the acknowledgement because the server's answer may have
  // changed the id they carry.
  TrainSetNotes(*train, form.notes);
  if (!train->name.empty() || !train->notes.empty()) SendTrainTexts(*train, 0, 0);
  SendTrainSpeedParams(*train, 0);
  table.InsertTrainRow(*train);
  return train;
}

void SetTrainNumber(MultTrain& train, std::uint32_t number) {
  train.number = number;
  for (std::uint32_t i = 0; i < train.carCount; ++i) {
    // Keeps the low ten bits of the car's id and puts the number from bit 18 up: number 12 with
    // low bits 5 gives 12 * 262144 + 5 = 3145733. The largest number, 9999, still fits in 32
    // unsigned bits. Empty car slots are skipped.
    if (MultWagon* car = train.cars[i].get()) car->id = (number << 18) + car->id % 1024;
  }
}
