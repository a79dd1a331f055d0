// The list of route settings, adding and removing settings, and the lookups.
#include "dispatch/route_settings.h"

#include <vector>

#include "dispatch/net_receive_link.h"
#include "dispatch/route_setting_net_link.h"
#include "dispatch/session_state.h"
#include "dispatch/trains.h"
#include "platform/tick.h"
#include "route/data/route_data.h"

MultRouteSetting* routeSettings = nullptr;
// Points at an unlisted request, at the server's listed copy of it once accepted, or at a listed
// setting whose removal is awaited.
MultRouteSetting* pendingRouteSetting = nullptr;

namespace {

// The result ends above every listed id whatever the list order: with base 1 and listed ids 3, 7,
// 5 it becomes 4, then 8, and 5 leaves it.
std::uint32_t NewRouteSettingId(std::uint32_t base) {
  std::uint32_t id = base;
  for (const MultRouteSetting* s = routeSettings; s != nullptr; s = s->next) {
    if (s->id >= id) id = s->id + 1;
  }
  return id;
}

// From the tail backwards, the first setting of the same train or of a
// priority at most the new one's; null: the head.
MultRouteSetting* PlaceFor(const MultRouteSetting& setting) {
  MultRouteSetting* tail = routeSettings;
  while (tail != nullptr && tail->next != nullptr) tail = tail->next;
  // Among priorities 1, 2, 5 a new 2 goes right after the listed 2, so equal ones keep their order
  // of arrival. A setting of the same train stops the walk even when its priority number is
  // larger, so a train's new setting never gets ahead of its earlier ones.
  for (MultRouteSetting* s = tail; s != nullptr; s = s->prev) {
    if (s->train == setting.train || s->priority <= setting.priority) return s;
  }
  return nullptr;
}

std::uint32_t TrainIdOf(const MultRouteSetting& setting) { return setting.train != nullptr ? setting.train->id : 0; }

const QELRouteStation* StationOf(const MultRouteSetting& setting) {
  return setting.route != nullptr ? setting.route->station : nullptr;
}

// A dispatcher client's wait for its server while pending() holds: the
// messages received so far are applied, then the client thread is waited on
// for a second, until the answer comes, the time runs out or the connection
// ends.
template <typename Pending>
void WaitForServer(std::uint32_t limitMs, Pending pending) {
  const std::uint32_t start = platform::GetTickCount();
  NetReceiveLink& receive = NetReceive();
  // Unsigned subtraction keeps the elapsed time right across a wrap of the tick count: from
  // 0xFFFFFF00 to 0x00000100 it gives 512 ms.
  while (pending() && platform::GetTickCount() - start < limitMs) {
    receive.ProcessNetPackages();
    // The messages just applied may have brought the answer, and waiting on the thread again would
    // only delay the caller.
    if (!pending()) break;
    if (!receive.WaitOnClientThread(kRouteSettingWaitStepMs)) {
      // The connection is gone: whatever it delivered before it ended counts.
      receive.ProcessNetPackages();
      break;
    }
  }
}

bool AddOwnRequest(MultRouteSetting* setting) {
  setting->id = NewRouteSettingId(kClientRouteSettingIdBase);
  setting->state = kRouteSettingAwaitingServer;
  // Must be set before the wait: ApplyRouteSettingResult finds the request through it and would
  // otherwise ignore the answer.
  pendingRouteSetting = setting;
  RouteSettingNet().SendRouteSetting(*setting, 0, 0, false);
  WaitForServer(kRouteSettingAddWaitMs, [setting] { return setting->state == kRouteSettingAwaitingServer; });
  // On acceptance ApplyRouteSettingResult has replaced the request here with the server's copy or
  // null; after a timeout it is still the request itself.
  MultRouteSetting* copy = pendingRouteSetting;
  pendingRouteSetting = nullptr;
  // Catches both 254 (unanswered) and 255 (refused); the record was never listed, so the caller
  // still owns it.
  if (setting->state >= kRouteSettingAwaitingServer) return false;
  if (copy != nullptr && copy != setting && IsRouteSettingListed(copy)) {
    // The caller's record takes the place and the fields of the server's copy.
    MultRouteSetting fields = *copy;
    fields.next = fields.prev = nullptr;
    *setting = fields;
    // The copy serves as the anchor, so it is deleted only after the caller's record stands right
    // behind it and inherits its place.
    InsertRouteSetting(setting, routeSettings, copy);
    DeleteRouteSetting(copy, routeSettings);
  } else {
    // No copy was announced: the request itself is listed under the server's id.
    InsertRouteSetting(setting, routeSettings, PlaceFor(*setting));
  }
  return true;
}

}  // namespace

