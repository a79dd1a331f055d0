// What the trains ask of the network layer above them: the train messages,
// each method named after the builder (or the message) it stands for. The
// session installs the network's link when a route opens; without one nothing
// is sent, as when no server runs. Every method that the builders say wakes
// the network thread does so itself.
#pragma once

#include <cstdint>

struct MultTrain;
struct TrainEvent;

class TrainNetLink {
 public:
  virtual ~TrainNetLink() = default;

  // 0x4607 (and its freight animations) for socket, else all but except, else all.
  virtual void SendTrainDescription(const MultTrain& train, std::uint32_t socket, std::uint32_t except) {}
  // 0x4602 to all: deleted 1, or 0 when taken off the track.
  virtual void SendTrainRemoved(const MultTrain& train, std::uint8_t deleted) {}
  // The position to all, then 0x4606 for socket (all when 0).
  virtual void SendTrainPlaced(const MultTrain& train, std::uint32_t socket) {}
  // 0x4603 for socket, else all but except, else all.
  virtual void SendTrainPosition(const MultTrain& train, std::uint32_t socket, std::uint32_t except) {}
  // 0x4619 for socket, else all.
  virtual void SendTrainPathState(const MultTrain& train, std::uint32_t socket) {}
  // 0x4505 to the dispatchers.
  virtual void SendTrainRunStop(std::uint32_t trainId, std::uint8_t started) {}
  // 0x4605 to all.
  virtual void SendTrainProperties(const MultTrain& train) {}
  // 0x450A, server only: to socket, or to the dispatchers when 0.
  virtual void SendEvent(const TrainEvent& event, std::uint32_t socket) {}
  // While the server runs, under the player semaphore: the train's entry in
  // the server's train-position list (made when it has none) takes the head
  // end's world point and the driver; the radius addressing reads it.
  virtual void UpdateTrainPosition(const MultTrain& train) {}

  // The server's split and coupling messages.
  // 0x4610 to one player's socket.
  virtual void SendTrainIdChange(std::uint32_t oldId, std::uint32_t newId, std::uint32_t socket) {}
  // 0x460E to every ready player but except (all when 0).
  virtual void SendTrainSplit(std::uint32_t trainId, std::uint32_t carIndex, std::uint32_t newId,
                              std::uint8_t takeFront, std::uint32_t except) {}
  // 0x460F to every ready player but except (all when 0).
  virtual void SendTrainCouple(std::uint32_t keptId, std::uint32_t absorbedId, std::uint8_t atHead,
                               std::uint8_t absorbedHeadTouches, std::uint32_t except) {}
  // Under the player semaphore: when the train's driver is ready and has a
  // socket, 0x4601 tells him that he loses the train (SendTrainDriverChange
  // with no new driver); returns his socket, 0 when he was not told.
  virtual std::uint32_t SendTrainDriverChangeLost(const MultTrain& train) { return 0; }
};

TrainNetLink& TrainNet();
// nullptr restores the link that sends nothing.
void SetTrainNetLink(TrainNetLink* link);
