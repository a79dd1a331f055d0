// The train messages: a train's description with its cars, its position
// with its cars' offsets, its properties, flags, speeds, brakes, texts, path
// state, freight animations and derailed cars, its splitting and coupling,
// the driver and helper assignments, and the trains' link to the builders.
//
//   0x4505, 0x4506, 0x4509  u32 train id; u8 started / tail leads / coupling
//           allowed.                                                          11 bytes
//   0x4507  u32 1; u32 the requester's train id; u32 ok; f32 the server's id
//           (0 refused); u32 0.                                               26 bytes
//   0x4508  u32 train id; f32 speed; f32 maximum velocity; f32 acceleration;
//           f32 deceleration.                                                 26 bytes
//   0x4601, 0x461E  u32 train id; u8 gets / granted; u32 number; u16 service;
//           u16 type.                                                         19 bytes
//   0x4602  u32 train id; u8 deleted.                                         11 bytes
//   0x4603  u32 train id; f32 speed; f32 current acceleration; u32 tail node
//           id (1-based, 0 none); f32 tail offset along the node; u8 tail
//           direction; u32 car count; one nested 0x4604 per car, car 0 first. 31 + 22 per car
//   0x4604  f64 centre offset from the tail end; f32 speed; f32 acceleration. 22 bytes
//           saved form, nested in the saved 0x4607: u16 kind; Str32 vehicle
//           path; u32 car id; u32 flags; f32 width, length, height; ten f32
//           friction values; f32 mass; f32 first and second coupler length;
//           u8 first and second coupler rigid; f64 centre offset from the
//           tail end; f32 speed; f32 acceleration.                            104 + 2n bytes
//           No height before version 102.
//   0x4605  u32 train id; u16 type; u16 service; u32 number; u8 state.        19 bytes
//   0x4606  u32 train id.                                                     10 bytes
//   0x4607  u32 train id; u16 type; u16 service; f32 maximum velocity; u8
//           state; a nested car list; f32 acceleration; f32 deceleration.
//           car list (nested 0x460E): u32 car count; one nested car record
//           (0x460F) per car: u16 kind; Str32 vehicle path; u32 car id; u32
//           flags; f32 mass; f32 width; f32 length; f32 height.               38 + 2n per car
//           saved form: u16 type; u16 service; u32 id; u32 number; u32 flags;
//           Str32Opt name; Str32Opt notes; f32 speed; u32 driver's player id
//           (0 none); u32 car count; u32 car capacity; f32 signal limit; f32
//           post limit; f32 LOOSE standing time; f32 acceleration; f32
//           deceleration; f32 maximum velocity; the four brake values; f32
//           reserved value; f32 path length; u8 state; f32 PLAYER standing
//           time; i32 tail node index (-1 none); f32 tail offset along the
//           node; u8 tail direction; one nested saved 0x4604 per car.      108, + 2n + 2 per text
//           Older versions: no reserved value and path length before 101,
//           no state and PLAYER standing time before 107.
//   0x460E  standalone: u32 train id; u32 car index; u32 new train id; u8
//           take front.                                                       19 bytes
//   0x460F  standalone: u32 train A (stays); u32 train B (ends); u8 at head;
//           u8 B's head end touches.                                          16 bytes
//   0x4610  u32 old train id; u32 new train id.                               14 bytes
//   0x4613  u32 train id; the four brake values in record order.             26 bytes
//   0x4619  u32 train id; f32 path length left (-1 none); u8 tail leads.      15 bytes
//   0x461A  u32 train id; Str32Opt name; Str32Opt notes.                      18 bytes without texts
//   0x461C  u32 train id; u32 car index; Str16Opt shape path; f32 x, y, z;
//           f32 mass; f32 volume; u16 cargo type; u16 unit kind; u16
//           container id; u32 cargo id; u8 delete; f32 car mass; u8 1; u8
//           path kind; u8 remove.                              54 bytes, + 2n + 2 for a path
//           saved form: u32 train id; u32 car index; Str16Opt shape path; f32
//           x, y, z; f32 mass; f32 volume; u16 cargo type; u16 unit kind; u16
//           container id; u32 cargo id; f32 car mass; u8 path kind; u8 remove.
//                                                                  52 bytes, + 2n + 2 for a path
//           No path kind and remove flag before version 106.
//   0x4636  u32 train id; u32 car count; u8 derailed per car; then a nested
//           0x4638 for each derailed car that has a cargo record.
//           saved form, one derailed car's record: u32 train id; one nested
//           0x4638 (its type not checked).                                    80 bytes
//   0x4638  u32 car index; 12, 16 and 12 opaque bytes; u32 a, b, c, d; u32 b
//           again.                                                            70 bytes
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dispatch/train_cars.h"
#include "dispatch/trains.h"

