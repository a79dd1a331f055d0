// A player's messages on his connection's thread: login, gate, relays, queueing.
#include "net/player_login.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dispatch/session_state.h"
#include "dispatch/trains.h"
#include "net/ban_list.h"
#include "net/game_server.h"
#include "net/message_ids.h"
#include "net/message_send.h"
#include "net/net_package.h"
#include "net/player_connection.h"
#include "net/player_messages.h"
#include "net/players.h"
#include "net/recv_exact.h"
#include "net/session_messages.h"
#include "net/signal_messages.h"
#include "net/wire_format.h"
#include "platform/tick.h"
#include "platform/utf16.h"
#include "route/msts/console_link.h"
#include "route/signals/signal_control.h"
#include "route/track/track_nodes.h"

namespace {

// Turns the bytes of a player's socket into a login or into messages that are relayed, queued or
// applied. ReceivePlayerMessage picks the login path until loggedIn is set, then the message path;
// both read a whole frame before they take the player lock, so a slow sender does not hold up the
// other threads. A message then passes PermissionGateAccepts, and HandleMessage changes the
// player's record, relays the body to others, queues it for the handlers or posts work to the GUI
// thread. Junction changes by drivers are checked there once more against the track's present
// state.
constexpr std::uint32_t kTypeWaitMs = 200;
constexpr std::uint32_t kLengthWaitMs = 100;
constexpr std::uint32_t kLoginBodyWaitMs = 100;
constexpr std::uint32_t kBodyWaitMs = 10000;
constexpr std::uint32_t kMinLoginLength = 7;
constexpr std::uint32_t kMaxLoginLength = 64;
constexpr std::uint32_t kMinMessageLength = kFrameHeaderSize;
constexpr std::uint32_t kMaxMessageLength = 10240;
constexpr std::int32_t kNearTrainRadius_m = 3000;

std::uint32_t LoadU32(const std::uint8_t* bytes) {
  // Little-endian, lowest byte first: 10 27 00 00 (hex) gives 0x2710, which is 10000.
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

enum class FrameRead { Ok, Nothing, Failed };

// One frame: the type within 200 ms, the length within 100 ms and inside
// [minLength, maxLength], the body within bodyWaitMs. Nothing: no byte of a
// frame came; Failed: a frame was begun and not finished, or its length is
// refused before any byte of its body is read.
FrameRead ReadFrame(int descriptor, std::uint32_t minLength, std::uint32_t maxLength, std::uint32_t bodyWaitMs,
                    std::uint16_t& type, ByteBuffer& body) {
  std::uint8_t header[kFrameHeaderSize];
  std::uint32_t got = 0;
  // The count tells silence from a broken frame: no byte within the wait is Nothing, one byte of
  // the two is Failed.
  if (!RecvExact(descriptor, header, 2, kTypeWaitMs, &got)) return got == 0 ? FrameRead::Nothing : FrameRead::Failed;
  if (!RecvExact(descriptor, header + 2, 4, kLengthWaitMs)) return FrameRead::Failed;
  type = static_cast<std::uint16_t>(header[0] | header[1] << 8);
  const std::uint32_t length = LoadU32(header + 2);
  // Both callers pass a minimum of at least 6, so the subtraction below cannot wrap. A message of
  // length 6 has an empty body; the longest, 10240, has 10234 bytes.
  if (length < minLength || length > maxLength) return FrameRead::Failed;
  ByteBufferReserve(body, length - kFrameHeaderSize);
  if (!RecvExact(descriptor, body.data, body.capacity, bodyWaitMs)) return FrameRead::Failed;
  return FrameRead::Ok;
}

std::vector<std::uint8_t> Bytes(const ByteBuffer& buffer) {
  return std::vector<std::uint8_t>(buffer.data, buffer.data + buffer.capacity);
}

std::vector<std::uint8_t> LoginReply() {
  ByteBuffer buffer;
  WireWriter writer(buffer);
  WriteLoginReply(writer, MakeRouteSeasonText(), CurrentRouteInfo());
  writer.Finish();
  return Bytes(buffer);
}

std::vector<std::uint8_t> Refusal(std::uint16_t code) {
  // The answer is the bare code, low byte first, without a frame header.
  return {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)};
}

// The login failed without an answer, or after its refusal: the connection
// reads nothing more and the server drops the record.
void DropLogin(PlayerConnection& connection, std::uint32_t serial) {
  // With reading stopped, OnReadable arms no further wait after this returns, so the shutdown does
  // not also lead to OnClosed and the drop is posted once, from here.
  connection.StopReading();
  connection.Shutdown();
  PostDropPending(serial);
}

// A reconnecting player's record takes over this connection (the caller
// holds the player semaphore); the temporary record gives it up and goes,
// with the old record's previous connection, if any.
void TakeOverRecord(PlayerConnection& connection, Player& temporary, Player& old) {
  old.lastActivity = platform::GetTickCount();
  // The swap gives the old record this connection and the temporary one whatever the old record
  // had. The owner pointers are then set to match, since OnClosed compares the two to see whether
  // a record is still its own.
  std::swap(old.connection, temporary.connection);
  connection.owner = &old;
  if (temporary.connection) {
    temporary.connection->owner = &temporary;
    temporary.connection->Shutdown();
  }
  old.socket = connection.Id();
  old.port = temporary.port;
  // kPlayerLeft makes HandleMessage accept his next MsgStartupEnd, which admits him again; until
  // then he is not ready.
  old.flags |= kPlayerLeft | kPlayerRejoined;
  old.ready = 0;
  old.changed = 1;
  temporary.socket = 0;
  temporary.id = 0;
  connection.loggedIn = true;
  PostDropPending(temporary.serial);
}

ReceiveResult ReceiveLogin(PlayerConnection& connection) {
  std::uint16_t type = 0;
  ByteBuffer body;
  const FrameRead read =
      ReadFrame(connection.Descriptor(), kMinLoginLength, kMaxLoginLength, kLoginBodyWaitMs, type, body);

  PlayerListLock players;
  Player* player = connection.owner;
  if (player == nullptr) return ReceiveResult::Read;
  // Copied while the lock is held, because the record may be gone once it is released; the posts
  // below name it by this number.
  const std::uint32_t serial = player->serial;
  // A bad frame and a banned address get no answer, only the drop.
  if (read != FrameRead::Ok || AddressBanned(player->ipv4Address)) {
    players.Unlock();
    DropLogin(connection, serial);
    return ReceiveResult::Read;
  }

  std::uint16_t refusal = 0;
  if (type == MsgLoginDispatcher) {
    player->kind = kPlayerKindDispatcher;
    if (dispatcherQueueOpen.load() == 0) refusal = MsgLoginRefusedClosed;
  } else if (type == MsgSession) {
    player->kind = kPlayerKindDriver;
    if (driverQueueOpen.load() == 0) refusal = MsgLoginRefusedClosed;
  } else {
    refusal = MsgLoginRefusedKind;
  }
  // A closed queue does not end the checks, so a returning player can still be recognised by his
  // name. A wrong version or a refused name replaces the closed code; an unknown kind stands and
  // skips both checks.
  if (refusal != MsgLoginRefusedKind && !CheckProtocolVersion(body)) refusal = MsgLoginRefusedProtocol;
  Player* reconnect = nullptr;
  if (refusal != MsgLoginRefusedKind && refusal != MsgLoginRefusedProtocol &&
      !ReadLoginName(body, *player, reconnect)) {
    refusal = MsgLoginRefusedName;
  }

  if (reconnect != nullptr) {
    // Whatever the queue: a known player comes back.
    TakeOverRecord(connection, *player, *reconnect);
    // The lock is released before the send, which may wait for the socket.
    players.Unlock();
    connection.SendDirect(LoginReply());
    return ReceiveResult::Read;
  }
  if (refusal != 0) {
    players.Unlock();
    connection.SendDirect(Refusal(refusal));
    DropLogin(connection, serial);
    return ReceiveResult::Read;
  }
  player->loginTick = player->lastActivity = platform::GetTickCount();
  connection.loggedIn = true;
  players.Unlock();
  connection.SendDirect(LoginReply());
  // Posted after the login reply has been sent, so the reply goes ahead of anything the promotion
  // may queue for him.
  PostPromotePending(serial);
  return ReceiveResult::Read;
}

void QueueForHandler(std::uint32_t type, std::uint32_t sender, ByteBuffer&& body) {
  // The target holds the sender's connection id, by which the handler knows whom the message came
  // from. The body goes without its header, as ReceiveQueue expects.
  auto package = NewNetPackage(AddrSocket, sender, type);
  package->payload = std::move(body);
  AppendToReceiveQueue(std::move(package));
}

// A header-only package for this connection alone, behind what it has queued.
void QueueOnConnection(PlayerConnection& connection, std::uint16_t type) {
  auto* package = new NetPackage;
  NetPackageInit(package, AddrSocket, connection.Id(), type);
  WireWriter writer(*package);
  WriteHeaderOnly(writer, type);
  writer.Finish();
  connection.Append(package);
}

void PostJunction(const Player& sender, const ByteBuffer& body) {
  WireReader reader(body);
  JunctionStateMsg state;
  if (!ReadJunctionState(reader, state)) return;
  // Taken by value, as is all that the posted work captures: it runs after the player lock is
  // released, when the record may have changed or gone.
  const std::uint32_t socket = sender.socket;
  if (sender.kind == kPlayerKindDispatcher) {
    // A dispatcher's message carries the lock along with the branch; for a driver the locked field
    // is left out below.
    PostJunctionState(state.nodeIndex, state.branch, state.locked, socket);
    return;
  }
  // His train as the GUI thread last told his record; the GUI thread looks
  // it up again.
  const std::uint32_t train = sender.drivenTrains.empty() ? 0 : sender.drivenTrains.front();
  Console().PostToGui([state, socket, train] { ApplyDriverJunctionState(state.nodeIndex, state.branch, socket, train); });
}

void PostJunctionBack(const Player& sender, const ByteBuffer& body) {
  WireReader reader(body);
  JunctionStateMsg state;
  if (!ReadJunctionState(reader, state)) return;
  const std::uint32_t socket = sender.socket;
  // Just the index is passed on, since the answer reports the junction as it stands and not what
  // the player sent.
  Console().PostToGui([index = state.nodeIndex, socket] { SendJunctionStateBack(index, socket); });
}

// Routes a message that passed the gate (the caller holds the player semaphore).
void HandleMessage(PlayerConnection& connection, Player& sender, std::uint16_t type, ByteBuffer&& body) {
  const std::uint32_t socket = sender.socket;
  switch (type) {
    case MsgStartupEnd:
      // Two things entitle him: becoming a helper, which sets mayRequestStartup, or coming back
      // after he left. Both are used up here, so a repeated request is refused until one is
      // granted anew.
      if (sender.mayRequestStartup != 0 || (sender.flags & kPlayerLeft) != 0) {
        sender.mayRequestStartup = 0;
        sender.flags = (sender.flags & ~kPlayerLeft) | kPlayerAdmit;
        sender.changed = 1;
      } else {
        QueueOnConnection(connection, MsgStartupRefused);
      }
      return;
    case MsgJunctionState:
      PostJunction(sender, body);
      return;
    case MsgPlayerPosition: {
      WireReader reader(body);
      PlayerPositionMsg report;
      // Read into a local first, so that a malformed report leaves the record untouched.
      if (!ReadPlayerPositionReport(reader, report)) return;
      // From now on AssignTrainToPlayer no longer places him at the tail of a train he is given.
      sender.flags |= kPlayerPositionKnown;
      sender.reportedTrainId = report.trainId;
      sender.reportedValue = report.value;
      sender.firstPosition = report.first;
      sender.secondPosition = report.second;
      SendPlayerPositionRelay(sender);
      return;
    }
    case MsgRelayed461B:
    case MsgRelayed461D:
      RelayReceivedBody(type, body, ToAllBut(socket));
      return;
    case MsgCarFreightAnim:
    case MsgTrainCargo:
      // The relay must come first, because the move on the next line gives the body away.
      RelayReceivedBody(type, body, ToAllBut(socket));
      QueueForHandler(type, socket, std::move(body));
      return;
    default:
      if (IsRelayedNearTrain(type)) {
        // These reach the ready players within 3000 m of the train, the sender excepted, and are
        // not queued for a handler.
        RelayReceivedBody(type, body, {AddrNearTrain, socket, kNearTrainRadius_m});
        return;
      }
      QueueForHandler(type, socket, std::move(body));
      return;
  }
}

ReceiveResult ReceiveMessage(PlayerConnection& connection) {
  std::uint16_t type = 0;
  ByteBuffer body;
  switch (ReadFrame(connection.Descriptor(), kMinMessageLength, kMaxMessageLength, kBodyWaitMs, type, body)) {
    case FrameRead::Nothing: return ReceiveResult::Read;
    // Once part of a frame is lost, the start of the next cannot be found in the stream, so the
    // connection has to end. Nothing, in contrast, leaves the stream intact and reading goes on.
    case FrameRead::Failed: return ReceiveResult::ConnectionEnds;
    case FrameRead::Ok: break;
  }
  PlayerListLock players;
  Player* sender = connection.owner;
  if (sender == nullptr) return ReceiveResult::Read;
  // Counted before the gate, so refused messages also show that he is active.
  sender->lastActivity = platform::GetTickCount();
  if (!PermissionGateAccepts(*sender, type, body)) {
    // His side may already show the junction thrown, so he is sent its real state.
    if (type == MsgJunctionState) PostJunctionBack(*sender, body);
    return ReceiveResult::Read;
  }
  HandleMessage(connection, *sender, type, std::move(body));
  return ReceiveResult::Read;
}

bool IsTrainOperation(std::uint32_t type) {
  switch (type) {
    case MsgTrainSpeedParams: case MsgTrainCouplingAllowed: case MsgTrainRemoved: case MsgTrainProperties:
    case MsgTrainPlaced: case MsgTrainDescription: case MsgTrainBrakes: case MsgTrainTexts:
      return true;
    default:
      return false;
  }
}

bool IsDispatcherOnly(std::uint32_t type) {
  switch (type) {
    case MsgRouteSetting: case MsgRouteSettingDelete: case MsgRouteSettingState: case MsgSignalUnitState:
      return true;
    default:
      return false;
  }
}

// The messages about one train, which name it in their first body u32.
bool IsTrainScoped(std::uint32_t type) {
  switch (type) {
    case MsgTrainPosition: case MsgTrainSplit: case MsgTrainCouple: case MsgTrainCargo: case MsgCarFreightAnim:
    case MsgTrainRunState: case MsgTrainDirection: case MsgTrainPathState:
      return true;
    default:
      return false;
  }
}

bool Drives(const Player* player, std::uint32_t trainId) {
  // Null is allowed, so that the gate can pass a sender's helpedPlayer without a test of its own.
  return player != nullptr &&
         std::find(player->drivenTrains.begin(), player->drivenTrains.end(), trainId) != player->drivenTrains.end();
}

}  // namespace

