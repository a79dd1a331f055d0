// The server's train-position list, with an index by train id beside it:
// every tick looks up every train, which a walk of the list would make
// quadratic in the number of trains.
#include "net/train_positions.h"

#include <unordered_map>

#include "dispatch/trains.h"

PosStack* trainPositions = nullptr;

namespace {

// Entries of trainPositions by train id; a cache that FindTrainPosition
// fills and checks, and that the removals keep free of freed entries.
std::unordered_map<std::uint32_t, PosStack*> positionIndex;

void Forget(const PosStack* entry) {
  const auto it = positionIndex.find(entry->trainId);
  if (it != positionIndex.end() && it->second == entry) positionIndex.erase(it);
}

}  // namespace

PosStack* AddTrainPosition(PosStack*& list) {
  auto* entry = new PosStack;
  entry->next = list;
  list = entry;
  return entry;
}

PosStack* FindTrainPosition(std::uint32_t trainId, PosStack* list) {
  const bool indexed = list != nullptr && list == trainPositions;
  if (indexed) {
    const auto it = positionIndex.find(trainId);
    if (it != positionIndex.end() && it->second->trainId == trainId) return it->second;
  }
  for (PosStack* entry = list; entry != nullptr; entry = entry->next) {
    if (entry->trainId != trainId) continue;
    if (indexed) positionIndex[trainId] = entry;
    return entry;
  }
  return nullptr;
}

void RemoveTrainPosition(PosStack* entry, PosStack*& list) {
  if (entry == nullptr) return;
  Forget(entry);
  for (PosStack** slot = &list; *slot != nullptr; slot = &(*slot)->next) {
    if (*slot == entry) {
      *slot = entry->next;
      break;
    }
  }
  delete entry;
}

void FreeTrainPositions(PosStack*& list) {
  while (PosStack* entry = list) {
    Forget(entry);
    list = entry->next;
    delete entry;
  }
}

void UpdateTrainPositionEntry(const MultTrain& train, PosStack*& list) {
  PosStack* entry = FindTrainPosition(train.id, list);
  if (entry == nullptr) {
    entry = AddTrainPosition(list);
    entry->trainId = train.id;
  }
  entry->position = train.head.position;
  entry->driver = train.driver;
}
