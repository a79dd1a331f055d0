// The walk of ReceiveQueue and the received messages other than the trains':
// a dispatcher client's login and startup sequence, the clock, the pause and
// the server's going; junction and signal unit states; route settings and
// their answers; train events; the players' link requests and messages to a
// train's driver.
#include "net/received_messages.h"

#include <memory>
#include <string>
#include <vector>

#include "dispatch/game_clock.h"
#include "dispatch/net_receive_link.h"
#include "dispatch/route_setting_engine.h"
#include "dispatch/route_settings.h"
#include "dispatch/session_state.h"
#include "dispatch/train_events.h"
#include "dispatch/trains.h"
#include "net/event_messages.h"
#include "net/message_ids.h"
#include "net/message_send.h"
#include "net/net_package.h"
#include "net/player_links.h"
#include "net/player_messages.h"
#include "net/players.h"
#include "net/received_train_messages.h"
#include "net/route_setting_messages.h"
#include "net/session_messages.h"
#include "net/signal_messages.h"
#include "net/wire_format.h"
#include "platform/local_time.h"
#include "platform/tick.h"
#include "route/msts/console_link.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_units.h"

namespace {

// What becomes of a package: handled (it leaves the queue), skipped (it
// stays for a later call) or the end of the call.
enum class Turn { Handle, Skip, Return };

// Sync states of a dispatcher client.
constexpr std::uint32_t kSyncLoginSent = 0;
constexpr std::uint32_t kSyncWaitingForAdmission = 2;
constexpr std::uint32_t kSyncStartupData = 4;
constexpr std::uint32_t kSyncComplete = 5;

constexpr std::int32_t kSecondsPerHour = 3600;
constexpr std::int32_t kSecondsPerMinute = 60;

DispatcherClientLink silentClient;
DispatcherClientLink* installedClient = &silentClient;

void Log(std::u16string_view text) { Console().LogLine(text, 0); }

bool BeforeStartupData() { return dispatcherAdmitted.load() == 0; }

// The client's connection ends; the queues are gone with it.
Turn Disconnect() {
  DispatcherClient().DspDisconnect();
  return Turn::Return;
}

// ---- a dispatcher client's session ----

Turn ServerTitle(const ByteBuffer& body) {
  if (!BeforeStartupData()) return Turn::Handle;
  WireReader reader(body);
  std::u16string title;
  if (ReadServerTitle(reader, title)) Log(title);
  return Turn::Handle;
}

Turn RouteInfo(const ByteBuffer& body) {
  if (!BeforeStartupData()) return Turn::Handle;
  WireReader reader(body);
  RouteInfoMsg info;
  if (ReadRouteInfo(reader, info) && DispatcherClient().CheckRouteInfo(info)) {
    Log(u"\r\n Waiting for admission...");
    syncState = kSyncWaitingForAdmission;
    return Turn::Handle;
  }
  DispatcherClient().DspDisconnect();
  syncState = kSyncLoginSent;
  return Turn::Return;
}

// The startup data begins: the call ends with the package left at the head,
// retyped so that the next call drops it, and the start dialog loads the
// route before the startup data is applied.
Turn StartupBegin(NetPackage& package) {
  if (!BeforeStartupData() || syncState.load() != kSyncWaitingForAdmission) return Turn::Handle;
  dispatcherAdmitted = 1;
  syncState = kSyncStartupData;
  Log(u"Loading startup data...");
  package.type = 0;
  return Turn::Return;
}

Turn StartupEnd() {
  if (!BeforeStartupData()) {
    syncState = kSyncComplete;
    Log(u"Loading complete.");
  }
  return Turn::Handle;
}

Turn ServerDown() {
  const platform::LocalDateTime now = platform::LocalNow();
  ConsoleLink& console = Console();
  console.LogLine(u"Server down", now.hour * kSecondsPerHour + now.minute * kSecondsPerMinute + now.second);
  if (BeforeStartupData()) return Disconnect();
  console.RaiseServerButton();
  console.StopMainTimer();
  console.MessageBox(u"Server down", u"Error", mb::kIconError);
  console.CloseConsole();
  return Disconnect();
}

Turn Refusal(std::uint32_t type) {
  if (!BeforeStartupData()) return Turn::Handle;
  Log(RefusalText(type));
  return Disconnect();
}

void TrainOpsAllowed(const ByteBuffer& body) {
  WireReader reader(body);
  std::uint8_t value = 0;
  if (!ReadTrainOpsAllowed(reader, value)) return;
  controlRight = value;
  Console().EnableTrainAdd(value != 0);
}

void GameClock(const ByteBuffer& body) {
  WireReader reader(body);
  float seconds = 0;
  if (ReadGameClock(reader, seconds)) SetGameClock(seconds);
}

void Pause(const ByteBuffer& body) {
  WireReader reader(body);
  std::uint8_t paused = 0;
  if (ReadPause(reader, paused)) Console().SetPauseButton(paused != 0);
}

void JunctionStates(const ByteBuffer& body) {
  WireReader reader(body);
  std::vector<JunctionStateMsg> states;
  if (!ReadJunctionStates(reader, states)) return;
  for (const JunctionStateMsg& state : states) SetJunctionState(state.nodeIndex, state.branch, state.locked, 0);
}

void TrainEventMessage(const ByteBuffer& body) {
  WireReader reader(body);
  TrainEventMsg msg;
  if (!ReadTrainEvent(reader, msg)) return;
  const MultTrain* train = FindTrainById(msg.trainId, trainList);
  RegisterEvent(msg.type, msg.firstTime, msg.trainId, train != nullptr ? train->number : 0, msg.extra, false,
                msg.severity, msg.value, msg.limit);
}

// ---- signal units ----

Turn SignalUnitState(const ByteBuffer& body, bool client) {
  WireReader reader(body);
  SignalUnitStateMsg msg;
  if (!ReadSignalUnitState(reader, msg)) return Turn::Handle;
  if (msg.unitIndex < 0 || static_cast<std::uint32_t>(msg.unitIndex) >= signalUnitCount ||
      static_cast<std::size_t>(msg.unitIndex) >= signalUnits.size()) {
    // A client whose server names a unit it lacks has another route.
    if (!client || msg.unitIndex < 1) return Turn::Handle;
    DispatcherClient().DspDisconnect();
    Console().MessageBox(u"Failed to find signal", u"Critical error", mb::kIconWarning);
    return Turn::Return;
  }
  SignalUnit& unit = signalUnits[static_cast<std::size_t>(msg.unitIndex)];
  unit.aspect = msg.aspect;
  unit.controlMode = msg.controlMode;
  unit.manual = msg.manual;
  // A client applies its server's state without sending it back.
  if (unit.controlMode == kSignalModeClosed) {
    SetSignalUnitAspect(&unit, msg.aspect, msg.manual, !client);
  } else if (!client) {
    // The other dispatchers see the unit opened or automated as well.
    SendSignalUnitState(&unit, 0);
  }
  return Turn::Handle;
}

// ---- route settings ----

void ServerRouteSetting(const ByteBuffer& body, std::uint32_t sender) {
  if (body.capacity == 0) return;
  auto setting = std::make_unique<MultRouteSetting>();
  std::u16string error;
  WireReader reader(body);
  if (!ReadRouteSetting(*setting, reader, error)) {
    // The requester waits for an answer; one whose id can be read gets it.
    WireReader idReader(body);
    const std::uint32_t requesterId = idReader.GetU32();
    if (!idReader.Failed()) SendRouteSettingResult(nullptr, requesterId, sender, false, u"");
    return;
  }
  const std::uint32_t requesterId = setting->id;
  if (setting->state == kRouteSettingRefused) {
    SendRouteSettingResult(nullptr, requesterId, sender, false, error);
    return;
  }
  // A request is a new setting: it waits until the engine sets it here,
  // whatever state the requester's copy was in.
  setting->state = kRouteSettingWaiting;
  setting->path = nullptr;
  setting->pointsSet = 0;
  std::u16string text;
  if (!SetTrainRoute(setting.get(), setting->train->id, text, true, false)) {
    SendRouteSettingResult(nullptr, requesterId, sender, false, text);
    return;
  }
  MultRouteSetting* listed = setting.release();
  SendRouteSettingResult(listed, requesterId, sender, true, text);
}

void ClientRouteSetting(const ByteBuffer& body) {
  auto setting = std::make_unique<MultRouteSetting>();
  std::u16string error;
  WireReader reader(body);
  if (!ReadRouteSetting(*setting, reader, error)) return;
  if (setting->state == kRouteSettingRefused) {
    Console().MessageBox(error, u"Ошибка при сохранении маршрута с сервера", mb::kOk);
    return;
  }
  // The server lists each setting once.
  if (FindRouteSetting(routeSettings, setting->id) != nullptr) return;
  AddRouteSetting(setting.release(), true);
}

void RouteSettingResult(const ByteBuffer& body) {
  WireReader reader(body);
  RouteSettingResultMsg msg;
  if (!ReadRouteSettingResult(reader, msg)) return;
  const bool ok = msg.ok != 0;
  MultRouteSetting* pending = pendingRouteSetting;
  if (pending != nullptr && pending->id == msg.requesterId && !IsRouteSettingListed(pending)) {
    ApplyRouteSettingResult(msg.requesterId, msg.serverId, ok);
    if (!ok && !msg.text.empty()) Console().MessageBox(msg.text, u"Ошибка при задании маршрута", mb::kIconError);
    return;
  }
  MultRouteSetting* setting = FindRouteSetting(routeSettings, msg.requesterId);
  if (setting == nullptr || ok) return;
  // A refused removal is answered: the wait for it ends, and the setting
  // gets its old state back from the remover.
  if (setting == pendingRouteSetting && setting->state == kRouteSettingAwaitingServer)
    setting->state = kRouteSettingRefused;
  if (!msg.text.empty()) Console().MessageBox(msg.text, u"Ошибка при изменении маршрута", mb::kOk);
}

void RouteSettingDelete(const ByteBuffer& body, std::uint32_t sender, bool client) {
  WireReader reader(body);
  std::uint32_t id = 0;
  if (!ReadRouteSettingDelete(reader, id)) return;
  if (client) {
    ApplyRouteSettingDelete(id);
    return;
  }
  MultRouteSetting* setting = FindRouteSetting(routeSettings, id);
  if (setting == nullptr) return;
  std::u16string error;
  if (CancelRouteSetting(setting, error, true, true, false))
    SendRouteSettingResult(nullptr, id, sender, true, u"");
  else
    SendRouteSettingResult(setting, id, sender, false, error);
}

void RouteSettingState(const ByteBuffer& body, bool client) {
  if (routeSettings == nullptr) return;
  WireReader reader(body);
  RouteSettingStateMsg msg;
  if (!ReadRouteSettingState(reader, msg)) return;
  MultRouteSetting* setting = FindRouteSetting(routeSettings, msg.id);
  if (setting == nullptr) return;
  ReadRouteSettingUpdate(*setting, msg, client);
  if (setting->state == kRouteSettingPassed) DeleteRouteSetting(setting, routeSettings);
}

// ---- the server's players ----

void PlayerLinkRequest(const ByteBuffer& body, std::uint32_t sender) {
  WireReader reader(body);
  PlayerLinkMsg msg;
  if (!ReadPlayerLink(reader, msg) || msg.subCode != kLinkRequest) return;
  PlayerListLock players;
  Player* driver = FindPlayerBySocket(sender, activePlayers);
  const Player* helper = FindPlayerById(msg.playerId, activePlayers);
  if (driver == nullptr || helper == nullptr || helper->helpedPlayer != driver) return;
  const MultTrain* train = msg.trainId != 0 ? FindTrainById(msg.trainId, trainList) : nullptr;
  for (const MultTrain* t = trainList; train == nullptr && t != nullptr; t = t->next) {
    if (t->driver == driver) train = t;
  }
  SendPlayerLinkInfo(*helper, *driver, msg.a, msg.b, train != nullptr ? train->id : 0,
                     train != nullptr ? train->number : 0, train != nullptr ? train->type : 0);
}

void ToTrainDriver(const ByteBuffer& body) {
  WireReader reader(body);
  std::uint32_t subCode = 0;
  std::uint32_t trainId = 0;
  if (!ReadToTrainDriver(reader, subCode, trainId) || subCode != kToTrainDriverForward) return;
  const MultTrain* train = FindTrainById(trainId, trainList);
  if (train == nullptr) return;
  PlayerListLock players;
  if (train->driver != nullptr && train->driver->socket != 0)
    RelayReceivedBody(MsgToTrainDriver, body, ToSocket(train->driver->socket));
}

// ---- the walk ----

bool IsRefusal(std::uint32_t type) { return type >= MsgLoginRefusedName && type <= MsgLoginRefusedProtocol; }

// What is decided before a package leaves the queue: the start of the
// startup data ends the call with it at the head; the messages that need the
// player list wait while it is in use.
Turn Precheck(NetPackage& package, bool client) {
  const std::uint32_t type = package.type & 0xFFFF;
  if (client) return type == MsgStartupBegin && package.type == type ? StartupBegin(package) : Turn::Handle;
  if ((type == MsgPlayerLink || type == MsgToTrainDriver) && playerListInUse.load() != 0) return Turn::Skip;
  return Turn::Handle;
}

Turn HandleClient(std::uint32_t type, const ByteBuffer& body) {
  switch (type) {
    case MsgServerTitle: return ServerTitle(body);
    case MsgRouteInfo: return RouteInfo(body);
    case MsgTrainOpsAllowed: TrainOpsAllowed(body); return Turn::Handle;
    case MsgTrainEvent: TrainEventMessage(body); return Turn::Handle;
    case MsgRouteSetting: ClientRouteSetting(body); return Turn::Handle;
    case MsgRouteSettingResult: RouteSettingResult(body); return Turn::Handle;
    case MsgStartupEnd: return StartupEnd();
    case MsgJunctionStates: JunctionStates(body); return Turn::Handle;
    case MsgGameClock: GameClock(body); return Turn::Handle;
    case MsgServerDown: return ServerDown();
    case MsgPause: Pause(body); return Turn::Handle;
    default: return IsRefusal(type) ? Refusal(type) : Turn::Handle;
  }
}

Turn HandleServer(std::uint32_t type, const ByteBuffer& body, std::uint32_t sender) {
  switch (type) {
    case MsgRouteSetting: ServerRouteSetting(body, sender); return Turn::Handle;
    case MsgPlayerLink: PlayerLinkRequest(body, sender); return Turn::Handle;
    case MsgToTrainDriver: ToTrainDriver(body); return Turn::Handle;
    default: return Turn::Handle;
  }
}

Turn Handle(const NetPackage& package, bool client, bool& driversChanged) {
  // Types are matched whole: only the low 16 bits travel, so a package typed
  // otherwise was made here to be dropped (the startup begin retyped to 0).
  const std::uint32_t type = package.type;
  const ByteBuffer& body = package.payload;
  ReceivedMessage message{type, body, package.target, client};
  if (HandleTrainMessage(message)) {
    driversChanged = driversChanged || message.driversChanged;
    return Turn::Handle;
  }
  switch (type) {
    case MsgRouteSettingDelete: RouteSettingDelete(body, package.target, client); return Turn::Handle;
    case MsgRouteSettingState: RouteSettingState(body, client); return Turn::Handle;
    case MsgSignalUnitState: return SignalUnitState(body, client);
    default: return client ? HandleClient(type, body) : HandleServer(type, body, package.target);
  }
}

NetPackage* PackageAt(std::uint32_t index) {
  if (receiveQueueSemaphore) receiveQueueSemaphore->Wait();
  NetPackage* package = ReceiveQueue;
  for (std::uint32_t i = 0; i < index && package != nullptr; ++i) package = package->next;
  if (receiveQueueSemaphore) receiveQueueSemaphore->Release();
  return package;
}

void TakeOut(NetPackage* package) {
  if (receiveQueueSemaphore) receiveQueueSemaphore->Wait();
  QueueUnlink(package, ReceiveQueue);
  if (receiveQueueSemaphore) receiveQueueSemaphore->Release();
}

struct FreePackage {
  void operator()(NetPackage* package) const { NetPackageFree(package, kFreePackage); }
};

class ReceiveLink final : public NetReceiveLink {
 public:
  void ProcessNetPackages() override { ::ProcessNetPackages(); }
  bool WaitOnClientThread(std::uint32_t ms) override { return DispatcherClient().WaitOnClientThread(ms); }
};

bool processing = false;

}  // namespace

