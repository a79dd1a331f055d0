// The trains of the session: the train record with its cars, end positions
// and occupancy links, driving values, look-ahead fields and movement
// authority; the global trains list with its ids; the four ways a train is
// made (from a consist, a saved session, a received description, a split is
// in train_split_couple.h), its destruction and the small accessors.
// Everything here runs on the GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/train_cars.h"
#include "route/track/track_path.h"
#include "route/track/track_position.h"
#include "route/track/track_queries.h"

struct Player;  // a train's driver; the players live with the network

// Train types.
inline constexpr std::uint16_t kTrainStatic = 0;
inline constexpr std::uint16_t kTrainPlayer = 1;
inline constexpr std::uint16_t kTrainTraffic = 2;
inline constexpr std::uint16_t kTrainLoose = 3;

// Train states.
inline constexpr std::uint8_t kTrainCold = 0;
inline constexpr std::uint8_t kTrainPowered = 1;
inline constexpr std::uint8_t kTrainMoving = 2;

// Train flags.
inline constexpr std::uint32_t kTrainOnTrack = 1;
inline constexpr std::uint32_t kTrainStarted = 2;
inline constexpr std::uint32_t kTrainTailLeads = 4;
inline constexpr std::uint32_t kTrainAtEntranceSignal = 8;
inline constexpr std::uint32_t kTrainRowStale = 16;
inline constexpr std::uint32_t kTrainFrontAtLastCar = 32;  // console only, never sent
inline constexpr std::uint32_t kTrainCouplingAllowed = 64;
inline constexpr std::uint32_t kTrainAwaitingAck = 0x10000;
inline constexpr std::uint32_t kTrainRefused = 0x20000;

// Made with new; the list that holds it (or the caller, while it is
// unlisted) deletes it through TrainDestroy. The end links and the cars'
// links point into the record, so it never moves.
struct MultTrain : OccupancyOwner {
  std::uint32_t carCount = 0;     // cars in use: cars[0 .. carCount)
  std::uint32_t carCapacity = 0;  // slots of the car array (cars.size())
  TrackPosition tail;  // the rear face of the last car, facing the train's direction
  TrackPosition head;  // the front of car 0, facing the train's direction
  OccupancyLink tailLink;
  OccupancyLink headLink;
  std::unique_ptr<TrPath> path;  // the movement authority; none when null
  std::vector<std::unique_ptr<CargoRecord>> cargoRecords;  // derailed-car records, in list order
  std::uint32_t signalAspect = 0;   // of the signal ahead (SIGASP)
  float reserved = 0;               // -1 at creation; kept only by saved sessions
  float signalDistance = 0;         // to the signal ahead; -1 none found
  float postDistance = 0;           // to the next speed post ahead; -1 none
  float pathLength = 0;             // from the leading end to the end of the authority; -1 none
  float signalLimit = 0;            // signal speed limit in force, m/s; -1 none
  float postLimit = 0;              // post speed limit in force, m/s
  float signalSpeed = 0;            // allowed at the signal ahead; -1 none
  float nextPostLimit = 0;          // of the next speed post ahead; -1 none
  float looseStandingTime = 0;      // s
  float acceleration = 0;           // m/s², positive
  float deceleration = 0;           // m/s², positive
  float maxVelocity = 0;            // m/s
  float currentAcceleration = 0;    // m/s², signed in the train's frame
  std::array<float, 4> brakes{};    // brake pipe, main reservoir pipe, auxiliary reservoirs, brake cylinders
  float playerStandingTime = 0;     // s
  std::vector<std::unique_ptr<MultWagon>> cars;  // car 0 (at the head end) first; slots past carCount empty
  MultTrain** list = nullptr;       // the head of the trains list that holds it
  std::uint16_t type = kTrainStatic;
  std::uint16_t service = 0;
  std::uint8_t state = kTrainCold;
  std::uint32_t id = 0;
  std::uint32_t number = 0;
  std::uint32_t flags = 0;
  std::u16string name;   // empty: none
  std::u16string notes;  // empty: none
  Player* driver = nullptr;  // a PLAYER train's only
  float speed = 0;           // m/s, positive when the head leads
  MultTrain* next = nullptr;

  MultTrain();
  ~MultTrain();
  MultTrain(const MultTrain&) = delete;
  MultTrain& operator=(const MultTrain&) = delete;
};

// The session's trains list.
extern MultTrain* trainList;

// Who asked for a train to go: a removal received from a peer is not
// announced back.
enum class TrainRemoval { Local, Received };

// Made from a consist (a path when its second character is ':', else the
// name under TRAINS\CONSISTS with ".con"); record is fresh from new. Listed
// and announced on success; with no consist name, when the consist can't be
// loaded or names no car, it comes back unlisted with 0 cars (nothing of its
// cars kept) for the caller to destroy.
MultTrain* TrainCreateFromConsist(MultTrain* record, const std::u16string& consist, std::uint16_t type,
                                  std::uint16_t service, std::uint8_t state, std::uint32_t number,
                                  const std::u16string& name, MultTrain** list);

// A new train as the train dialog adds it: made from the consist into the
// trains list; when that gives no cars, "Failed to load train" (caption
// "Error") follows the consist's own message and the train is destroyed (null).
MultTrain* AddTrainFromConsist(const std::u16string& consist, std::uint16_t type, std::uint16_t service,
                               std::uint8_t state, std::uint32_t number, const std::u16string& name);

