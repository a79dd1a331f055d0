/*
 * Changes junctions and signal units on command and reports the results through SignalNet(). Unit
 * commands first set controlMode; whenever a unit ends up closed, SetSignalUnitAspect writes the
 * aspect and draw states over whatever UpdateSignalUnit left. An edit runs from SignalEditFieldsOf
 * through the caller to ApplySignalEdit, which stores it and lets SetSignalStateFromFlags act on
 * it. The junction, unit and type tables are shared with the rest of the route code and changed
 * here without locking, so a state arriving on another thread has to be posted first.
 */
#include "route/signals/signal_control.h"

#include <cmath>
#include <utility>

#include "platform/wide_format.h"
#include "route/msts/console_link.h"
#include "route/msts/keyword_tables.h"
#include "route/msts/route_data_modified.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_net_link.h"
#include "route/signals/signal_script_interpreter.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"

namespace {

constexpr std::uint32_t kAspectStop = 0;
constexpr std::uint32_t kAspectStopAndProceed = 1;
constexpr std::uint32_t kAspectClear2 = 7;
constexpr std::uint16_t kSignalFnNormal = 1;
// The spare 1e-4 absorbs float rounding. For example, 1000.2 is held as about 1000.200012, so
// against a stored 1000.0 the difference is 0.200012, which a bare 0.2 would reject.
constexpr double kPositionTolerance_m = 0.2 + 1e-4;

// A function-local static is built on first use, so the query can be installed or read even while
// other files' globals are still being constructed.
JunctionHoldQuery& HoldQuery() {
  static JunctionHoldQuery query;
  return query;
}

// The first match wins when a type lists an aspect twice. The pointer leads into the type's own
// vector and lasts only as long as that vector is unchanged.
const SignalAspectEntry* FindAspectEntry(const SignalType& type, std::uint32_t aspect) {
  for (const SignalAspectEntry& entry : type.aspects) {
    if (entry.aspect == aspect) return &entry;
  }
  return nullptr;
}

// Types are compared by address, so the caller must pass the element of signalTypes itself, not a
// copy.
bool UnitHasHeadOfType(const SignalUnit& unit, const SignalType* type) {
  for (std::uint32_t i = 0; i < unit.headCount; ++i) {
    if (unit.heads[i] && unit.heads[i]->signalType == type) return true;
  }
  return false;
}

}  // namespace

void SetJunctionHoldQuery(JunctionHoldQuery query) { HoldQuery() = std::move(query); }

bool NodeOccupiedByOtherTrain(const TDBNode* junction, const MultTrain* train) {
  const JunctionHoldQuery& query = HoldQuery();
  // The test for an installed query comes first because calling an empty std::function throws.
  return query && query(junction, train);
}

void SwitchJunction(TDBNode* junction, std::int32_t branch, const MultTrain* ignore) {
  if (!junction || junction->locked != 0 || NodeOccupiedByOtherTrain(junction, ignore)) return;
  const std::uint32_t old = junction->selectedBranch;
  // A negative branch other than -1 wraps to a large value and so becomes 0.
  std::uint32_t selected = branch == -1 ? old + 1 : static_cast<std::uint32_t>(branch);
  // Wraps the step to the next branch: with two branches and branch 1 selected, -1 gives 2, which
  // becomes 0.
  if (selected >= junction->outPinCount) selected = 0;
  junction->selectedBranch = selected;
  // The new branch is stored before relinking, and signals are relinked only when the branch
  // really changed. The state below is sent either way.
  if (selected != old) RelinkSignalsAtJunction(junction);
  SignalNet().SendJunctionState(junction, 0);
}

// Unlike SwitchJunction, this tests neither the lock nor occupancy, since the decision was already
// taken elsewhere; it overwrites the lock with the received value.
void SetJunctionState(std::uint32_t index, std::uint32_t branch, std::uint8_t locked, std::uint32_t sender) {
  if (index >= trackNodeCount || index >= trackNodes.size()) return;
  TDBNode* node = &trackNodes[index];
  if (node->type != kNodeJunction || branch >= node->outPinCount) return;
  const std::uint32_t old = node->selectedBranch;
  node->selectedBranch = branch;
  node->locked = locked;
  // A dispatcher client's junction messages go to the server, so passing a received state on from
  // there would send it straight back.
  if (!SignalNet().InDispatcherClientSession()) SignalNet().SendJunctionState(node, sender);
  if (branch != old) RelinkSignalsAtJunction(node);
}

void PostJunctionState(std::uint32_t index, std::uint32_t branch, std::uint8_t locked, std::uint32_t sender) {
  // Everything is captured by value because the lambda runs after this call has returned. The
  // index is checked only then, against the tables as they stand at that moment.
  Console().PostToGui([index, branch, locked, sender] { SetJunctionState(index, branch, locked, sender); });
}