bool AddRouteSetting(MultRouteSetting* setting, bool fromServer) {
  if (setting == nullptr) return false;
  if (!InDispatcherClientRole()) {
    setting->id = NewRouteSettingId(kServerRouteSettingIdBase);
    InsertRouteSetting(setting, routeSettings, PlaceFor(*setting));
    RouteSettingNet().SendRouteSetting(*setting, 0, 0, false);
    return true;
  }
  if (fromServer) {
    // A received setting is not sent on, as that would ask the server for what it has just
    // announced.
    InsertRouteSetting(setting, routeSettings, PlaceFor(*setting));
    return true;
  }
  return AddOwnRequest(setting);
}

void InsertRouteSetting(MultRouteSetting* setting, MultRouteSetting*& list, MultRouteSetting* after) {
  if (setting == nullptr) return;
  if (after == nullptr) {
    setting->prev = nullptr;
    setting->next = list;
    if (list != nullptr) list->prev = setting;
    list = setting;
    return;
  }
  setting->prev = after;
  setting->next = after->next;
  // Must come before after->next is overwritten; afterwards it would make the setting its own
  // predecessor.
  if (after->next != nullptr) after->next->prev = setting;
  after->next = setting;
}

MultRouteSetting* UnlinkRouteSetting(MultRouteSetting* setting, MultRouteSetting*& list) {
  if (setting == nullptr) return nullptr;
  MultRouteSetting* next = setting->next;
  // A record without a predecessor that is not the head is in no list, so the head stays as it is.
  if (setting->prev != nullptr)
    setting->prev->next = next;
  else if (list == setting)
    list = next;
  if (next != nullptr) next->prev = setting->prev;
  setting->next = setting->prev = nullptr;
  return next;
}

MultRouteSetting* DeleteRouteSetting(MultRouteSetting* setting, MultRouteSetting*& list) {
  MultRouteSetting* next = UnlinkRouteSetting(setting, list);
  // Keeps the pointer from dangling, and ends the wait in RemoveRouteSetting when the removed
  // setting is the awaited one.
  if (pendingRouteSetting == setting) pendingRouteSetting = nullptr;
  delete setting;
  return next;
}

void AppendRouteSetting(MultRouteSetting* setting, MultRouteSetting*& list) {
  if (setting == nullptr) return;
  MultRouteSetting* tail = list;
  while (tail != nullptr && tail->next != nullptr) tail = tail->next;
  // In an empty list the tail is null, which InsertRouteSetting takes as the head.
  InsertRouteSetting(setting, list, tail);
}

bool RemoveRouteSetting(MultRouteSetting* setting, bool fromServer) {
  if (setting == nullptr) return false;
  if (!InDispatcherClientRole()) {
    // Sent while the record still exists, since the deletion that follows frees it.
    RouteSettingNet().SendRouteSetting(*setting, 0, 0, true);
    DeleteRouteSetting(setting, routeSettings);
    return true;
  }
  if (fromServer) {
    DeleteRouteSetting(setting, routeSettings);
    return true;
  }
  RouteSettingNet().SendRouteSetting(*setting, 0, 0, true);
  pendingRouteSetting = setting;
  const std::uint8_t savedState = setting->state;
  setting->state = kRouteSettingAwaitingServer;
  // The handler clears pendingRouteSetting when it removes the setting; the
  // record is gone then.
  WaitForServer(kRouteSettingRemoveWaitMs, [setting] {
    // The pointer is tested first because the state of a removed setting can no longer be read.
    return pendingRouteSetting == setting && setting->state == kRouteSettingAwaitingServer;
  });
  // Compares addresses only, as the record may be freed; its state is restored only when it is
  // still there.
  const bool removed = pendingRouteSetting != setting;
  if (!removed) setting->state = savedState;
  pendingRouteSetting = nullptr;
  return removed;
}

