// The operations the dispatcher performs on one train from the console: the
// train menu (which items it shows for a train and for the operator's
// rights), its commands by the items' Tags, the speed dialog's fields,
// checks and effect, the brakes dialog's values, and the trains window's
// ways to the menu. The console form installs the dialogs and the menu.
//
// Every dialog, question and menu lets the heartbeat run, and trains can go
// meanwhile: a command keeps the train's id and finds it again after each
// wait, and does nothing when it is gone.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct MultTrain;

// The items of menuTrain by their Tags.
inline constexpr int kTrainPlace = 1;
inline constexpr int kTrainStart = 2;
inline constexpr int kTrainStop = 3;
inline constexpr int kTrainReverse = 4;
inline constexpr int kTrainSpeed = 5;
inline constexpr int kTrainRemove = 6;
inline constexpr int kTrainDelete = 7;
inline constexpr int kTrainProperties = 8;
inline constexpr int kTrainJump = 9;
inline constexpr int kTrainStartInWorld = 10;
inline constexpr int kTrainSetRoute = 11;
inline constexpr int kTrainSendMessage = 12;
inline constexpr int kTrainBrakes = 13;
inline constexpr int kTrainFlipFront = 14;
inline constexpr int kTrainAllowCoupling = 15;
inline constexpr int kTrainUnsetRoute = 16;
inline constexpr int kTrainAssembleRoute = 17;
inline constexpr int kTrainMenuTags = 18;  // Tags 1 to 17; 0 is no command

struct TrainMenuItems {
  std::array<bool, kTrainMenuTags> visible{};
  std::array<bool, kTrainMenuTags> checked{};
};

// A dispatcher client's session once the server has admitted it.
bool InEstablishedClientSession();

// The menu's items for the train, as the console's state and the session's
// rights stand.
TrainMenuItems TrainMenuItemsFor(const MultTrain& train);

// The speed dialog's four fields (speed, maximum speed, acceleration,
// deceleration; speeds in km/h), each enabled or not, as the dialog keeps them.
inline constexpr int kSpeedField = 0, kMaxSpeedField = 1, kAccelerationField = 2, kDecelerationField = 3;
struct SpeedDialogFields {
  std::array<bool, 4> enabled{true, true, true, true};
  std::array<std::u16string, 4> text;
};
// Fills and enables the fields by the train's kind (a STATIC train leaves
// them as they are).
void FillSpeedDialog(const MultTrain& train, SpeedDialogFields& fields);
// The check on OK: every enabled field a finite number; with acceleration
// enabled, the maximum speed, acceleration and deceleration above 0; else
// with the maximum speed enabled, that above 0.
bool SpeedDialogAccepts(const SpeedDialogFields& fields);
// Stores what the kind takes of the fields and sends the train's speeds.
void ApplySpeedDialog(MultTrain& train, const SpeedDialogFields& fields);

// The brakes dialog's four texts: brake pipe, auxiliary reservoirs, main
// reservoir pipe, brake cylinders.
struct BrakeTexts {
  std::u16string brakePipe = u"0.0", auxiliary = u"0.0", mainReservoir = u"0.0", cylinders = u"0.0";
};
// A brake text as a number: the C runtime's reading, and 0 for what is not a
// finite number.
float BrakeValue(const std::u16string& text);

struct TrainCommandHooks {
  // menuTrain at the pointer, its items shown as given.
  std::function<void(const TrainMenuItems&)> showTrainMenu;
  // The speed dialog, modal, with the fields; the fields as left on OK.
  std::function<std::optional<SpeedDialogFields>(const SpeedDialogFields&)> editSpeed;
  // The brakes dialog, modal; its texts on OK.
  std::function<std::optional<BrakeTexts>()> editBrakes;
  // Command 8: the train edit dialog for the train, through the trains window.
  std::function<void(std::uint32_t trainId)> editProperties;
  // Command 12: the message dialog addressed to the driver.
  std::function<void(std::uint32_t playerId, const std::u16string& name)> sendMessage;
  // Command 17: the route assembly window for the train.
  std::function<void(std::uint32_t trainId)> assembleRoute;
};
void SetTrainCommandHooks(TrainCommandHooks hooks);

// The train becomes the menu's train, and with popup the menu opens. False
// when there is no menu to open.
bool ShowTrainMenu(MultTrain* train, bool popup);
void ShowTrainMenuById(std::uint32_t id);
// The delete command for the train, when the menu would offer it.
void DeleteTrainById(std::uint32_t id);
MultTrain* GetTrainById(std::uint32_t id);
// Runs the command of an item of the menu for the menu's train, when that
// train is still there and the item would still be shown for it; Tag 0 and
// Tags above 17 do nothing.
void ExecTrainCommand(int tag);
// The speed dialog for the train; on OK its values are stored and sent.
void EditTrainSpeed(MultTrain& train);
