// The joined route's check against the local installation.
#include "net/joined_route.h"

#include <optional>
#include <string>

#include "net/session_messages.h"
#include "platform/files.h"
#include "route/msts/console_link.h"
#include "route/msts/msts_paths.h"
#include "route/msts/msts_stream.h"
#include "route/msts/route_catalogue.h"

// Compares the route a server offers with the installed one. CheckRouteInfo copies season and
// weather into joinedRoute, looks the route id up in the catalogue and stores its index, then
// CheckTdbCounts sets the server's counts against those ReadTdbCounts takes from the local track
// database. A refusal does not reset joinedRoute, so only the return value tells whether the route
// can be joined.
JoinedRoute joinedRoute;

namespace {

void Log(std::u16string_view text) { Console().LogLine(text, 0); }

struct TdbCounts {
  std::uint32_t nodes = 0;
  std::uint32_t items = 0;
};

// The declared counts, read as the route loader reads them.
std::optional<TdbCounts> ReadTdbCounts(const std::u16string& path) {
  MstsStream stream;
  if (!stream.Open(path, {})) return std::nullopt;
  TdbCounts counts;
  // The two blocks may stand in either order: a tritemtable passed while searching for tracknodes
  // is remembered and returned to.
  stream.Watch(u"tritemtable");
  if (stream.NextOpen(u"tracknodes")) counts.nodes = stream.ReadCount();
  if (const std::optional<std::uint64_t> seen = stream.FirstSeen(u"tritemtable")) {
    stream.SeekToOpen(*seen, u"tritemtable");
    counts.items = stream.ReadCount();
  } else if (stream.NextOpen(u"tritemtable")) {
    counts.items = stream.ReadCount();
  }
  return counts;
}

}  // namespace

bool CheckTdbCounts(const RouteDescr& entry, std::uint32_t nodes, std::uint32_t items) {
  // The file name comes from the .trk: it may only name a file in the route folder.
  if (!platform::IsConfinedRelativePath(entry.fileName)) return false;
  const std::optional<TdbCounts> counts =
      ReadTdbCounts(mstsFolder + u"ROUTES\\" + entry.routeDir + u"\\" + entry.fileName + u".tdb");
  if (!counts) return false;
  // Both counts are tested before returning, so a file wrong in both logs two lines.
  if (counts->nodes != nodes) Log(u"Count of route track nodes doesn't match");
  if (counts->items != items) Log(u"Count of route track items doesn't match");
  return counts->nodes == nodes && counts->items == items;
}

bool CheckRouteInfo(const RouteInfoMsg& info) {
  joinedRoute.season = info.season;
  joinedRoute.weather = info.weather;
  if (info.routeId.empty()) {
    Log(u"[ERROR] No route id");
    return false;
  }
  const RouteDescr* entry = FindRouteDescr(info.routeId);
  if (entry == nullptr) {
    Log(u"[ERROR] Could not find route with this id: " + info.routeId);
    return false;
  }
  // Stored before the counts are checked: a mismatch leaves it naming the local entry, an empty or
  // unknown id leaves the earlier index.
  joinedRoute.routeIndex = GetRouteDescrIndex(entry);
  if (!CheckTdbCounts(*entry, info.nodeCount, info.itemCount)) {
    Log(u"[ERROR] Different versions of the route. Can't participate in multiplayer.");
    return false;
  }
  return true;
}