void SetSignalUnitMode(SignalUnit* unit, std::uint32_t command, bool openChecked, bool automaticChecked) {
  if (!unit) return;
  if (command == kSignalCommandOpen) {
    // While automatic is ticked, the open command leaves the mode alone, yet manual is still
    // cleared and the unit state still sent.
    if (!automaticChecked) unit->controlMode = openChecked ? kSignalModeClosed : kSignalModeOpen;
  } else if (command == kSignalCommandAutomatic) {
    unit->controlMode = automaticChecked ? kSignalModeClosed : kSignalModeAutomatic;
  } else {
    return;
  }
  unit->manual = 0;
  if (unit->controlMode == kSignalModeClosed) SetSignalUnitAspect(unit, kAspectStopAndProceed, 0);
  SignalNet().SendSignalUnitState(unit, 0);
}

void SetSignalUnitAspect(SignalUnit* unit, std::uint32_t aspect, std::uint8_t manual, bool send) {
  if (!unit) return;
  unit->controlMode = kSignalModeClosed;
  // The update runs with the unit already closed and before the aspect and manual are written, so
  // nothing it computes can replace the commanded values.
  UpdateSignalUnit(unit);
  unit->aspect = static_cast<std::uint16_t>(aspect);
  unit->manual = manual;

  SignalItem* shown = nullptr;
  // Looks for the first head of the unit's main function whose type lists the aspect; that head
  // alone takes the aspect, its draw state and its speed.
  for (std::uint32_t i = 0; i < unit->headCount && !shown; ++i) {
    SignalItem* head = unit->heads[i];
    if (!head || !head->signalType || head->signalType->fnType != unit->mainFunctionType) continue;
    if (const SignalAspectEntry* entry = FindAspectEntry(*head->signalType, aspect)) {
      head->aspectState = static_cast<float>(aspect);
      head->drawState = static_cast<float>(entry->drawState);
      head->speedLimit = entry->speed;
      shown = head;
    }
  }
  for (std::uint32_t i = 0; i < unit->headCount; ++i) {
    SignalItem* head = unit->heads[i];
    if (!head || !head->signalType || head == shown) continue;
    if (shown) {
      // Draw states are indexed from 0, so -1 selects none of them. The aspect and speed limit of
      // these heads stay as the update left them.
      head->drawState = -1.0f;
      continue;
    }
    // No main head knows the aspect: every head shows it as well as its type can.
    head->aspectState = static_cast<float>(aspect);
    // Only the draw state falls back, first to STOP, then to STOP_AND_PROCEED. For aspect 7 on a
    // type listing just 0 and 1, aspectState becomes 7 while the draw state is that of 0. A type
    // with none of the three keeps its draw state.
    const SignalAspectEntry* entry = FindAspectEntry(*head->signalType, aspect);
    if (!entry) entry = FindAspectEntry(*head->signalType, kAspectStop);
    if (!entry) entry = FindAspectEntry(*head->signalType, kAspectStopAndProceed);
    if (entry) head->drawState = static_cast<float>(entry->drawState);
  }

  if (!send) return;
  for (std::uint32_t i = 0; i < unit->headCount; ++i) {
    if (unit->heads[i]) SignalNet().SendSignalState(unit->heads[i]);
  }
  SignalNet().SendSignalUnitState(unit, 0);
}

void SetSignalTypeMode(std::uint32_t typeIndex, float mode, bool shownAsNormal) {
  if (typeIndex >= signalTypeCount || typeIndex >= signalTypes.size()) return;
  SignalType& type = signalTypes[typeIndex];
  if (type.fnType != kSignalFnNormal) {
    if (shownAsNormal) {
      type.flags |= kSignalTypeShownAsNormal;
    } else {
      // The complement is computed as int, so the cast brings it back to 16 bits: 0xFEFF, which
      // clears this flag and keeps the others.
      type.flags &= static_cast<std::uint16_t>(~kSignalTypeShownAsNormal);
    }
  }
  for (std::uint32_t i = 0; i < signalUnitCount && i < signalUnits.size(); ++i) {
    SignalUnit& unit = signalUnits[i];
    // The test is made per unit, so a unit with several heads of the type is set and sent once.
    if (!UnitHasHeadOfType(unit, &type)) continue;
    unit.controlMode = mode;
    SignalNet().SendSignalUnitState(&unit, 0);
  }
}