ReceiveResult ReceivePlayerMessage(PlayerConnection& connection) {
  return connection.loggedIn ? ReceiveMessage(connection) : ReceiveLogin(connection);
}

bool CheckProtocolVersion(const ByteBuffer& body) {
  // The size is tested before the two bytes are read, low byte first; anything after them is left
  // to ReadLoginName.
  return body.capacity >= 2 && (body.data[0] | body.data[1] << 8) == kProtocolVersion;
}

bool ReadLoginName(const ByteBuffer& body, Player& player, Player*& reconnect) {
  reconnect = nullptr;
  WireReader reader(body);
  LoginMsg login;
  if (!ReadLogin(reader, login)) return false;
  for (const char16_t unit : login.nickname) {
    // Refuses the control characters: 0x1F and 0x7F to 0x9F fail, while 0x20 (space) and 0xA0
    // pass.
    if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) return false;
  }
  SetPlayerName(player, login.nickname);
  std::uint32_t id = 1;
  for (Player* other = activePlayers; other != nullptr; other = other->next) {
    if (other == &player) continue;
    if (other->kind == player.kind && platform::EqualsNoCase(PlayerName(*other), login.nickname)) {
      // The same name and kind from the same address is taken as the player coming back; from
      // another address the name counts as taken. An active player of the other kind may share the
      // name.
      if (other->ipv4Address != player.ipv4Address) return false;
      reconnect = other;
      return true;
    }
    id = std::max(id, other->id + 1);
  }
  for (Player* other = pendingPlayers; other != nullptr; other = other->next) {
    if (other == &player) continue;
    // Among the pending players a name counts as taken whatever the kind or address, and no record
    // is taken over.
    if (platform::EqualsNoCase(PlayerName(*other), login.nickname)) return false;
    id = std::max(id, other->id + 1);
  }
  // One more than the highest id in both lists: with 1 and 4 active and 6 pending he gets 7, and
  // with nobody else he gets 1. A reconnect returns earlier and keeps the old record's id.
  player.id = id;
  return true;
}

