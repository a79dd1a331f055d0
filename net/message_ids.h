// The register of the multiplayer protocol: every message and record type in
// one enum. Only the low 16 bits travel. Ids are never renumbered; a retired
// id keeps its entry. Some ids have several layouts (0x4600 in four uses,
// 0x4616, 0x460E and 0x460F standalone or nested in 0x4607, 0x462D in three
// forms, the saved session's forms of 0x450A, 0x4607, 0x460B, 0x460C, 0x461C,
// 0x4634): each layout has a reader named for its use, and none is chosen by
// the id alone.
#pragma once

#include <cstdint>

enum MessageId : std::uint32_t {
  MsgLoginDispatcher = 0x4500,       // D to S, first message: protocol version and nickname
  MsgServerTitle = 0x4501,           // local (D): the server's title from the login reply
  MsgRouteInfo = 0x4502,             // local (D): the route block from the login reply
  MsgStartupBegin = 0x4503,          // local (D): the server begins the startup data
  MsgTrainOpsAllowed = 0x4504,       // S to one dispatcher: whether he may operate trains
  MsgTrainRunState = 0x4505,         // both ways: a train's started flag
  MsgTrainDirection = 0x4506,        // both ways: a train's tail-leads flag
  MsgNewTrainAck = 0x4507,           // S to the requester: a new train accepted or refused
  MsgTrainSpeedParams = 0x4508,      // both ways: speed, maximum velocity, acceleration, deceleration
  MsgTrainCouplingAllowed = 0x4509,  // both ways: a train's coupling-allowed flag
  MsgTrainEvent = 0x450A,            // S to dispatchers: a train event (also its saved-session record)
  MsgRouteSetting = 0x450B,          // both ways: a route setting (also its saved-session record)
  MsgRouteSettingResult = 0x450C,    // S to the requester: a route setting accepted or refused
  MsgRouteSettingDelete = 0x450D,    // both ways: a route setting removed
  MsgRouteSettingState = 0x450E,     // both ways: a route setting's state, path, priority and distance

  MsgSession = 0x4600,               // driver login; the unframed login reply; startup begin; saved-session file header
  MsgTrainDriverChange = 0x4601,     // S to a driver: he gets or loses a train
  MsgTrainRemoved = 0x4602,          // both ways: a train deleted or taken off the track
  MsgTrainPosition = 0x4603,         // both ways: a train's tail end, speed and car offsets
  MsgCarPosition = 0x4604,           // nested in 0x4603: one car's offset, speed and acceleration
  MsgTrainProperties = 0x4605,       // both ways: a train's type, service, number and state
  MsgTrainPlaced = 0x4606,           // both ways: a train put on the track
  MsgTrainDescription = 0x4607,      // both ways: a train with its cars (also its saved-session record)
  MsgStartupEnd = 0x4608,            // S to a player: end of the startup data; a player to S: request for it
  MsgJunctionStates = 0x4609,        // S to a player: every junction's state, nested 0x460A records
  MsgJunctionState = 0x460A,         // both ways: one junction's branch and lock (also nested in 0x4609)
  MsgSignalHeads = 0x460B,           // S to a player: every signal head's state, nested 0x460C records
  MsgSignalHeadState = 0x460C,       // S to all: one signal head's state (also nested in 0x460B)
  MsgGameClock = 0x460D,             // S to players: the game clock
  MsgTrainSplit = 0x460E,            // both ways: a train cut in two (also the car list of 0x4607)
  MsgTrainCouple = 0x460F,           // both ways: two trains coupled (also a car record of 0x4607)
  MsgTrainIdChange = 0x4610,         // S to one player: a train's id replaced
  MsgChat = 0x4611,                  // S to players: a chat text
  MsgServerDown = 0x4612,            // local (D): the server closed the connection
  MsgTrainBrakes = 0x4613,           // both ways: a train's four brake values
  RecPlayer = 0x4614,                // saved session only: a player
  RecRouteName = 0x4615,             // saved session only: the route's .trk path
  MsgPause = 0x4616,                 // S to players: paused or running
  RecSignalUnit = 0x4616,            // saved session only: a signal unit with its heads (same id as MsgPause)
  MsgRelayed4617 = 0x4617,           // drv to S to nearby players: opaque, train id first
  MsgSignalUnitState = 0x4618,       // both ways: a signal unit's aspect, control mode and manual flag
  MsgTrainPathState = 0x4619,        // both ways: a train's path length left and tail-leads flag
  MsgTrainTexts = 0x461A,            // both ways: a train's name and notes
  MsgRelayed461B = 0x461B,           // drv to S to all others: opaque
  MsgCarFreightAnim = 0x461C,        // both ways: a car's freight animation
  MsgRelayed461D = 0x461D,           // drv to S to all others: opaque
  MsgTrainControl = 0x461E,          // S to a helper: he may control a train, or no more
  MsgPlayerLink = 0x461F,            // S to players: helper links; drv to S: sub-code 4 request
  MsgToTrainDriver = 0x4623,         // a player to S: forwarded whole to a train's driver
  MsgPlayerPosition = 0x462D,        // drv to S: his reported positions; S to players: another player's
  MsgOwnPosition = 0x462E,           // S to the player it describes: his own position
  MsgWeatherArea = 0x4634,           // S to players: a weather area (also its saved-session record)
  MsgWeatherAreaMove = 0x4635,       // S to all: a weather area's new position
  MsgTrainCargo = 0x4636,            // drv to S; S to players: derailed cars and their cargo records
  RecCargo = 0x4638,                 // nested in 0x4636: one car's cargo record
  MsgRelayed4639 = 0x4639,           // drv to S to nearby players: opaque, train id first
  MsgRelayed463A = 0x463A,           // drv to S to nearby players: opaque, train id first
  MsgRelayed463C = 0x463C,           // drv to S to nearby players: opaque, train id first
  MsgRelayed463D = 0x463D,           // drv to S to nearby players: opaque, train id first

