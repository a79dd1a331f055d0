// The player messages.
#include "net/player_messages.h"

#include "net/message_ids.h"
#include "net/message_read.h"
#include "net/message_send.h"
#include "net/net_package.h"
#include "net/players.h"
#include "net/wire_format.h"
#include "platform/tick.h"

namespace {

// Writes, sends and reads the player messages and the saved player record. The Write functions put
// one record between BeginRecord and EndRecord, and their Read counterparts take the fields in the
// same order, since nothing in the body names them. The Send functions do nothing outside the
// server role; they pick the address and pass the matching Write function to SendMessage. Read
// results count only when the function returns true, because the fields are filled in before
// ReadOk is asked.
constexpr std::uint32_t kChatLookupWaitMs = 500;

// A player-addressed message reaches nobody without a connection: a
// remembered player keeps his record but has no socket, and a package for
// socket 0 would wait in his queue for nothing.
bool Reachable(const Player* player) { return player != nullptr && player->socket != 0; }

// Shared by the relay, the startup state and the saved record, so a change here alters all three
// layouts.
void WritePositionPair(WireWriter& writer, const Player& player) {
  writer.PutWorldPosition(player.firstPosition);
  writer.PutWorldPosition(player.secondPosition);
}

void ReadPositionPair(WireReader& body, PlayerPositionMsg& message) {
  message.first = body.GetFiniteWorldPosition();
  message.second = body.GetFiniteWorldPosition();
}

}  // namespace

// One byte of body in a 7-byte message: the record's own header takes the other 6.
void WriteTrainOpsAllowed(WireWriter& writer, std::uint8_t value) {
  const std::uint32_t record = writer.BeginRecord(MsgTrainOpsAllowed);
  writer.PutU8(value);
  writer.EndRecord(record);
}

void SendPlayerFlag(std::uint8_t value, std::uint32_t socket) {
  if (!ServerRole() || socket == 0) return;
  SendMessage(MsgTrainOpsAllowed, ToSocket(socket), Wake::No,
              [value](WireWriter& writer) { WriteTrainOpsAllowed(writer, value); });
}

bool ReadTrainOpsAllowed(WireReader& body, std::uint8_t& value) {
  value = body.GetU8();
  return ReadOk(body);
}

// 6 header bytes, 4 for the length, 2n for the units, 2 for the zero unit and 4 for the closing
// u32 make 2n + 16.
void WriteChat(WireWriter& writer, std::u16string_view text) {
  const std::uint32_t record = writer.BeginRecord(MsgChat);
  writer.PutStr32(text);
  writer.PutU32(0);
  writer.EndRecord(record);
}

void SendChatMessage(std::uint32_t playerId, std::u16string_view text) {
  if (!ServerRole()) return;
  // Stays 0 for player id 0, which ToSocketOrAll below takes as every ready player.
  std::uint32_t socket = 0;
  if (playerId != 0) {
    // A wait that times out goes on without the semaphore, and so does not release it.
    const bool held = playerSemaphore != nullptr && playerSemaphore->Wait(kChatLookupWaitMs);
    const Player* player = FindPlayerById(playerId, activePlayers);
    // The socket is copied out here, so the record is not touched after the semaphore is released.
    if (Reachable(player)) socket = player->socket;
    if (held) playerSemaphore->Release();
    // Without this return, a private text to a player who is gone or not connected would go out
    // with socket 0, that is, to everybody.
    if (socket == 0) return;
  }
  if (text.size() > kMaxChatUnits) {
    std::size_t length = kMaxChatUnits;
    // With 6000 units the cut falls after index 5111. If that unit is a high surrogate, its other
    // half would be lost, so the text ends at 5111 units instead.
    if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
    text = text.substr(0, length);
  }
  SendMessage(MsgChat, ToSocketOrAll(socket), Wake::Yes, [&](WireWriter& writer) { WriteChat(writer, text); });
}

bool ReadChat(WireReader& body, std::u16string& text) {
  text = body.GetStr32();
  // The closing u32 is read only to check that it is there; its value is dropped.
  body.GetU32();
  return ReadOk(body);
}

// The sub-code goes first because ReadPlayerLink picks the layout of the rest from it. The body is
// 2 + 32 + 4 + 2 + 4 + 4 + 4 + 2 = 54 bytes, 60 with the header.
void WritePlayerLinkInfo(WireWriter& writer, const Player& driver, std::uint16_t a, std::uint32_t b,
                         std::uint32_t trainId, std::uint32_t trainNumber, std::uint16_t trainType) {
  const std::uint32_t record = writer.BeginRecord(MsgPlayerLink);
  writer.PutU16(kLinkInfo);
  writer.PutName32(PlayerName(driver));
  writer.PutU32(driver.ipv4Address);
  writer.PutU16(a);
  writer.PutU32(b);
  writer.PutU32(trainId);
  writer.PutU32(trainNumber);
  writer.PutU16(trainType);
  writer.EndRecord(record);
}

