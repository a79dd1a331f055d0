// The train menu, its commands and the speed and brakes dialogs' values.
#include "console/state/train_commands.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "console/state/console_edit_modes.h"
#include "console/state/console_picking_state.h"
#include "dispatch/movement_authority.h"
#include "dispatch/route_setting_engine.h"
#include "dispatch/session_state.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "net/net_package.h"
#include "net/players.h"
#include "net/train_messages.h"
#include "platform/numbers.h"
#include "platform/utf16.h"
#include "route/data/route_data.h"
#include "route/msts/console_link.h"

namespace {

// Works out which menu commands fit one train at the moment and carries them out. The train a
// command acts on is consoleEditState.menuTrain, set by ShowTrainMenu; ExecTrainCommand then asks
// TrainMenuItemsFor again before it switches on the tag. Commands that wait for a dialog or an
// answer take the train's id first and go through StillThere before they touch the record again.
// The dialogs are reached through the hooks, so SetTrainCommandHooks has to run first; with an
// empty hook its dialog does not open.
constexpr double kMsToKmh = 3.6;

TrainCommandHooks& Hooks() {
  static TrainCommandHooks hooks;
  return hooks;
}

// The speed dialog keeps what it last showed.
SpeedDialogFields& SpeedDialog() {
  // One set of fields lives as long as the program. A kind that fills only some texts leaves the
  // rest from the last dialog: a player train shown after a traffic train keeps that train's
  // acceleration text, disabled.
  static SpeedDialogFields fields;
  return fields;
}

bool OnTrack(const MultTrain& train) { return (train.flags & kTrainOnTrack) != 0; }

// The train of the list that a command held before a wait: the record when it
// is still listed under the id, else none.
MultTrain* StillThere(const MultTrain* train, std::uint32_t id) {
  // The held pointer is only compared, not read, so it may belong to a record that is already
  // gone. Another train listed under the same id at a different address also gives null.
  MultTrain* found = FindTrainById(id, trainList);
  return found == train ? found : nullptr;
}

std::u16string Fixed2(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%0.2f", value);
  return platform::FromUtf8(text);
}

// The C runtime's reading of a field: what is not a number reads as 0.
double FieldValue(const std::u16string& text) { return platform::ParseDouble(text); }

void DeleteTrain(MultTrain& train) {
  const std::uint32_t id = train.id;
  if (Console().MessageBox(u"Delete train?", u"Confirmation", mb::kYesNo | mb::kIconQuestion) != mb::kIdYes) return;
  MultTrain* still = StillThere(&train, id);
  if (still == nullptr) return;
  const ConsoleEditState& s = consoleEditState;
  // An edit that still refers to this train must end before TrainDestroy, or the console state
  // would keep a pointer to a destroyed record.
  if (s.placingTrain == still || s.pathTrain == still) CancelConsoleEdit();
  TrainDestroy(still, true);
  RedrawConsoleEdit();
}

void ReverseTrain(MultTrain& train) {
  ConsoleEditState& s = consoleEditState;
  // Outside placing, only the leading end changes and is sent. A train that is just being placed
  // is turned round on the track instead, and nothing is sent from here.
  if (s.placingTrain != &train) {
    train.flags ^= kTrainTailLeads;
    SendTrainDirection(train.id, (train.flags & kTrainTailLeads) != 0 ? 1 : 0);
    RedrawConsoleEdit();
    return;
  }
  s.placementDirection ^= 1;
  if (train.tail.node != nullptr) {
    // Laid anew from car 0, turned round.
    const TrackPosition previous = train.tail;
    TrackPosition tail;
    TrainGetCarTraveller(tail, train, 0);
    tail.direction ^= 1;
    // The position taken at car 0 has its direction flipped and is then moved by minus that car's
    // offset, which gives the tail for the turned train. An offset of 10 means a move of -10 as
    // seen in the new direction.
    const bool moved = MoveTrackPosition(tail, static_cast<float>(-TrainGetCarOffset(train, 0)), kLockNone);
    // When the move fails or the train cannot be laid at the new tail, it goes back to the
    // position kept in previous.
    if (!moved || !TrainPlaceAt(train, tail, true)) TrainPlaceAt(train, previous, true);
  }
  RedrawConsoleEdit();
}

void SendToDriver(const MultTrain& train) {
  if (train.driver == nullptr) return;
  std::uint32_t playerId = 0;
  std::u16string name;
  {
    // The lock covers only the walk through the list. Id and name are copied out, so the message
    // dialog opens after the lock is released and does not hold up other users of the list.
    const PlayerListLock lock;
    for (const Player* player = activePlayers; player != nullptr; player = player->next) {
      // The driver is matched by address against the listed players. One that is no longer listed,
      // or is still marked isNew, leaves playerId at 0 and no dialog opens.
      if (player != train.driver || player->isNew != 0) continue;
      playerId = player->id;
      name = PlayerName(*player);
    }
  }
  if (playerId != 0 && Hooks().sendMessage) Hooks().sendMessage(playerId, name);
}

void EditBrakes(MultTrain& train) {
  const std::uint32_t id = train.id;
  if (!Hooks().editBrakes) return;
  const std::optional<BrakeTexts> texts = Hooks().editBrakes();
  MultTrain* still = StillThere(&train, id);
  if (!texts || still == nullptr) return;
  SetTrainBrakes(*still, BrakeValue(texts->brakePipe), BrakeValue(texts->auxiliary), BrakeValue(texts->mainReservoir),
                 BrakeValue(texts->cylinders));
}

void UnsetRoute(MultTrain& train) {
  const std::uint32_t id = train.id;
  // A dispatcher client's removals wait for its server.
  CancelTrainRouteSettings(train, true);
  MultTrain* still = StillThere(&train, id);
  if (still == nullptr) return;
  ReleaseTrainPath(*still, true);
  // A traffic train must not stay started once its path is released. Clearing the flag also makes
  // the menu offer Start again in place of Stop.
  if (still->type == kTrainTraffic && (still->flags & kTrainStarted) != 0) {
    still->flags &= ~kTrainStarted;
    SendTrainRunStop(still->id, 0);
  }
  SendTrainPathState(*still, 0);
  RedrawConsoleEdit();
}

}  // namespace