  MsgLoginRefusedName = 0x4701,      // S to a connecting player, bare 2 bytes: nickname empty, too long or taken
  MsgLoginRefusedClosed = 0x4702,    // S to a connecting player, bare 2 bytes: admission queue closed
  MsgStartupRefused = 0x4703,        // S to a player, header only: startup data already sent
  MsgLoginRefusedKind = 0x4704,      // S to a connecting player, bare 2 bytes: first message of no login type
  MsgLoginRefusedProtocol = 0x4705,  // S to a connecting player, bare 2 bytes: protocol version not 100
  MsgDropped = 0x47FF,               // never travels: a refused message retyped so that nobody handles it
};

// Types that drivers' programs exchange through the server, which relays
// them unchanged and reads nothing of them but a train id.
inline constexpr bool IsOpaqueRelayed(std::uint32_t type) {
  switch (type & 0xFFFF) {
    case MsgRelayed4617: case MsgRelayed461B: case MsgRelayed461D: case MsgRelayed4639:
    case MsgRelayed463A: case MsgRelayed463C: case MsgRelayed463D:
      return true;
    default:
      return false;
  }
}

// The relayed types that go only to players near a train: the train's id is
// their first body u32.
inline constexpr bool IsRelayedNearTrain(std::uint32_t type) {
  return IsOpaqueRelayed(type) && (type & 0xFFFF) != MsgRelayed461B && (type & 0xFFFF) != MsgRelayed461D;
}

// The login refusals travel as their bare u16 type and nothing else.
// MsgStartupRefused is not one of them: it is a framed header (6 bytes), and
// a reader takes its length before the next message.
inline constexpr bool IsBareRefusal(std::uint32_t type) {
  switch (type & 0xFFFF) {
    case MsgLoginRefusedName: case MsgLoginRefusedClosed: case MsgLoginRefusedKind: case MsgLoginRefusedProtocol:
      return true;
    default:
      return false;
  }
}

// The protocol version of the login messages and the login reply.
inline constexpr std::uint16_t kProtocolVersion = 100;