struct Player;
class TrainNetLink;
class WireWriter;
class WireReader;

// ---- writers: each writes one framed record at the writer's position ----

// 0x4505, 0x4506 or 0x4509.
void WriteTrainFlag(WireWriter& writer, std::uint16_t type, std::uint32_t trainId, std::uint8_t value);
void WriteNewTrainAck(WireWriter& writer, std::uint32_t requestedId, bool ok, std::uint32_t newId);
void WriteTrainSpeedParams(WireWriter& writer, const MultTrain& train);
// 0x4601 or 0x461E.
void WriteTrainAssignment(WireWriter& writer, std::uint16_t type, const MultTrain& train, std::uint8_t value);
void WriteTrainRemoved(WireWriter& writer, const MultTrain& train, std::uint8_t deleted);
void WriteTrainPosition(WireWriter& writer, const MultTrain& train);
void WriteTrainProperties(WireWriter& writer, const MultTrain& train);
void WriteTrainPlaced(WireWriter& writer, const MultTrain& train);
void WriteTrainDescription(WireWriter& writer, const MultTrain& train);
void WriteTrainSplit(WireWriter& writer, std::uint32_t trainId, std::uint32_t carIndex, std::uint32_t newId,
                     std::uint8_t takeFront);
void WriteTrainCouple(WireWriter& writer, std::uint32_t keptId, std::uint32_t absorbedId, std::uint8_t atHead,
                      std::uint8_t absorbedHeadTouches);
void WriteTrainIdChange(WireWriter& writer, std::uint32_t oldId, std::uint32_t newId);
void WriteTrainBrakes(WireWriter& writer, const MultTrain& train);
void WriteTrainPathState(WireWriter& writer, const MultTrain& train);
void WriteTrainTexts(WireWriter& writer, const MultTrain& train);
void WriteCarFreightAnim(WireWriter& writer, const MultFreightAnim& animation, std::uint32_t trainId,
                         std::uint32_t carIndex, float carMass);
void WriteTrainCargo(WireWriter& writer, const MultTrain& train);
void WriteCargoRecord(WireWriter& writer, const CargoRecord& record, std::uint32_t carIndex);

// ---- builders (nothing without a running server or a connected client;
// "server" ones nothing on a client) ----

// Server; wakes. To the train's current driver, when he has a socket: gets
// 0; then to the new driver when given and connected: gets 1, and he may
// then request the startup data.
void SendTrainDriverChange(const MultTrain& train, Player* newDriver);
// Server, socket non-zero; wakes.
void SendTrainControl(const MultTrain& train, std::uint32_t socket, bool granted);
// To all; no wake.
void SendTrainRemoved(const MultTrain& train, std::uint8_t deleted);
// To socket when non-zero, else all but except when non-zero, else all; wakes.
void SendTrainPosition(const MultTrain& train, std::uint32_t socket, std::uint32_t except);
// To all; no wake.
void SendTrainProperties(const MultTrain& train);
// The position to all, then 0x4606 to socket (all when 0); only the position wakes.
void SendTrainPlaced(const MultTrain& train, std::uint32_t socket);
// 0x4607 as SendTrainPosition addresses, without waking, then the train's freight animations.
void SendTrainDescription(const MultTrain& train, std::uint32_t socket, std::uint32_t except);
// Every freight animation of every car, car order, list order; wakes the server thread.
void SendTrainFreightAnims(const MultTrain& train, std::uint32_t socket, std::uint32_t except);
void SendCarFreightAnim(const MultFreightAnim& animation, std::uint32_t trainId, std::uint32_t carIndex,
                        float carMass, std::uint32_t socket, std::uint32_t except);