void FreeRouteSettingList(MultRouteSetting*& list) {
  while (MultRouteSetting* setting = list) {
    list = setting->next;
    delete setting;
  }
  // A pending request outside the list is forgotten here but not freed.
  pendingRouteSetting = nullptr;
}

MultRouteSetting* FindRouteSetting(MultRouteSetting* list, std::uint32_t id) {
  for (MultRouteSetting* s = list; s != nullptr; s = s->next) {
    if (s->id == id) return s;
  }
  return nullptr;
}

// A non-negative n counts down over the matches: with two settings of the train, n = 1 returns the
// second and n = 2 gives null. A negative n is left unchanged, so the walk reaches the end and
// returns the last match, or null without one.
MultRouteSetting* FindTrainRouteSetting(std::uint32_t trainId, std::int32_t n) {
  MultRouteSetting* last = nullptr;
  for (MultRouteSetting* s = routeSettings; s != nullptr; s = s->next) {
    // TrainIdOf gives 0 for a setting without a train, so the pointer is tested too, or id 0 would
    // match it.
    if (TrainIdOf(*s) != trainId || s->train == nullptr) continue;
    if (n == 0) return s;
    if (n > 0) --n;
    last = s;
  }
  return n < 0 ? last : nullptr;
}

MultRouteSetting* FindStationRouteSetting(const QELRouteStation* station, std::int32_t n) {
  MultRouteSetting* last = nullptr;
  for (MultRouteSetting* s = routeSettings; s != nullptr; s = s->next) {
    // StationOf also gives null for a setting without a route; the first test keeps those from
    // matching a null station.
    if (s->route == nullptr || StationOf(*s) != station) continue;
    if (n == 0) return s;
    if (n > 0) --n;
    last = s;
  }
  return n < 0 ? last : nullptr;
}

// Walks from the setting's own links, so an unlinked one gives null. Trains are compared by
// address, not by id.
MultRouteSetting* PrevTrainRouteSetting(const MultRouteSetting* setting) {
  if (setting == nullptr) return nullptr;
  for (MultRouteSetting* s = setting->prev; s != nullptr; s = s->prev) {
    if (s->train == setting->train) return s;
  }
  return nullptr;
}

MultRouteSetting* NextTrainRouteSetting(const MultRouteSetting* setting) {
  if (setting == nullptr) return nullptr;
  for (MultRouteSetting* s = setting->next; s != nullptr; s = s->next) {
    if (s->train == setting->train) return s;
  }
  return nullptr;
}

MultRouteSetting* NextStationRouteSetting(const MultRouteSetting* setting) {
  if (setting == nullptr || setting->route == nullptr) return nullptr;
  for (MultRouteSetting* s = setting->next; s != nullptr; s = s->next) {
    if (s->route != nullptr && StationOf(*s) == StationOf(*setting)) return s;
  }
  return nullptr;
}

// The argument is never dereferenced, only compared by address.
bool IsRouteSettingListed(const MultRouteSetting* setting) {
  if (setting == nullptr) return false;
  for (const MultRouteSetting* s = routeSettings; s != nullptr; s = s->next) {
    if (s == setting) return true;
  }
  return false;
}

void ApplyRouteSettingResult(std::uint32_t requesterId, std::uint32_t serverId, bool ok) {
  MultRouteSetting* pending = pendingRouteSetting;
  // Only a request, never a listed setting whose removal is pending, is answered so.
  if (pending == nullptr || pending->id != requesterId || IsRouteSettingListed(pending)) return;
  if (!ok) {
    pending->state = kRouteSettingRefused;
    return;
  }
  pending->id = serverId;
  // Leaving state 254 is what ends the wait in AddOwnRequest, which then reads pendingRouteSetting
  // for the copy.
  pending->state = kRouteSettingWaiting;
  MultRouteSetting* copy = FindRouteSetting(routeSettings, serverId);
  pendingRouteSetting = copy != pending ? copy : nullptr;
}

void ApplyRouteSettingDelete(std::uint32_t id) {
  // Done before the lookup, so a waiting removal counts as done even when no listed setting has
  // the id.
  if (pendingRouteSetting != nullptr && pendingRouteSetting->id == id) pendingRouteSetting = nullptr;
  // Passing true only frees the setting; false would send a new request and wait inside the
  // handling of this message.
  if (MultRouteSetting* setting = FindRouteSetting(routeSettings, id)) RemoveRouteSetting(setting, true);
}