bool InEstablishedClientSession() { return dispatcherAdmitted.load() != 0; }

// Every item starts hidden; the branches for on and off the track switch items on, and the client
// block at the end only takes items away. That block has to stay last, or a later branch could
// show again what the session's rights forbid.
TrainMenuItems TrainMenuItemsFor(const MultTrain& train) {
  const ConsoleEditState& s = consoleEditState;
  TrainMenuItems m;
  auto& v = m.visible;
  auto& c = m.checked;
  v[kTrainProperties] = true;
  const bool player = train.type == kTrainPlayer;
  const bool traffic = train.type == kTrainTraffic;
  const bool stat = train.type == kTrainStatic;
  const bool driven = player && train.driver != nullptr;
  if (OnTrack(train)) {
    v[kTrainSetRoute] = !stat;
    v[kTrainFlipFront] = true;
    c[kTrainFlipFront] = (train.flags & kTrainFrontAtLastCar) != 0;
    v[kTrainSpeed] = !stat;
    v[kTrainJump] = &train != s.hoveredTrain;
    // A player train with a driver can be neither taken off the track nor deleted until it has no
    // driver.
    v[kTrainRemove] = v[kTrainDelete] = !driven;
    if (traffic) {
      v[kTrainReverse] = true;
      c[kTrainReverse] = (train.flags & kTrainTailLeads) != 0;
      v[kTrainAllowCoupling] = true;
      c[kTrainAllowCoupling] = (train.flags & kTrainCouplingAllowed) != 0;
      const bool started = (train.flags & kTrainStarted) != 0;
      v[kTrainStop] = started;
      v[kTrainStart] = !started;
    }
    v[kTrainSendMessage] = driven;
    v[kTrainBrakes] = stat || train.type == kTrainLoose;
    // Needs at least one route point and a probe that finds something from either end; the second
    // end is probed only when the first finds nothing.
    if ((player || traffic) && routePoints.count > 0)
      v[kTrainAssembleRoute] = TrainProbeFromEnd(train, true) != nullptr || TrainProbeFromEnd(train, false) != nullptr;
    v[kTrainUnsetRoute] = train.path != nullptr;
  } else {
    v[kTrainDelete] = true;
    if (s.placingTrain == &train) {
      v[kTrainReverse] = true;
      c[kTrainReverse] = train.tail.direction != 0;
    }
    // While another train is being placed, neither placing item is offered. Starting in the world
    // also needs a tail position that already has a node.
    if (s.placingTrain == nullptr) {
      v[kTrainPlace] = true;
      v[kTrainStartInWorld] = train.tail.node != nullptr;
    }
  }
  if (InEstablishedClientSession()) {
    // Without the control right these eight items go, while the others, such as setting or
    // unsetting a route, stay as decided above.
    if (controlRight.load() == 0) {
      for (int tag : {kTrainPlace, kTrainStart, kTrainStartInWorld, kTrainStop, kTrainRemove, kTrainBrakes,
                      kTrainReverse, kTrainSpeed})
        v[static_cast<std::size_t>(tag)] = false;
    }
    // These two are hidden from an admitted client even when it has the control right, so
    // DeleteTrainById does nothing there either.
    v[kTrainSendMessage] = false;
    v[kTrainDelete] = false;
  }
  return m;
}