// Server; to socket, or all when 0; wakes.
void SendTrainCargo(const MultTrain& train, std::uint32_t socket);
// Stores a, c, b, d as the first to fourth brake value, then SendTrainBrakes(train, 0).
void SetTrainBrakes(MultTrain& train, float a, float b, float c, float d);
// To all but except (all when 0); wakes.
void SendTrainBrakes(const MultTrain& train, std::uint32_t except);
void SendTrainSpeedParams(const MultTrain& train, std::uint32_t except);
// To socket, or all when 0; wakes.
void SendTrainPathState(const MultTrain& train, std::uint32_t socket);
// As SendTrainPosition addresses; wakes the server thread.
void SendTrainTexts(const MultTrain& train, std::uint32_t socket, std::uint32_t except);
// To the dispatchers; no wake.
void SendTrainRunStop(std::uint32_t trainId, std::uint8_t started);
void SendTrainDirection(std::uint32_t trainId, std::uint8_t tailLeads);
void SendTrainCouplingAllowed(std::uint32_t trainId, std::uint8_t allowed);
// To socket, or all when 0; no wake.
void SendNewTrainAck(std::uint32_t socket, std::uint32_t requestedId, bool ok, std::uint32_t newId);
// Server; wake.
void SendTrainIdChange(std::uint32_t oldId, std::uint32_t newId, std::uint32_t socket);
void SendTrainSplit(std::uint32_t trainId, std::uint32_t carIndex, std::uint32_t newId, std::uint8_t takeFront,
                    std::uint32_t except);
void SendTrainCouple(std::uint32_t keptId, std::uint32_t absorbedId, std::uint8_t atHead,
                     std::uint8_t absorbedHeadTouches, std::uint32_t except);

// ---- readers ----

// 0x4505, 0x4506, 0x4509, 0x4602.
struct TrainFlagMsg {
  std::uint32_t trainId = 0;
  std::uint8_t value = 0;
};
bool ReadTrainFlag(WireReader& body, TrainFlagMsg& message);

struct NewTrainAckMsg {
  std::uint32_t first = 0;  // 1
  std::uint32_t requestedId = 0;
  std::uint32_t ok = 0;
  float newId = 0;  // from 0 to below 2^32: it converts to a u32
  std::uint32_t last = 0;
};
bool ReadNewTrainAck(WireReader& body, NewTrainAckMsg& message);

struct TrainSpeedParamsMsg {
  std::uint32_t trainId = 0;
  float speed = 0, maxVelocity = 0, acceleration = 0, deceleration = 0;
};
bool ReadTrainSpeedParams(WireReader& body, TrainSpeedParamsMsg& message);

// 0x4601 and 0x461E.
struct TrainAssignmentMsg {
  std::uint32_t trainId = 0;
  std::uint8_t value = 0;
  std::uint32_t number = 0;
  std::uint16_t service = 0;
  std::uint16_t type = 0;
};
bool ReadTrainAssignment(WireReader& body, TrainAssignmentMsg& message);

struct CarPositionMsg {
  double offset = 0;
  float speed = 0, acceleration = 0;
};
struct TrainPositionMsg {
  std::uint32_t trainId = 0;
  float speed = 0, currentAcceleration = 0;
  std::uint32_t tailNodeId = 0;
  float tailOffset = 0;
  std::uint8_t tailDirection = 0;
  std::uint32_t carCount = 0;         // as the sender counts them
  std::vector<CarPositionMsg> cars;   // the car records up to the first of another type
};
bool ReadTrainPosition(WireReader& body, TrainPositionMsg& message);

