// Fuzz target of the network message readers: the input is what a peer
// sends, frames one after the other, each split as [u16 type][u32 length
// including the header][body]; the body goes to every reader of the
// catalogue that can take a message of that type, in each of the type's
// layouts (the saved session's forms among them, in each version that reads
// differently), and to the server's permission gate as three players would
// send it; a login's body also to the server's login checks. An input that
// starts with 0x4600 is also read as the unframed login reply and as a saved
// session's header. The sample route with its route data and one train is
// loaded, so that a route setting can name a route, a path and a train that
// exist.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dispatch/route_settings.h"
#include "dispatch/train_events.h"
#include "dispatch/trains.h"
#include "dispatch/weather_areas.h"
#include "fuzz/fuzz_support.h"
#include "net/event_messages.h"
#include "net/message_ids.h"
#include "net/message_read.h"
#include "net/net_package.h"
#include "net/player_login.h"
#include "net/player_messages.h"
#include "net/players.h"
#include "net/route_setting_messages.h"
#include "net/session_messages.h"
#include "net/signal_messages.h"
#include "net/train_messages.h"
#include "net/weather_messages.h"
#include "net/wire_format.h"
#include "route/data/route_data_file.h"

namespace {

// A body of one layout, read by a reader of its own.
template <typename Message, typename Read>
void ReadAs(const WireReader& body, Read read) {
  WireReader reader = body;
  Message message{};
  read(reader, message);
}

// The route setting last read from the input, for the state messages after it.
MultRouteSetting lastSetting;

// Versions of the saved session whose records read differently, oldest first.
constexpr std::uint32_t kSavedVersions[] = {100, kSaveVersionPlayerReport - 1, kSaveVersionPlayerReport,
                                            kSaveVersionName32};

template <typename Message, typename Read>
void ReadInEachVersion(const WireReader& body, Read read) {
  for (std::uint32_t version : kSavedVersions) {
    WireReader reader = body;
    Message message{};
    read(reader, version, message);
  }
}

// Senders as the permission gate sees them: a driver in the game with the
// sample train, a dispatcher allowed to operate trains, and a player who is
// not in the game yet.
struct Senders {
  Player driver, dispatcher, outsider;
  Senders() {
    driver.inGame = 1;
    driver.loggedIn = 1;
    driver.drivenTrains = {1};
    dispatcher.kind = kPlayerKindDispatcher;
    dispatcher.inGame = 1;
    dispatcher.loggedIn = 1;
    dispatcher.flags = kPlayerTrainOpsAllowed;
  }
};
Senders* senders = nullptr;

// block: the bytes the body's positions count in.
void Gate(std::uint16_t type, const WireReader& body, const std::uint8_t* block) {
  ByteBuffer copy;
  std::uint32_t position = 0;
  ByteBufferAppend(copy, block + body.Position(), body.Remaining(), position);
  // Both run under the player semaphore on the connection's thread.
  playerSemaphore->Wait();
  for (const Player* sender : {&senders->driver, &senders->dispatcher, &senders->outsider})
    PermissionGateAccepts(*sender, type, copy);
  if (type == MsgLoginDispatcher || type == MsgSession) {
    CheckProtocolVersion(copy);
    Player player;
    player.kind = type == MsgLoginDispatcher ? kPlayerKindDispatcher : kPlayerKindDriver;
    Player* reconnect = nullptr;
    ReadLoginName(copy, player, reconnect);
  }
  playerSemaphore->Release();
}

void ReadBody(std::uint16_t type, const WireReader& body, const std::uint8_t* block) {
  switch (type) {
    case MsgLoginDispatcher:
      ReadAs<LoginMsg>(body, ReadLogin);
      break;
    case MsgServerTitle:
      ReadAs<std::u16string>(body, ReadServerTitle);
      break;
    case MsgRouteInfo:
      ReadAs<RouteInfoMsg>(body, ReadRouteInfo);
      break;
    case MsgTrainOpsAllowed:
      ReadAs<std::uint8_t>(body, ReadTrainOpsAllowed);
      break;
    case MsgTrainRunState:
    case MsgTrainDirection:
    case MsgTrainCouplingAllowed:
    case MsgTrainRemoved:
      ReadAs<TrainFlagMsg>(body, ReadTrainFlag);
      break;
    case MsgNewTrainAck:
      ReadAs<NewTrainAckMsg>(body, ReadNewTrainAck);
      break;
    case MsgTrainSpeedParams:
      ReadAs<TrainSpeedParamsMsg>(body, ReadTrainSpeedParams);
      break;
    case MsgTrainEvent:
      ReadAs<TrainEventMsg>(body, ReadTrainEvent);
      ReadAs<TrainEvent>(body, ReadEventRecord);
      break;
    case MsgRouteSetting: {
      WireReader reader = body;
      std::u16string errorText;
      if (!ReadRouteSetting(lastSetting, reader, errorText)) lastSetting = MultRouteSetting{};
      break;
    }
    case MsgRouteSettingResult:
      ReadAs<RouteSettingResultMsg>(body, ReadRouteSettingResult);
      break;
    case MsgRouteSettingDelete:
      ReadAs<std::uint32_t>(body, ReadRouteSettingDelete);
      break;
    case MsgRouteSettingState: {
      WireReader reader = body;
      RouteSettingStateMsg message;
      if (ReadRouteSettingState(reader, message)) {
        ReadRouteSettingUpdate(lastSetting, message, false);
        ReadRouteSettingUpdate(lastSetting, message, true);
      }
      break;
    }
    case MsgSession:
      ReadAs<LoginMsg>(body, ReadLogin);
      break;
    case MsgTrainDriverChange:
    case MsgTrainControl:
      ReadAs<TrainAssignmentMsg>(body, ReadTrainAssignment);
      break;
    case MsgTrainPosition:
      ReadAs<TrainPositionMsg>(body, ReadTrainPosition);
      break;
    case MsgTrainProperties:
      ReadAs<TrainPropertiesMsg>(body, ReadTrainProperties);
      break;
    case MsgTrainPlaced:
      ReadAs<std::uint32_t>(body, ReadTrainPlaced);
      break;
    case MsgTrainDescription:
      ReadAs<TrainDescription>(body, ReadTrainDescription);
      ReadInEachVersion<SavedTrainMsg>(body, ReadSavedTrainDescription);
      break;
    case MsgJunctionStates:
      ReadAs<std::vector<JunctionStateMsg>>(body, ReadJunctionStates);
      break;
    case MsgJunctionState:
      ReadAs<JunctionStateMsg>(body, ReadJunctionState);
      break;
    case MsgSignalHeads:
      ReadAs<std::vector<SignalHeadStateMsg>>(body, ReadSignalHeads);
      ReadAs<std::uint32_t>(body, ReadSavedSignalHeads);
      break;
    case MsgSignalHeadState:
      ReadAs<SignalHeadStateMsg>(body, ReadSignalHeadState);
      ReadAs<SignalHeadStateMsg>(body, ReadSavedSignalHeadState);
      break;
    case MsgGameClock:
      ReadAs<float>(body, ReadGameClock);
      break;
    case MsgTrainSplit:
      ReadAs<TrainSplitMsg>(body, ReadTrainSplit);
      break;
    case MsgTrainCouple:
      ReadAs<TrainCoupleMsg>(body, ReadTrainCouple);
      break;
    case MsgTrainIdChange: {
      WireReader reader = body;
      std::uint32_t oldId = 0, newId = 0;
      ReadTrainIdChange(reader, oldId, newId);
      break;
    }
    case MsgChat:
      ReadAs<std::u16string>(body, ReadChat);
      break;
    case MsgTrainBrakes:
      ReadAs<TrainBrakesMsg>(body, ReadTrainBrakes);
      break;
    case MsgPause:  // also RecSignalUnit
      ReadAs<std::uint8_t>(body, ReadPause);
      ReadAs<SavedSignalUnitMsg>(body, ReadSavedSignalUnit);
      break;
    case RecPlayer:
      ReadInEachVersion<PlayerRecordMsg>(body, ReadPlayerRecord);
      break;
    case RecRouteName:
      ReadAs<std::u16string>(body, ReadRouteNameRecord);
      break;
    case MsgSignalUnitState:
      ReadAs<SignalUnitStateMsg>(body, ReadSignalUnitState);
      break;
    case MsgTrainPathState:
      ReadAs<TrainPathStateMsg>(body, ReadTrainPathState);
      break;
    case MsgTrainTexts:
      ReadAs<TrainTextsMsg>(body, ReadTrainTexts);
      break;
    case MsgCarFreightAnim:
      ReadAs<CarFreightAnimMsg>(body, ReadCarFreightAnim);
      ReadInEachVersion<CarFreightAnimMsg>(body, ReadSavedCarFreightAnim);
      break;
    case MsgPlayerLink:
      ReadAs<PlayerLinkMsg>(body, ReadPlayerLink);
      break;
    case MsgToTrainDriver: {
      WireReader reader = body;
      std::uint32_t subCode = 0, trainId = 0;
      ReadToTrainDriver(reader, subCode, trainId);
      break;
    }
    case MsgPlayerPosition:
      ReadAs<PlayerPositionMsg>(body, ReadPlayerPositionReport);
      ReadAs<PlayerPositionMsg>(body, ReadPlayerPositionRelay);
      ReadAs<PlayerPositionMsg>(body, ReadPlayerState);
      break;
    case MsgOwnPosition:
      ReadAs<PlayerPositionMsg>(body, ReadPlayerState);
      break;
    case MsgWeatherArea: {
      ReadAs<WeatherAreaMsg>(body, ReadWeatherArea);
      WireReader reader = body;
      MultWeatherArea area;
      WeatherAreaInit(area);
      ReadSavedWeatherArea(reader, area);
      break;
    }
    case MsgWeatherAreaMove:
      ReadAs<WeatherAreaMoveMsg>(body, ReadWeatherAreaMove);
      break;
    case MsgTrainCargo: {
      ReadAs<TrainCargoMsg>(body, ReadTrainCargo);
      WireReader reader = body;
      std::uint32_t trainId = 0;
      CargoRecordMsg cargo;
      ReadSavedTrainCargo(reader, trainId, cargo);
      break;
    }
    case RecCargo:
      ReadAs<CargoRecordMsg>(body, ReadCargoRecord);
      break;
    default:
      break;
  }
  Gate(type, body, block);
  // Any body may hold nested records where a container expects them.
  WireReader nested = body;
  WireReader inner(nullptr, 0);
  GetNestedRecord(nested, type, inner);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Quiet();
  if (!fuzzsupport::LoadSampleRoute()) fuzzsupport::Fail("the sample route does not load");
  if (!LoadQelDb()) fuzzsupport::Fail("the sample route data does not load");
  senders = new Senders;
  if (TrainCreateFromConsist(new MultTrain, u"Sample Express", kTrainTraffic, 1, kTrainPowered, 12, u"Fuzz",
                             &trainList) != trainList)
    fuzzsupport::Fail("the sample train is not made");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > UINT32_MAX) return 0;
  const auto total = static_cast<std::uint32_t>(size);
  lastSetting = MultRouteSetting{};

  WireReader stream(data, total);
  if (stream.GetU16() == MsgSession) {
    WireReader reply(data, total, 2);
    LoginReplyMsg message;
    ReadLoginReply(reply, message);
    WireReader file(data, total);
    std::uint16_t version = 0;
    ReadSavedSessionHeader(file, version);
  }

  WireReader frames(data, total);
  while (frames.Remaining() >= kFrameHeaderSize) {
    WireRecord record;
    const std::uint32_t start = frames.Position();
    if (!frames.GetRecord(record)) {
      // A frame that claims more than remains or less than its header:
      // its body is what is left, as a reader cut short would see it.
      WireReader rest(data, total, start + kFrameHeaderSize);
      ReadBody(static_cast<std::uint16_t>(data[start] | data[start + 1] << 8), rest, data);
      break;
    }
    ReadBody(record.type, frames.RecordBody(record), data);
    frames.SkipTo(record.End());
  }
  return 0;
}