void FillSpeedDialog(const MultTrain& train, SpeedDialogFields& fields) {
  switch (train.type) {
    case kTrainTraffic:
      // Speeds are stored in metres per second and shown in km/h: 20 becomes "72.00". Acceleration
      // and deceleration are shown unconverted.
      fields.enabled = {true, true, true, true};
      fields.text = {Fixed2(train.speed * kMsToKmh), Fixed2(train.maxVelocity * kMsToKmh), Fixed2(train.acceleration),
                     Fixed2(train.deceleration)};
      break;
    case kTrainPlayer:
      fields.enabled = {true, true, false, false};
      fields.text[kSpeedField] = Fixed2(train.speed * kMsToKmh);
      fields.text[kMaxSpeedField] = Fixed2(train.maxVelocity * kMsToKmh);
      break;
    case kTrainLoose:
      fields.enabled = {true, false, false, false};
      fields.text[kSpeedField] = Fixed2(train.speed * kMsToKmh);
      break;
    default:
      break;
  }
}

bool SpeedDialogAccepts(const SpeedDialogFields& fields) {
  double value[4] = {};
  for (int i = 0; i < 4; ++i) {
    // A text that is no number reads as 0, so it passes as a speed but fails where a value above 0
    // is asked for. A traffic train with "0", "60", "0.5" and an empty deceleration is refused
    // because the last reads as 0.
    value[i] = FieldValue(fields.text[static_cast<std::size_t>(i)]);
    if (fields.enabled[static_cast<std::size_t>(i)] && !std::isfinite(value[i])) return false;
  }
  if (fields.enabled[kAccelerationField])
    return value[kMaxSpeedField] > 0 && value[kAccelerationField] > 0 && value[kDecelerationField] > 0;
  if (fields.enabled[kMaxSpeedField]) return value[kMaxSpeedField] > 0;
  return true;
}

void ApplySpeedDialog(MultTrain& train, const SpeedDialogFields& fields) {
  // Nothing is checked here; the fields are expected to have passed SpeedDialogAccepts. "72" is
  // stored as 72 / 3.6 = 20, and fields the kind does not use are not read.
  const auto value = [&](int field) { return static_cast<float>(FieldValue(fields.text[static_cast<std::size_t>(field)])); };
  switch (train.type) {
    case kTrainTraffic:
      train.speed = static_cast<float>(value(kSpeedField) / kMsToKmh);
      train.maxVelocity = static_cast<float>(value(kMaxSpeedField) / kMsToKmh);
      train.acceleration = value(kAccelerationField);
      train.deceleration = value(kDecelerationField);
      break;
    case kTrainPlayer:
      train.speed = static_cast<float>(value(kSpeedField) / kMsToKmh);
      train.maxVelocity = static_cast<float>(value(kMaxSpeedField) / kMsToKmh);
      break;
    case kTrainLoose:
      train.speed = static_cast<float>(value(kSpeedField) / kMsToKmh);
      break;
    default:
      break;
  }
  SendTrainSpeedParams(train, 0);
}

float BrakeValue(const std::u16string& text) {
  const double value = platform::ParseDouble(text);
  return std::isfinite(value) ? static_cast<float>(value) : 0.0f;
}

void SetTrainCommandHooks(TrainCommandHooks hooks) { Hooks() = std::move(hooks); }

