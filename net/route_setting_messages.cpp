// The route-setting messages.
#include "net/route_setting_messages.h"

#include "dispatch/route_setting_net_link.h"
#include "dispatch/route_settings.h"
#include "dispatch/trains.h"
#include "net/message_ids.h"
#include "net/message_read.h"
#include "net/message_send.h"
#include "net/wire_format.h"
#include "platform/wide_format.h"
#include "route/data/route_data.h"

namespace {

// The path's number among its route's paths, from 1; 0 for none.
std::uint16_t PathNumber(const QELTrainRoutePath* path) {
  const std::int32_t index = GetTrainRoutePathIndex(path);
  // Index 0 travels as 1 and 0xFFFE as 0xFFFF. A higher index would not fit 16 bits once 1 is
  // added, so it is sent as no path.
  return index >= 0 && index < 0xFFFF ? static_cast<std::uint16_t>(index + 1) : 0;
}

// The inverse of PathNumber: 3 gives the path at index 2. Zero is caught first, since 0 - 1u would
// wrap to a huge index.
QELTrainRoutePath* PathByNumber(const QELTrainRoute* route, std::uint16_t number) {
  return number > 0 ? GetTrainRoutePath(route, number - 1u) : nullptr;
}

// Returns a view into the station's own name, not a copy, so it must be used while the station
// exists. A route without a station gives an empty view.
std::u16string_view StationName(const QELTrainRoute* route) {
  return route != nullptr && route->station != nullptr ? std::u16string_view(route->station->name)
                                                       : std::u16string_view();
}

// The tile pair of the route's start point: the world position of its first track position.
void StartTile(const QELTrainRoute* route, std::int16_t& tileX, std::int16_t& tileZ) {
  // Both are set before the early return, so a missing route or start point yields 0:0 and the
  // caller never reads an unset value.
  tileX = tileZ = 0;
  if (route == nullptr || route->start == nullptr) return;
  tileX = route->start->point1.position.tileX;
  tileZ = route->start->point1.position.tileZ;
}

}  // namespace

// ReadRouteSetting takes the fields in exactly this order, so both must change together. Pointers
// cannot travel: train and route go as ids, with 0 for none, and the path as its number. Station
// name and start tile go along so that the receiver can check that its route of that id is the
// same one.
void WriteRouteSetting(const MultRouteSetting& setting, WireWriter& writer) {
  std::int16_t tileX, tileZ;
  StartTile(setting.route, tileX, tileZ);
  const std::uint32_t record = writer.BeginRecord(MsgRouteSetting);
  writer.PutU32(setting.id);
  writer.PutU32(setting.train != nullptr ? setting.train->id : 0);
  writer.PutU32(setting.route != nullptr ? setting.route->id : 0);
  writer.PutStr16Opt(StationName(setting.route));
  writer.PutI16(tileX);
  writer.PutI16(tileZ);
  writer.PutU8(setting.reversed);
  writer.PutU8(setting.holdNext);
  writer.PutU8(setting.tailLeads);
  writer.PutF32(setting.approachDistance);
  writer.PutI32(setting.priority);
  writer.PutU8(setting.state);
  writer.PutU16(PathNumber(setting.path));
  writer.PutU16(setting.pointsSet);
  writer.EndRecord(record);
}

void WriteRouteSettingDelete(WireWriter& writer, std::uint32_t settingId) {
  const std::uint32_t record = writer.BeginRecord(MsgRouteSettingDelete);
  writer.PutU32(settingId);
  writer.EndRecord(record);
}

