// PosStack: the server's list of the trains' head positions, one entry per
// train while the server runs, which the radius addressing reads to find who
// is near a train. The simulation fills it on the GUI thread and the server
// thread reads it; both hold the player semaphore while they do.
#pragma once

#include <cstdint>

#include "route/msts/world_position.h"

struct Player;
struct MultTrain;

struct PosStack {
  WorldPosition position;  // the train's head end
  std::uint32_t trainId = 0;
  Player* driver = nullptr;
  PosStack* next = nullptr;
};

// The list, entries pushed at the head; guarded by playerSemaphore. Its
// entries are freed only by RemoveTrainPosition and FreeTrainPositions, and
// keep their train id once given (an index by id is kept beside the list).
extern PosStack* trainPositions;

// Pushes a zeroed entry at the head and returns it.
PosStack* AddTrainPosition(PosStack*& list);
// The first entry of the train id, or null.
PosStack* FindTrainPosition(std::uint32_t trainId, PosStack* list);
// Unlinks the entry and frees it; an entry not in the list is only freed.
void RemoveTrainPosition(PosStack* entry, PosStack*& list);
void FreeTrainPositions(PosStack*& list);

// The simulation's feed, the caller holding the player semaphore: the train's
// entry (made when it has none) takes its head end's world point and driver.
void UpdateTrainPositionEntry(const MultTrain& train, PosStack*& list);
