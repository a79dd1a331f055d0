// The session, login and control messages.
#include "net/session_messages.h"

#include <utility>

#include "dispatch/game_clock.h"
#include "net/message_ids.h"
#include "net/message_read.h"
#include "net/message_send.h"
#include "net/net_package.h"
#include "net/wire_format.h"
#include "route/msts/route_context.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"

namespace {

// Both logins share this body and differ only in the record type. The nickname is cut to
// kMaxNicknameUnits because ReadLogin refuses a longer one; an empty one is still written here and
// is refused at the other end. A four-unit name gives 6 bytes of header, 2 of version, 2 of count,
// 8 of name and 2 of zero unit, 20 in all.
void WriteLogin(WireWriter& writer, std::uint16_t type, std::u16string_view nickname) {
  const std::uint32_t record = writer.BeginRecord(type);
  writer.PutU16(kProtocolVersion);
  writer.PutStr16(nickname.substr(0, kMaxNicknameUnits));
  writer.EndRecord(record);
}

// The type travels in the package, not in its bytes: callers write a bare body with no
// BeginRecord, and the readers of these packages expect none.
std::unique_ptr<NetPackage> LocalPackage(std::uint32_t type) { return NewNetPackage(AddrAll, 0, type); }

}  // namespace

void WriteDispatcherLogin(WireWriter& writer, std::u16string_view nickname) {
  WriteLogin(writer, MsgLoginDispatcher, nickname);
}

void WriteDriverLogin(WireWriter& writer, std::u16string_view nickname) { WriteLogin(writer, MsgSession, nickname); }

// The version is stored before any check, so a refused login still tells the caller which protocol
// the peer speaks.
bool ReadLogin(WireReader& body, LoginMsg& message) {
  message.version = body.GetU16();
  const std::uint16_t n = body.GetU16();
  // The count is checked before it is used, so a peer cannot make GetUnits take more than 15
  // units.
  if (body.Failed() || n == 0 || n > kMaxNicknameUnits) return false;
  // The name is taken by its count; a peer that leaves out the zero unit is still understood.
  message.nickname = body.GetUnits(n);
  // A zero unit inside the counted name refuses the login, so an accepted nickname is the same
  // text whether it is read by its count or up to its first zero.
  if (body.Failed() || message.nickname.find(u'\0') != std::u16string::npos) return false;
  if (body.Remaining() >= 2) body.GetU16();
  return true;
}

std::u16string MakeServerTitle(std::u16string_view displayName, std::u16string_view routeId,
                               std::uint8_t season) {
  static constexpr const char16_t* kSeasonWords[] = {u"Весна", u"Лето", u"Осень", u"Зима"};
  std::u16string title = u"Маршрут: ";
  title += displayName.empty() ? routeId : displayName;
  title += u"\r\nСезон: ";
  // The season comes from the route or the wire as a plain byte, so the bound keeps the array
  // index valid. Season 3 ends the title with the last word; season 4 leaves the label with
  // nothing after it.
  if (season < 4) title += kSeasonWords[season];
  return title;
}

std::u16string MakeRouteSeasonText() {
  // Without an open route both names are empty and the season is 0, so the text keeps its two
  // labelled lines.
  if (routeContext == nullptr || routeContext->names == nullptr) return MakeServerTitle({}, {}, 0);
  return MakeServerTitle(routeContext->names->displayName, routeContext->names->routeId, routeContext->season);
}

RouteInfoMsg CurrentRouteInfo() {
  RouteInfoMsg info;
  if (routeContext != nullptr) {
    info.season = routeContext->season;
    info.weather = routeContext->weather;
    if (routeContext->names != nullptr) info.routeId = routeContext->names->routeId;
  }
  // The counts come from the track globals whether or not a route context exists; season, weather
  // and route id stay at their defaults without one.
  info.nodeCount = trackNodeCount;
  info.itemCount = trackItemCount;
  return info;
}

// Unframed, because the block is embedded both in the login reply and in the local route package.
// ReadRouteInfo takes the fields in this same order, so the two must change together.
void WriteRouteInfo(WireWriter& writer, const RouteInfoMsg& info) {
  writer.PutU8(info.season);
  writer.PutU8(info.weather);
  writer.PutStr16(info.routeId);
  writer.PutU32(info.nodeCount);
  writer.PutU32(info.itemCount);
}

bool ReadRouteInfo(WireReader& body, RouteInfoMsg& info) {
  info.season = body.GetU8();
  info.weather = body.GetU8();
  info.routeId = body.GetStr16();
  info.nodeCount = body.GetU32();
  info.itemCount = body.GetU32();
  return ReadOk(body);
}

// No length is written, so the receiver must take the u16 type itself and hand the rest to
// ReadLoginReply.
void WriteLoginReply(WireWriter& writer, std::u16string_view title, const RouteInfoMsg& info) {
  writer.PutU16(MsgSession);
  writer.PutU16(kProtocolVersion);
  writer.PutStr16(title);
  WriteRouteInfo(writer, info);
}

// The version is only passed on, not compared; accepting or refusing it is up to the caller.
bool ReadLoginReply(WireReader& reply, LoginReplyMsg& message) {
  message.version = reply.GetU16();
  message.title = reply.GetStr16();
  return ReadRouteInfo(reply, message.route);
}

