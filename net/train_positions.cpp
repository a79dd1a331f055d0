// The server's train-position list.
#include "net/train_positions.h"

#include "dispatch/trains.h"

PosStack* trainPositions = nullptr;

PosStack* AddTrainPosition(PosStack*& list) {
  auto* entry = new PosStack;
  entry->next = list;
  list = entry;
  return entry;
}

PosStack* FindTrainPosition(std::uint32_t trainId, PosStack* list) {
  for (PosStack* entry = list; entry != nullptr; entry = entry->next) {
    if (entry->trainId == trainId) return entry;
  }
  return nullptr;
}

void RemoveTrainPosition(PosStack* entry, PosStack*& list) {
  if (entry == nullptr) return;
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