// Does nothing outside a network session. With deleted set only the setting's id is sent, so the
// receiver must find its own copy by that id.
void SendRouteSetting(const MultRouteSetting& setting, std::uint32_t socket, std::uint32_t except, bool deleted) {
  const NetRole role = CurrentNetRole();
  if (role == NetRole::None) return;
  // A client has only the server to talk to, so socket and except are ignored there. On the
  // server, either one being nonzero selects the addressing by connection; with both 0 the message
  // goes to the dispatchers.
  const MessageAddress address = role == NetRole::Client ? ToServer()
                                 : socket != 0 || except != 0 ? ToSocketOrAllBut(socket, except)
                                                              : ToDispatchers();
  if (deleted) {
    SendMessage(MsgRouteSettingDelete, address, Wake::No,
                [&](WireWriter& writer) { WriteRouteSettingDelete(writer, setting.id); });
  } else {
    SendMessage(MsgRouteSetting, address, Wake::No, [&](WireWriter& writer) { WriteRouteSetting(setting, writer); });
  }
}

// False means only that the body could not be read, and setting is then back to its defaults. A
// readable setting whose route or train is not found here still returns true, with the state
// refused and errorText filled, so a caller must look at the state as well.
bool ReadRouteSetting(MultRouteSetting& setting, WireReader& body, std::u16string& errorText) {
  errorText.clear();
  setting = MultRouteSetting{};
  setting.id = body.GetU32();
  const std::uint32_t trainId = body.GetU32();
  const std::uint32_t routeId = body.GetU32();
  const std::u16string stationName = body.GetStr16Opt();
  const std::int16_t tileX = body.GetI16();
  const std::int16_t tileZ = body.GetI16();
  setting.reversed = body.GetU8();
  setting.holdNext = body.GetU8();
  setting.tailLeads = body.GetU8();
  setting.approachDistance = body.GetFiniteF32();
  setting.priority = body.GetI32();
  setting.state = body.GetU8();
  const std::uint16_t pathNumber = body.GetU16();
  setting.pointsSet = body.GetU16();
  // One check after the last field covers all the reads before it, and no id is looked up from a
  // broken body.
  if (body.Failed()) {
    setting = MultRouteSetting{};
    return false;
  }

  QELTrainRoute* route = FindTrainRoute(routeId, stationName);
  std::int16_t startX, startZ;
  StartTile(route, startX, startZ);
  // A route found by id and station is still turned down when its start tile differs: 100:200
  // received against 100:201 here counts as not found.
  if (route == nullptr || startX != tileX || startZ != tileZ) {
    route = nullptr;
    setting.state = kRouteSettingRefused;
    // A route without a station is named with an empty station.
    errorText = platform::FormatWide(u"Не найден маршрут ID %i, станция %s, участок %i:%i", routeId, stationName,
                                     tileX, tileZ);
  }
  setting.route = route;
  setting.train = FindTrainById(trainId, trainList);
  // When the route is missing too, this text replaces the route's, so only the train is reported.
  if (setting.train == nullptr) {
    setting.state = kRouteSettingRefused;
    errorText = platform::FormatWide(u"Не найден поезд ID %i", trainId);
  }
  setting.path = PathByNumber(route, pathNumber);
  // Set and occupied both presuppose a chosen path. Without one the setting falls back to waiting;
  // a refusal made above is neither of the two states and stays.
  if (setting.path == nullptr &&
      (setting.state == kRouteSettingSet || setting.state == kRouteSettingOccupied)) {
    setting.state = kRouteSettingWaiting;
  }
  if (route != nullptr) {
    // The ends are not in the message but follow from the route: a reversed setting runs from the
    // route's end to its start. Without a route both keep their defaults.
    setting.from = setting.reversed ? route->end : route->start;
    setting.to = setting.reversed ? route->start : route->end;
  }
  return true;
}

// Carries two ids: the one the requester used, by which it can match the answer to its request,
// and the id of the setting given here, 0 when there is none.
void WriteRouteSettingResult(WireWriter& writer, const MultRouteSetting* setting, std::uint32_t requesterId,
                             bool ok, std::u16string_view text) {
  const std::uint32_t record = writer.BeginRecord(MsgRouteSettingResult);
  writer.PutU32(requesterId);
  writer.PutU32(setting != nullptr ? setting->id : 0);
  writer.PutU8(ok ? 1 : 0);
  writer.PutStr16Opt(text);
  writer.EndRecord(record);
}

