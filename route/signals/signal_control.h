// Signal and junction control: the dispatcher's commands on junctions and
// signal units, the same changes when they arrive from the network, a unit's
// stored defaults, and what the signal dialogs show and apply. Everything
// here runs on the GUI thread except PostJunctionState, which any thread may
// call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct TDBNode;
struct SignalUnit;
struct SignalData;
struct MultTrain;  // a train of the train list; only compared here

// Whether a train other than `ignore` (null: any train) holds the junction.
// The train layer installs its answer; until then no train holds any.
using JunctionHoldQuery = std::function<bool(const TDBNode* junction, const MultTrain* ignore)>;
// An empty query restores "no train holds it".
void SetJunctionHoldQuery(JunctionHoldQuery query);

bool NodeOccupiedByOtherTrain(const TDBNode* junction, const MultTrain* train);

// The dispatcher throws a junction: branch, or the next one for -1. Refused
// silently while it is locked or held by a train other than `ignore`.
void SwitchJunction(TDBNode* junction, std::int32_t branch, const MultTrain* ignore);

// A junction state that a peer decided (0-based node index); passed on to
// the players but `sender` (0: all) except in a dispatcher-client session.
// A state for a node that is not a junction, or a branch it lacks, is ignored.
void SetJunctionState(std::uint32_t index, std::uint32_t branch, std::uint8_t locked, std::uint32_t sender);
// Hands a received junction state to the GUI thread, which applies the
// states with SetJunctionState in the order they were posted.
void PostJunctionState(std::uint32_t index, std::uint32_t branch, std::uint8_t locked, std::uint32_t sender);

// The signal menu's commands.
inline constexpr std::uint32_t kSignalCommandOpen = 1;       // mnSigOpen
inline constexpr std::uint32_t kSignalCommandAutomatic = 2;  // mnSigAuto

// openChecked / automaticChecked: the menu's ticks, which show the unit's
// mode when the menu opened; a ticked item switches its mode off.
void SetSignalUnitMode(SignalUnit* unit, std::uint32_t command, bool openChecked, bool automaticChecked);

// Closes the unit and shows the aspect on it. send = false applies a state
// that a dispatcher client received, which must not go back to the server.
void SetSignalUnitAspect(SignalUnit* unit, std::uint32_t aspect, std::uint8_t manual, bool send = true);

// Sets every unit with a head of the type to the mode; the type's
// shown-as-normal flag follows unless the type is NORMAL.
void SetSignalTypeMode(std::uint32_t typeIndex, float mode, bool shownAsNormal);

// Puts the entry's unit into its default state (open, automatic, or closed
// with the default aspect). send = false applies defaults that the route data
// file holds, which are no command: a dispatcher client must not send them.
void SetSignalStateFromFlags(SignalData* entry, bool send = true);

// The unit's first head's world position ("tritemrdata") is on that tile
// and within 0.2 m of x, y and z (inclusive). Compared in double with 0.1 mm
// to spare: an f32 coordinate a kilometre or more from the tile's origin is up
// to 0.06 mm off the decimals it came from.
bool SignalUnitAtPosition(const SignalUnit* unit, std::int16_t tileX, std::int16_t tileZ, double x, double y,
                          double z);

// The head information box's text; empty without a unit.
std::u16string SignalHeadInfoText(const SignalUnit* unit);

// What the signal edit dialog shows and returns.
enum class SignalDefaultMode : std::uint8_t { Closed, Open, Automatic };

struct SignalEditFields {
  std::u16string name;  // empty: unnamed
  bool entrance = false;
  SignalDefaultMode mode = SignalDefaultMode::Closed;
  std::int32_t aspect = 0;  // the aspect list's index, -1 when none is chosen
};

// The dialog's fields for an entry: its default aspect when it opens or
// automates by default, else the unit's current aspect.
SignalEditFields SignalEditFieldsOf(const SignalData& entry);

// Stores what the dialog returned with OK into the entry, marks the route
// data modified and puts the unit into its new default state. An aspect
// outside STOP..CLEAR_2 (nothing chosen) stores STOP.
void ApplySignalEdit(SignalData& entry, const SignalEditFields& fields);