struct TrainPropertiesMsg {
  std::uint32_t trainId = 0;
  std::uint16_t type = 0, service = 0;
  std::uint32_t number = 0;
  std::uint8_t state = 0;
};
bool ReadTrainProperties(WireReader& body, TrainPropertiesMsg& message);

// 0x4606: a train id alone.
bool ReadTrainPlaced(WireReader& body, std::uint32_t& trainId);

// A nested record of another type where the car list or a car belongs gives
// carsWellFormed false (the train then has no cars); the read goes on.
bool ReadTrainDescription(WireReader& body, TrainDescription& description);

struct TrainSplitMsg {
  std::uint32_t trainId = 0, carIndex = 0, newId = 0;
  std::uint8_t takeFront = 0;
};
bool ReadTrainSplit(WireReader& body, TrainSplitMsg& message);

struct TrainCoupleMsg {
  std::uint32_t keptId = 0, absorbedId = 0;
  std::uint8_t atHead = 0, absorbedHeadTouches = 0;
};
bool ReadTrainCouple(WireReader& body, TrainCoupleMsg& message);

bool ReadTrainIdChange(WireReader& body, std::uint32_t& oldId, std::uint32_t& newId);

struct TrainBrakesMsg {
  std::uint32_t trainId = 0;
  std::array<float, 4> brakes{};
};
bool ReadTrainBrakes(WireReader& body, TrainBrakesMsg& message);

struct TrainPathStateMsg {
  std::uint32_t trainId = 0;
  float pathLength = 0;
  std::uint8_t tailLeads = 0;
};
bool ReadTrainPathState(WireReader& body, TrainPathStateMsg& message);

struct TrainTextsMsg {
  std::uint32_t trainId = 0;
  std::u16string name, notes;
};
bool ReadTrainTexts(WireReader& body, TrainTextsMsg& message);

struct CarFreightAnimMsg {
  std::uint32_t trainId = 0;
  std::uint32_t carIndex = 0;
  MultFreightAnim animation;
  std::uint8_t deleted = 0;
  float carMass = 0;
};
bool ReadCarFreightAnim(WireReader& body, CarFreightAnimMsg& message);

struct CargoRecordMsg {
  std::uint32_t carIndex = 0;
  CargoRecord record;  // its car is left for the train to set
};
bool ReadCargoRecord(WireReader& body, CargoRecordMsg& message);

struct TrainCargoMsg {
  std::uint32_t trainId = 0;
  std::vector<std::uint8_t> derailed;  // one per car, car 0 first
  std::vector<CargoRecordMsg> cargo;
};
bool ReadTrainCargo(WireReader& body, TrainCargoMsg& message);

// ---- the saved session's forms ----

inline constexpr std::uint32_t kSaveVersionFreightPathKind = 106;

void WriteSavedTrainDescription(WireWriter& writer, const MultTrain& train);
void WriteSavedCarPosition(WireWriter& writer, const MultWagon& car);
void WriteSavedCarFreightAnim(WireWriter& writer, const MultFreightAnim& animation, std::uint32_t trainId,
                              std::uint32_t carIndex, float carMass);
void WriteSavedTrainCargo(WireWriter& writer, std::uint32_t trainId, const CargoRecord& record,
                          std::uint32_t carIndex);

struct SavedTrainMsg {
  SavedTrain train;           // its driver left for the caller to find
  std::uint32_t driverId = 0;
};
// The fields that the version holds. Car records that are not all there,
// one of another type, or a capacity that the record could not have held,
// leave train.carsWellFormed false with no cars; false only when the
// train's own fields are cut short or not finite.
bool ReadSavedTrainDescription(WireReader& body, std::uint32_t version, SavedTrainMsg& message);
bool ReadSavedCarFreightAnim(WireReader& body, std::uint32_t version, CarFreightAnimMsg& message);
bool ReadSavedTrainCargo(WireReader& body, std::uint32_t& trainId, CargoRecordMsg& cargo);

// The trains' link to these builders; the session installs it when a route opens.
TrainNetLink& NetworkTrainLink();