void SetSignalStateFromFlags(SignalData* entry, bool send) {
  if (!entry || !entry->unit) return;
  SignalUnit* unit = entry->unit;
  // Open takes precedence if both default flags are set.
  if (entry->flags & kSignalDataDefaultOpen) {
    unit->controlMode = kSignalModeOpen;
  } else if (entry->flags & kSignalDataDefaultAutomatic) {
    unit->controlMode = kSignalModeAutomatic;
  } else {
    unit->controlMode = kSignalModeClosed;
  }
  UpdateSignalUnit(unit);
  if (unit->controlMode == kSignalModeClosed) SetSignalUnitAspect(unit, entry->defaultAspect, 0, send);
}

bool SignalUnitAtPosition(const SignalUnit* unit, std::int16_t tileX, std::int16_t tileZ, double x, double y,
                          double z) {
  // Only the first head is compared, so a unit whose first slot is empty matches no position.
  if (!unit || unit->headCount == 0 || !unit->heads[0]) return false;
  const SignalItem& head = *unit->heads[0];
  auto near = [](float own, double stored) {
    return std::fabs(static_cast<double>(own) - stored) <= kPositionTolerance_m;
  };
  return head.rTileX == tileX && head.rTileZ == tileZ && near(head.rX, x) && near(head.rY, y) && near(head.rZ, z);
}

std::u16string SignalHeadInfoText(const SignalUnit* unit) {
  if (!unit) return {};
  // The count includes empty head slots, which get no line below.
  std::u16string text = platform::FormatWide(u"Сигнал состоит из %i сигнальных голов типов:\r\n", unit->headCount);
  for (std::uint32_t i = 0; i < unit->headCount; ++i) {
    const SignalItem* head = unit->heads[i];
    if (!head) continue;
    const SignalType* type = head->signalType;
    text += type ? type->name : std::u16string();
    text += platform::FormatWide(u", тип %s", type ? SignalFnTypeName(type->fnType) : u"");
    // A client's head states come from the server: any float, truncated safely.
    const std::int32_t state = ScriptInt(head->aspectState);
    text += platform::FormatWide(u",Asp %s, DS %i(%s)", AspectName(static_cast<std::uint32_t>(state)),
                                 ScriptInt(head->drawState), DrawStateName(*head));
    // Converts m/s to km/h, so 25 prints as 90. A negative limit means none and is left out, while
    // 0 is printed.
    if (head->speedLimit >= 0) text += platform::FormatWide(u", Limit %0.0f", static_cast<double>(head->speedLimit) * 3.6);
    text += u"\r\n";
  }
  return text;
}

SignalEditFields SignalEditFieldsOf(const SignalData& entry) {
  SignalEditFields fields;
  fields.name = entry.name;
  fields.entrance = (entry.flags & kSignalDataEntrance) != 0;
  if (entry.flags & kSignalDataDefaultOpen) {
    fields.mode = SignalDefaultMode::Open;
  } else if (entry.flags & kSignalDataDefaultAutomatic) {
    fields.mode = SignalDefaultMode::Automatic;
  }
  // A unit closed by default offers what it shows now.
  const std::uint32_t aspect = fields.mode != SignalDefaultMode::Closed ? entry.defaultAspect
                               : entry.unit                             ? entry.unit->aspect
                                                                        : entry.defaultAspect;
  // Codes 0 to 7 serve directly as list indices; 8, for instance, becomes -1, which
  // ApplySignalEdit would store as STOP.
  fields.aspect = aspect <= kAspectClear2 ? static_cast<std::int32_t>(aspect) : -1;
  return fields;
}

void ApplySignalEdit(SignalData& entry, const SignalEditFields& fields) {
  MarkRouteDataModified();
  entry.name = fields.name;
  // Clears the old choices first so that a former mode cannot linger beside the new one; other
  // flags are kept.
  entry.flags &= ~(kSignalDataEntrance | kSignalDataDefaultOpen | kSignalDataDefaultAutomatic);
  if (fields.entrance) entry.flags |= kSignalDataEntrance;
  if (fields.mode == SignalDefaultMode::Open) {
    entry.flags |= kSignalDataDefaultOpen;
  } else if (fields.mode == SignalDefaultMode::Automatic) {
    entry.flags |= kSignalDataDefaultAutomatic;
  }
  // The aspect list may show nothing (a unit showing FAILED): store STOP
  // rather than an index of -1.
  entry.defaultAspect = fields.aspect >= 0 && static_cast<std::uint32_t>(fields.aspect) <= kAspectClear2
                            ? static_cast<std::uint32_t>(fields.aspect)
                            : kAspectStop;
  // Must come last, as it reads the flags and default aspect written above. Without a unit the
  // entry is still stored, but nothing is switched.
  SetSignalStateFromFlags(&entry);
}