// The title has no count: the package's length bounds it and the zero unit ends it. Three units
// make a body of 8 bytes.
std::unique_ptr<NetPackage> MakeServerTitlePackage(std::u16string_view title) {
  auto package = LocalPackage(MsgServerTitle);
  WireWriter writer(*package);
  writer.PutUnits(title);
  writer.PutU16(0);
  writer.Finish();
  return package;
}

std::unique_ptr<NetPackage> MakeRouteInfoPackage(const RouteInfoMsg& info) {
  auto package = LocalPackage(MsgRouteInfo);
  WireWriter writer(*package);
  WriteRouteInfo(writer, info);
  writer.Finish();
  return package;
}

std::unique_ptr<NetPackage> MakeEmptyLocalPackage(std::uint32_t type) { return LocalPackage(type); }

bool ReadServerTitle(WireReader& body, std::u16string& title) {
  title.clear();
  // An odd number of bytes cannot be whole UTF-16 units.
  if (body.Remaining() % 2 != 0) {
    body.Fail();
    return false;
  }
  // Everything left is taken and then cut at the first zero: 8 bytes give four units, and a zero
  // at index 3 leaves a title of three. A body without a zero is kept whole.
  title = body.GetUnits(body.Remaining() / 2);
  const std::size_t zero = title.find(u'\0');
  if (zero != std::u16string::npos) title.resize(zero);
  return ReadOk(body);
}

void WriteLoginRefusal(WireWriter& writer, std::uint16_t code) { writer.PutU16(code); }

void WriteStartupRefused(WireWriter& writer) { WriteHeaderOnly(writer, MsgStartupRefused); }

void WriteStartupBegin(WireWriter& writer) { WriteHeaderOnly(writer, MsgSession); }

void WriteStartupEnd(WireWriter& writer) { WriteHeaderOnly(writer, MsgStartupEnd); }

void SendStartupBegin(std::uint32_t socket) {
  if (!ServerRole()) return;
  SendMessage(MsgSession, ToSocket(socket), Wake::No, WriteStartupBegin);
}

void SendStartupEnd(std::uint32_t socket) {
  if (!ServerRole()) return;
  // Wakes, unlike the begin, so that messages queued earlier without a wake do not stay waiting
  // once the startup data is complete.
  SendMessage(MsgStartupEnd, ToSocket(socket), Wake::Yes, WriteStartupEnd);
}

void WriteGameClock(WireWriter& writer, float seconds) {
  const std::uint32_t record = writer.BeginRecord(MsgGameClock);
  writer.PutF32(seconds);
  writer.EndRecord(record);
}

void SendGameClock(std::uint32_t socket) {
  if (!ServerRole()) return;
  // The clock is read once here and captured by value, so the builder writes this reading even if
  // gameClock moves on.
  const float seconds = gameClock;
  SendMessage(MsgGameClock, ToSocketOrAll(socket), Wake::No,
              [seconds](WireWriter& writer) { WriteGameClock(writer, seconds); });
}

bool ReadGameClock(WireReader& body, float& seconds) {
  seconds = body.GetFiniteF32();
  return ReadOk(body);
}

void WritePause(WireWriter& writer, bool paused) {
  const std::uint32_t record = writer.BeginRecord(MsgPause);
  writer.PutU8(paused ? 1 : 0);
  writer.EndRecord(record);
}

void SendPauseState(bool paused, std::uint32_t socket) {
  if (!ServerRole()) return;
  SendMessage(MsgPause, ToSocketOrAll(socket), Wake::Yes, [paused](WireWriter& writer) { WritePause(writer, paused); });
}

bool ReadPause(WireReader& body, std::uint8_t& paused) {
  paused = body.GetU8();
  return ReadOk(body);
}

// The caller must keep the returned start and pass it to EndRecord after the last record. Until
// then the length field is not valid, and ReadSavedSessionHeader would refuse the file.
std::uint32_t WriteSavedSessionHeader(WireWriter& writer) {
  const std::uint32_t start = writer.BeginRecord(MsgSession);
  writer.PutU16(kSavedSessionVersion);
  return start;
}

bool ReadSavedSessionHeader(WireReader& file, std::uint16_t& version) {
  const std::uint16_t type = file.GetU16();
  const std::uint32_t length = file.GetU32();
  version = file.GetU16();
  // The stored length must equal the end of the reader, so a file whose header says 100 bytes but
  // which was cut to 90 is refused. This needs a reader over the whole file, still at its start.
  // The version is handed back unchecked.
  if (!file.Failed() && (type != MsgSession || length != file.End())) file.Fail();
  return ReadOk(file);
}

// The path has a 32-bit count, unlike the Str16 texts of the network messages, so it must be read
// with GetStr32.
void WriteRouteNameRecord(WireWriter& writer, std::u16string_view trkPath) {
  const std::uint32_t record = writer.BeginRecord(RecRouteName);
  writer.PutStr32(trkPath);
  writer.EndRecord(record);
}

bool ReadRouteNameRecord(WireReader& body, std::u16string& trkPath) {
  trkPath = body.GetStr32();
  return ReadOk(body);
}