bool PermissionGateAccepts(const Player& sender, std::uint32_t type, const ByteBuffer& body) {
  // Only these bits travel in the frame, so higher ones must not affect the comparisons.
  type &= 0xFFFF;
  const bool dispatcher = sender.kind == kPlayerKindDispatcher;
  // What a player may send before he is admitted: his request for the
  // startup data and where he is; both concern his own record only.
  if (type == MsgStartupEnd || type == MsgPlayerPosition) return true;
  // Everything below needs an admitted player, a dispatcher included.
  if (sender.inGame == 0) return false;
  if (IsTrainOperation(type)) return dispatcher && (sender.flags & kPlayerTrainOpsAllowed) != 0;
  if (IsDispatcherOnly(type)) return dispatcher;
  if (IsTrainScoped(type) && !dispatcher) {
    if (body.capacity < 4) return false;
    const std::uint32_t trainId = LoadU32(body.data);
    // A helper may act on the trains of the driver he helps. If that driver has trains 12 and 15,
    // a message about 15 passes and one about 20 is refused. One step is enough, as a helped
    // player helps nobody himself.
    return Drives(&sender, trainId) || Drives(sender.helpedPlayer, trainId);
  }
  return true;
}

void ApplyDriverJunctionState(std::uint32_t index, std::uint32_t branch, std::uint32_t sender,
                              std::uint32_t trainId) {
  // Tested against the count and the container's size, since the index comes from the player's
  // message.
  if (index >= trackNodeCount || index >= trackNodes.size()) return;
  TDBNode* junction = &trackNodes[index];
  if (junction->type != kNodeJunction) return;
  const MultTrain* own = trainId != 0 ? FindTrainById(trainId, trainList) : nullptr;
  // A driver may not throw a locked junction or one under another train; his own train does not
  // block him. With no train found, own is null. The real state is sent back so that his display
  // does not keep the refused change.
  if (junction->locked != 0 || NodeOccupiedByOtherTrain(junction, own)) {
    SendJunctionStateBack(index, sender);
    return;
  }
  // The present lock is passed on unchanged, so a driver's message sets the branch only.
  SetJunctionState(index, branch, junction->locked, sender);
}

void SendJunctionStateBack(std::uint32_t index, std::uint32_t sender) {
  // Without a sender there is nobody to answer, and a role other than the server sends no such
  // correction.
  if (!ServerRole() || sender == 0 || index >= trackNodeCount || index >= trackNodes.size()) return;
  const TDBNode& junction = trackNodes[index];
  if (junction.type != kNodeJunction) return;
  SendMessage(MsgJunctionState, ToSocket(sender), Wake::Yes,
              [&](WireWriter& writer) { WriteJunctionState(writer, junction); });
}
