// The console's signal commands that need a window: the signal edit dialog
// for a unit's defaults and the head information box.
#pragma once

class QWidget;
struct SignalUnit;

// Shows fSigEdit modally for the unit's entry, centred on the active window;
// on OK the entry takes the edited values and the unit its new default state.
// Nothing happens without a unit or an entry.
void EditSignalUnitProperties(SignalUnit* unit);

// The unit's heads with their types, aspects, draw states and limits, in a
// box captioned "Signal head info" owned by owner. Nothing without a unit.
void ShowSignalHeadInfo(QWidget* owner, const SignalUnit* unit);