// socket matters only on the server, which answers that one connection; a client's result goes to
// the server.
void SendRouteSettingResult(const MultRouteSetting* setting, std::uint32_t requesterId, std::uint32_t socket,
                            bool ok, std::u16string_view text) {
  const NetRole role = CurrentNetRole();
  if (role == NetRole::None) return;
  SendMessage(MsgRouteSettingResult, role == NetRole::Client ? ToServer() : ToSocket(socket), Wake::No,
              [&](WireWriter& writer) { WriteRouteSettingResult(writer, setting, requesterId, ok, text); });
}

// The fields are stored before the body is checked, so message may be used only after a true
// result.
bool ReadRouteSettingResult(WireReader& body, RouteSettingResultMsg& message) {
  message.requesterId = body.GetU32();
  message.serverId = body.GetU32();
  message.ok = body.GetU8();
  message.text = body.GetStr16Opt();
  return ReadOk(body);
}

bool ReadRouteSettingDelete(WireReader& body, std::uint32_t& settingId) {
  settingId = body.GetU32();
  return ReadOk(body);
}

// The short form for a setting the receiver already has: no train, route or direction. The order
// differs from WriteRouteSetting, with priority and approach distance after the path number here,
// so the two bodies cannot share a reader.
void WriteRouteSettingState(WireWriter& writer, const MultRouteSetting& setting) {
  const std::uint32_t record = writer.BeginRecord(MsgRouteSettingState);
  writer.PutU32(setting.id);
  writer.PutU8(setting.state);
  writer.PutU16(PathNumber(setting.path));
  writer.PutI32(setting.priority);
  writer.PutF32(setting.approachDistance);
  writer.PutU16(setting.pointsSet);
  writer.EndRecord(record);
}

// Unlike SendRouteSetting it takes no connection to address or leave out: the server's update goes
// to the dispatchers as a group.
void SendRouteSettingState(const MultRouteSetting& setting) {
  const NetRole role = CurrentNetRole();
  if (role == NetRole::None) return;
  SendMessage(MsgRouteSettingState, role == NetRole::Client ? ToServer() : ToDispatchers(), Wake::No,
              [&](WireWriter& writer) { WriteRouteSettingState(writer, setting); });
}

bool ReadRouteSettingState(WireReader& body, RouteSettingStateMsg& message) {
  message.id = body.GetU32();
  message.state = body.GetU8();
  message.pathNumber = body.GetU16();
  message.priority = body.GetI32();
  message.approachDistance = body.GetFiniteF32();
  message.pointsSet = body.GetU16();
  return ReadOk(body);
}

// Without full only the priority is taken and the rest of the message is ignored. With full the
// path number is resolved among the paths of setting.route, so the setting must already have its
// route.
void ReadRouteSettingUpdate(MultRouteSetting& setting, const RouteSettingStateMsg& message, bool full) {
  setting.priority = message.priority;
  if (!full) return;
  setting.state = message.state;
  setting.path = PathByNumber(setting.route, message.pathNumber);
  setting.approachDistance = message.approachDistance;
  setting.pointsSet = message.pointsSet;
}

namespace {

// Lets the dispatch code send through its own interface. The leading :: is needed: inside the
// class the plain name means the member itself, which would call itself without end.
class NetRouteSettingLink final : public RouteSettingNetLink {
 public:
  void SendRouteSetting(const MultRouteSetting& setting, std::uint32_t socket, std::uint32_t except,
                        bool deleted) override {
    ::SendRouteSetting(setting, socket, except, deleted);
  }
  void SendRouteSettingState(const MultRouteSetting& setting) override { ::SendRouteSettingState(setting); }
};

}  // namespace

RouteSettingNetLink& NetworkRouteSettingLink() {
  // Created on the first call and shared by all later ones, so the returned reference may be kept.
  static NetRouteSettingLink link;
  return link;
}