void DispatcherClientLink::DspDisconnect() {
  FreeNetQueues();
  dispatcherAdmitted = 0;
  clientConnected = 0;
  clientMode = 0;
}

DispatcherClientLink& DispatcherClient() { return *installedClient; }

void SetDispatcherClientLink(DispatcherClientLink* link) { installedClient = link ? link : &silentClient; }

std::u16string_view RefusalText(std::uint32_t type) {
  switch (type) {
    case MsgLoginRefusedName: return u"Failed to log in: nickname busy";
    case MsgLoginRefusedClosed: return u"Failed to log in: server will not accept new dispatchers";
    case MsgStartupRefused:
      return u"Failed to receive startup data: server responded, that it appears he already sent you startup data.";
    case MsgLoginRefusedKind: return u"Failed to log in: unexpected error, probably wrong engine version.";
    case MsgLoginRefusedProtocol: return u"Failed to log in: incompatible QEL network protocol is used by server.";
    default: return u"";
  }
}

void ProcessNetPackages() {
  if (processing) return;
  processing = true;
  bool driversChanged = false;
  const bool client = InDispatcherClientRole();
  struct Leave {
    bool& driversChanged;
    bool client;
    ~Leave() {
      processing = false;
      if (!driversChanged || client) return;
      PlayerListLock players;
      RefreshDrivenTrains();
    }
  } leave{driversChanged, client};

  // Only what was queued before the call: what arrives meanwhile waits for the next.
  const std::uint32_t start = platform::GetTickCount();
  std::uint32_t skipped = 0;  // they stay at the head, in order
  for (;;) {
    NetPackage* package = PackageAt(skipped);
    if (package == nullptr || TickIsLater(package->tick, start)) return;
    const Turn turn = Precheck(*package, client);
    if (turn == Turn::Return) return;
    if (turn == Turn::Skip) {
      ++skipped;
      continue;
    }
    // Out of the queue first: a handler that ends the connection empties it.
    TakeOut(package);
    const std::unique_ptr<NetPackage, FreePackage> owned(package);
    if (Handle(*owned, client, driversChanged) == Turn::Return) return;
  }
}

NetReceiveLink& NetworkReceiveLink() {
  static ReceiveLink link;
  return link;
}