// Describes the helper, although it is the helped player who receives it.
void WritePlayerLinkMade(WireWriter& writer, const Player& helper, bool made, std::uint32_t tick) {
  const std::uint32_t record = writer.BeginRecord(MsgPlayerLink);
  writer.PutU16(kLinkMade);
  writer.PutU8(made ? 1 : 0);
  writer.PutU32(helper.id);
  writer.PutName32(PlayerName(helper));
  writer.PutU32(helper.ipv4Address);
  writer.PutU32(tick);
  writer.EndRecord(record);
}

// The single byte after the sub-code ends up in made when read, so it reads as "not made".
void WritePlayerLinkRemoved(WireWriter& writer) {
  const std::uint32_t record = writer.BeginRecord(MsgPlayerLink);
  writer.PutU16(kLinkRemoved);
  writer.PutU8(0);
  writer.EndRecord(record);
}

void WritePlayerLinkRequest(WireWriter& writer, std::uint32_t helperId, std::uint16_t a, std::uint32_t b,
                            std::uint32_t trainId) {
  const std::uint32_t record = writer.BeginRecord(MsgPlayerLink);
  writer.PutU16(kLinkRequest);
  writer.PutU32(helperId);
  writer.PutU16(a);
  writer.PutU32(b);
  writer.PutU32(trainId);
  writer.EndRecord(record);
}

// A link made sends one message, to the helped player. A link undone with both known sends two,
// one to each. With no helped player only the helper hears of it. Whoever has no socket is skipped
// without affecting the other.
void SendPlayerLink(const Player* helper, const Player* helped, bool made) {
  if (!ServerRole() || helper == nullptr) return;
  if (Reachable(helped)) {
    // Taken before the message is built, so the writer only copies the value.
    const std::uint32_t tick = platform::GetTickCount();
    SendMessage(MsgPlayerLink, ToSocket(helped->socket), Wake::Yes,
                [&](WireWriter& writer) { WritePlayerLinkMade(writer, *helper, made, tick); });
  }
  if ((!made || helped == nullptr) && Reachable(helper)) {
    SendMessage(MsgPlayerLink, ToSocket(helper->socket), Wake::Yes,
                [](WireWriter& writer) { WritePlayerLinkRemoved(writer); });
  }
}

void SendPlayerLinkInfo(const Player& helper, const Player& driver, std::uint16_t a, std::uint32_t b,
                        std::uint32_t trainId, std::uint32_t trainNumber, std::uint16_t trainType) {
  if (!ServerRole() || !Reachable(&helper)) return;
  SendMessage(MsgPlayerLink, ToSocket(helper.socket), Wake::Yes, [&](WireWriter& writer) {
    WritePlayerLinkInfo(writer, driver, a, b, trainId, trainNumber, trainType);
  });
}

bool ReadPlayerLink(WireReader& body, PlayerLinkMsg& message) {
  // Cleared first, so that fields the sub-code does not carry are zero and not left from an
  // earlier message.
  message = PlayerLinkMsg{};
  message.subCode = body.GetU16();
  switch (message.subCode) {
    case kLinkInfo:
      message.name = body.GetName32();
      message.ipv4Address = body.GetU32();
      message.a = body.GetU16();
      message.b = body.GetU32();
      message.trainId = body.GetU32();
      message.trainNumber = body.GetU32();
      message.trainType = body.GetU16();
      break;
    case kLinkMade:
      message.made = body.GetU8();
      message.playerId = body.GetU32();
      message.name = body.GetName32();
      message.ipv4Address = body.GetU32();
      message.tick = body.GetU32();
      break;
    case kLinkRemoved:
      message.made = body.GetU8();
      break;
    case kLinkRequest:
      message.playerId = body.GetU32();
      message.a = body.GetU16();
      message.b = body.GetU32();
      message.trainId = body.GetU32();
      break;
    default:
      // An unknown sub-code has no known layout, so the reader is marked failed and ReadOk below
      // returns false.
      body.Fail();
      break;
  }
  return ReadOk(body);
}

bool ReadToTrainDriver(WireReader& body, std::uint32_t& subCode, std::uint32_t& trainId) {
  subCode = body.GetU32();
  // Any other sub-code gives train id 0 and consumes only the first 4 bytes.
  trainId = subCode == kToTrainDriverForward ? body.GetU32() : 0;
  return ReadOk(body);
}

// Two positions of 16 bytes and two u32 make a body of 40 bytes, 46 with the header.
void WritePlayerPositionReport(WireWriter& writer, std::uint32_t trainId, std::uint32_t value,
                               const WorldPosition& first, const WorldPosition& second) {
  const std::uint32_t record = writer.BeginRecord(MsgPlayerPosition);
  writer.PutU32(trainId);
  writer.PutU32(value);
  writer.PutWorldPosition(first);
  writer.PutWorldPosition(second);
  writer.EndRecord(record);
}