// A train's description as a peer sends it, read by the network layer.
struct CarDescription {
  std::uint16_t kind = kCarWagon;
  std::u16string vehiclePath;
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  float mass = 0, width = 0, length = 0, height = 0;
};
struct TrainDescription {
  std::uint32_t id = 0;
  std::uint16_t type = kTrainStatic;
  std::uint16_t service = 0;
  float maxVelocity = 0;
  std::uint8_t state = kTrainCold;
  bool carsWellFormed = true;  // false: a nested record of another type stood where a car belongs
  std::uint32_t carCapacity = 0;
  std::vector<CarDescription> cars;
  float acceleration = 0, deceleration = 0;
};
// Listed with the sender's id; unlisted with 0 cars when its cars are not
// well formed or its capacity is 0.
MultTrain* TrainCreateFromMessage(MultTrain* record, const TrainDescription& description, MultTrain** list);

// A train record of a saved session, read by the saved-session reader; the
// fields that a version lacks are ignored by the version rules.
struct SavedTrain {
  std::uint16_t type = kTrainStatic;
  std::uint16_t service = 0;
  std::uint32_t id = 0;
  std::uint32_t number = 0;
  std::uint32_t flags = 0;
  std::u16string name, notes;
  float speed = 0;
  Player* driver = nullptr;  // the player with the saved id, none for 0
  std::uint32_t carCount = 0, carCapacity = 0;
  float signalLimit = 0, postLimit = 0, looseStandingTime = 0;
  float acceleration = 0, deceleration = 0, maxVelocity = 0;
  std::array<float, 4> brakes{};
  float reserved = 0, pathLength = 0;      // from version 101
  std::uint8_t state = kTrainCold;          // from version 107
  float playerStandingTime = 0;             // from version 107
  std::int32_t tailNodeIndex = -1;          // the node's id - 1; -1 none
  float tailNodeOffset = 0;
  std::uint8_t tailDirection = 0;
  bool carsWellFormed = true;  // false: a car record was of another type or empty
  std::vector<std::unique_ptr<MultWagon>> cars;  // car 0 first, with the saved fields
};
inline constexpr std::uint32_t kSaveVersionPathLength = 101;
inline constexpr std::uint32_t kSaveVersionCarHeight = 102;
inline constexpr std::uint32_t kSaveVersionState = 107;
// Listed with a row of the trains window, laid where it stood, put back on
// the track when it was on it and, back on it, given its movement authority
// again (a train left without one has path length -1); with broken cars it
// comes back with 0 cars and unlisted.
MultTrain* TrainLoadFromSave(MultTrain* record, SavedTrain& saved, std::uint32_t version, MultTrain** list);

// Announces the removal (when the train was listed with an id, unless the
// removal was received), releases its movement authority without sending,
// unlinks and frees its cars, leaves its list and the trains window, and
// clears every selection of the console naming it; deletes the record when
// asked.
void TrainDestroy(MultTrain* train, bool deleteRecord, TrainRemoval removal = TrainRemoval::Local);
// Destroys every train of the list and leaves it empty (the session's close).
void FreeTrainList(MultTrain** list);

// The limits and fields that a new train starts with, whatever made it: no
// signal limit, the route's speed limit, nothing ahead, no path.
void SetFreshLimits(MultTrain& train);

// 0 without a list; else the smallest id >= 1 that no train of the list has.
std::uint32_t TrainAllocateId(const MultTrain* train);
void TrainListAppend(MultTrain* train);
void TrainListRemove(MultTrain* train);
bool TrainIsListed(const MultTrain* train);
MultTrain* FindTrainById(std::uint32_t id, MultTrain* list);

MultWagon* TrainGetCar(const MultTrain& train, std::uint32_t index);
double TrainGetCarOffset(const MultTrain& train, std::uint32_t index);  // -1 past the cars
// A copy of the car's position; all zero past the cars.
void TrainGetCarTraveller(TrackPosition& out, const MultTrain& train, std::uint32_t index);
// Car 0's offset + half its length: the train's length everywhere.
float TrainGetHeadOffset(const MultTrain& train);
float TrainGetMass(const MultTrain& train);  // kg
// Reads every car's vehicle file in order; false at the first empty car or failure.
bool TrainLoadVehicles(MultTrain& train);
void TrainSetState(MultTrain& train, std::uint8_t state);
void TrainSetType(MultTrain& train, std::uint16_t type);
// Keeps a copy of the text when it isn't empty, else none.
void TrainSetNotes(MultTrain& train, const std::u16string& text);

// The car array: a car appended (growing it when full), and the array emptied.
MultWagon* TrainAppendCar(MultTrain& train, std::unique_ptr<MultWagon> car);
void TrainFreeCars(MultTrain& train);

// A derailed-car record read from a driver's report for the car at carIndex:
// it overwrites the car's record, or joins the list; ignored for an index
// past the cars.
void TrainAddCargoRecord(MultTrain& train, std::uint32_t carIndex, const CargoRecord& read);
CargoRecord* TrainFindCargoRecord(const MultTrain& train, const MultWagon* car);
void AppendCargoRecord(MultTrain& train, std::unique_ptr<CargoRecord> record);
std::unique_ptr<CargoRecord> UnlinkCargoRecord(MultTrain& train, const CargoRecord* record);
void FreeCargoRecords(MultTrain& train);

// Takes an occupancy link out of its node's list; its position keeps its values.
void UnlinkOccupancy(OccupancyLink& link);
// Relinks a link whose position has left the node that lists it.
void RelinkWhenMoved(OccupancyLink& link);

// What the track model and the signals ask of the trains: each train's car
// count behind "block_state" and whether a train holds a junction. The
// session installs them when a route opens.
void InstallTrainQueries();