bool ShowTrainMenu(MultTrain* train, bool popup) {
  if (train == nullptr) return false;
  // Set even without a popup, since ExecTrainCommand takes its train from here; DeleteTrainById
  // relies on this.
  consoleEditState.menuTrain = train;
  if (!popup) return false;
  if (!Hooks().showTrainMenu) return false;
  Hooks().showTrainMenu(TrainMenuItemsFor(*train));
  return true;
}

void ShowTrainMenuById(std::uint32_t id) { ShowTrainMenu(GetTrainById(id), true); }

void DeleteTrainById(std::uint32_t id) {
  MultTrain* train = GetTrainById(id);
  if (train == nullptr) return;
  ShowTrainMenu(train, false);
  if (TrainMenuItemsFor(*train).visible[kTrainDelete]) ExecTrainCommand(kTrainDelete);
}

MultTrain* GetTrainById(std::uint32_t id) { return FindTrainById(id, trainList); }

void ExecTrainCommand(int tag) {
  MultTrain* train = consoleEditState.menuTrain;
  if (tag < 1 || tag >= kTrainMenuTags || train == nullptr || StillThere(train, train->id) == nullptr) return;
  // Train and rights may have changed while the menu was open, so visibility doubles as the
  // permission check: Stop for a train that is no longer started does nothing. The range check
  // above keeps the tag inside the array.
  if (!TrainMenuItemsFor(*train).visible[static_cast<std::size_t>(tag)]) return;
  TrainCommandHooks& hooks = Hooks();
  switch (tag) {
    case kTrainPlace:
      BeginPlaceTrain(*train);
      break;
    case kTrainStart:
      train->flags |= kTrainStarted;
      SendTrainRunStop(train->id, 1);
      break;
    case kTrainStop:
      train->flags &= ~kTrainStarted;
      SendTrainRunStop(train->id, 0);
      break;
    case kTrainReverse:
      ReverseTrain(*train);
      break;
    case kTrainSpeed:
      EditTrainSpeed(*train);
      break;
    case kTrainRemove:
      // The train leaves the track but stays in the list, so its row is rewritten, not removed.
      TrainTakeOffTrack(*train);
      Console().WriteTrainRow(*train);
      RedrawConsoleEdit();
      break;
    case kTrainDelete:
      DeleteTrain(*train);
      break;
    case kTrainProperties:
      if (hooks.editProperties) hooks.editProperties(train->id);
      break;
    case kTrainJump:
      CenterViewOnTrain(*train);
      break;
    case kTrainStartInWorld: {
      const std::uint32_t id = train->id;
      if (TrainPutOnTrack(*train)) {
        Console().WriteTrainRow(*train);
        RedrawConsoleEdit();
        break;
      }
      Console().MessageBox(u"Can't place train in this location.", u"Error", mb::kIconError);
      // The row is written only after the message is closed, and the train may have gone while it
      // was open.
      if (MultTrain* still = StillThere(train, id)) Console().WriteTrainRow(*still);
      break;
    }
    case kTrainSetRoute:
      BeginTrainPathMode(*train);
      break;
    case kTrainSendMessage:
      SendToDriver(*train);
      break;
    case kTrainBrakes:
      EditBrakes(*train);
      break;
    case kTrainFlipFront:
      // This case only flips the flag and redraws; unlike the coupling flag below, it sends
      // nothing itself.
      train->flags ^= kTrainFrontAtLastCar;
      RedrawConsoleEdit();
      break;
    case kTrainAllowCoupling:
      train->flags ^= kTrainCouplingAllowed;
      SendTrainCouplingAllowed(train->id, (train->flags & kTrainCouplingAllowed) != 0 ? 1 : 0);
      break;
    case kTrainUnsetRoute:
      UnsetRoute(*train);
      break;
    case kTrainAssembleRoute:
      if (hooks.assembleRoute) hooks.assembleRoute(train->id);
      break;
    default:
      break;
  }
}

void EditTrainSpeed(MultTrain& train) {
  const std::uint32_t id = train.id;
  SpeedDialogFields& fields = SpeedDialog();
  FillSpeedDialog(train, fields);
  if (!Hooks().editSpeed) return;
  const std::optional<SpeedDialogFields> edited = Hooks().editSpeed(fields);
  if (!edited) return;
  // The edited fields are remembered even when the train has gone meanwhile; only applying them
  // needs the train.
  fields = *edited;
  if (MultTrain* still = StillThere(&train, id)) ApplySpeedDialog(*still, fields);
}