// The report carries no player id or name, so those fields stay empty and the caller has to know
// whose connection it came from.
bool ReadPlayerPositionReport(WireReader& body, PlayerPositionMsg& message) {
  message = PlayerPositionMsg{};
  message.trainId = body.GetU32();
  message.value = body.GetU32();
  ReadPositionPair(body, message);
  return ReadOk(body);
}

// Has the same message type as the report, but its first u32 is a player id, not a train id.
// Reading it with ReadPlayerPositionReport would give a wrong train without failing.
void WritePlayerPositionRelay(WireWriter& writer, const Player& sender) {
  const std::uint32_t record = writer.BeginRecord(MsgPlayerPosition);
  writer.PutU32(sender.id);
  writer.PutU32(sender.reportedValue);
  WritePositionPair(writer, sender);
  writer.PutName32(PlayerName(sender));
  writer.EndRecord(record);
}

void SendPlayerPositionRelay(const Player& sender) {
  if (!ServerRole()) return;
  SendMessage(MsgPlayerPosition, ToAllBut(sender.socket), Wake::Yes,
              [&](WireWriter& writer) { WritePlayerPositionRelay(writer, sender); });
}

bool ReadPlayerPositionRelay(WireReader& body, PlayerPositionMsg& message) {
  message = PlayerPositionMsg{};
  message.playerId = body.GetU32();
  message.value = body.GetU32();
  ReadPositionPair(body, message);
  message.name = body.GetName32();
  return ReadOk(body);
}

// Unlike the relay it also holds the reported train id, between the player id and the value, which
// adds 4 bytes: 82 instead of 78.
void WritePlayerState(WireWriter& writer, const Player& player, bool own) {
  const std::uint32_t record = writer.BeginRecord(own ? MsgOwnPosition : MsgPlayerPosition);
  writer.PutU32(player.id);
  writer.PutU32(player.reportedTrainId);
  writer.PutU32(player.reportedValue);
  WritePositionPair(writer, player);
  writer.PutName32(PlayerName(player));
  writer.EndRecord(record);
}

void SendPlayerState(const Player& player, std::uint32_t socket) {
  if (!ServerRole() || !Reachable(&player) || (player.flags & kPlayerPositionKnown) == 0) return;
  // Reachable has already ruled out a player socket of 0, so a broadcast with socket 0 can never
  // pass for his own.
  const bool own = socket == player.socket;
  SendMessage(own ? MsgOwnPosition : MsgPlayerPosition, ToSocketOrAll(socket), Wake::Yes,
              [&](WireWriter& writer) { WritePlayerState(writer, player, own); });
}

bool ReadPlayerState(WireReader& body, PlayerPositionMsg& message) {
  message = PlayerPositionMsg{};
  message.playerId = body.GetU32();
  message.trainId = body.GetU32();
  message.value = body.GetU32();
  ReadPositionPair(body, message);
  message.name = body.GetName32();
  return ReadOk(body);
}

// The order is the save format: a field added or moved here needs a new version and a matching
// test in ReadPlayerRecord.
void WritePlayerRecord(WireWriter& writer, const Player& player) {
  const std::uint32_t record = writer.BeginRecord(RecPlayer);
  writer.PutU32(player.id);
  writer.PutU32(player.kind);
  writer.PutName32(PlayerName(player));
  writer.PutU8(player.isNew);
  writer.PutU8(player.inGame);
  writer.PutU32(player.flags);
  writer.PutU32(player.ipv4Address);
  writer.PutU32(player.port);
  // The helped player is saved as an id, because a pointer means nothing once the session is
  // loaded again.
  writer.PutU32(player.helpedPlayer != nullptr ? player.helpedPlayer->id : 0);
  writer.PutU32(player.reportedTrainId);
  writer.PutU32(player.reportedValue);
  WritePositionPair(writer, player);
  writer.EndRecord(record);
}

// The version tests skip fields in the middle of the record, so each must match what that version
// wrote; one wrong test shifts every field after it.
bool ReadPlayerRecord(WireReader& body, std::uint32_t version, PlayerRecordMsg& message) {
  message = PlayerRecordMsg{};
  message.id = body.GetU32();
  if (version >= kSaveVersionPlayerKind) message.kind = body.GetU32();
  // Version 100 gives 12 bytes, 107 gives 24 and 108 gives 32.
  const std::uint32_t nameBytes = version >= kSaveVersionName32 ? 32 : version >= kSaveVersionName24 ? 24 : 12;
  message.name = body.GetNameField(nameBytes);
  message.isNew = body.GetU8();
  message.inGame = body.GetU8();
  message.flags = body.GetU32();
  message.ipv4Address = body.GetU32();
  message.port = body.GetU32();
  // Only the id is known here; linking it to a player is left to the caller.
  if (version >= kSaveVersionHelper) message.helpedId = body.GetU32();
  if (version >= kSaveVersionPlayerReport) {
    message.reportedTrainId = body.GetU32();
    message.reportedValue = body.GetU32();
    message.first = body.GetFiniteWorldPosition();
    message.second = body.GetFiniteWorldPosition();
  }
  return ReadOk(body);
}
