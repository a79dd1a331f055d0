// The route loader: track sections and shapes, the track database and its pin
// links, the signal configuration with its scripts, in the order the track
// model needs them, and the freeing of it all.
#include "route/route_loader.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/utf16.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/msts_stream.h"
#include "route/msts/msts_tokenizer.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_units.h"
#include "route/signals/station_markers.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_sections.h"

namespace {

// A .tdb saved compressed or binary starts with the 8-bit "SIMISA", which
// read as UTF-16 gives these three units; such a file holds no text blocks.
constexpr std::u16string_view kEightBitSimis = u"\u4953\u494D\u4153";

void FreeTables() {
  // The units and markers point into the tables freed below.
  FreeStationList(&stationMarkers);
  FreeSignalUnits();
  FreeTrackSections();
  FreeTrackNodes();
  FreeTrackItems();
  FreeSignalConfig();
}



// "tritemtable": the first block of that name in the whole text. Its count
// must fit its content, which is known only at its end: the items' reports
// wait for that.
bool LoadItemTable(MstsStream& stream) {
  if (const std::optional<std::uint64_t> seen = stream.FirstSeen(u"tritemtable")) {
    stream.SeekToOpen(*seen, u"tritemtable");  // met before the nodes were all read
  } else if (!stream.NextOpen(u"tritemtable")) {
    // Without an item table there is nothing the nodes' references could name.
    for (TDBNode& node : trackNodes) {
      node.itemRefs.clear();
      node.itemRefCount = 0;
    }
    return true;
  }
  const int depth = stream.Depth();
  const std::uint32_t itemCount = stream.ReadCount();
  const std::uint64_t start = stream.FirstWordPosition();
  if (itemCount > stream.Length() - start) return false;
  trackItems.resize(itemCount);
  trackItemCount = itemCount;
  ReportHold hold;
  const bool read = LoadTrackItems(stream, depth, trackItems, trackItemCount, trackNodes, trackNodeCount);
  stream.SkipToClose(depth);
  const std::uint64_t end = std::max(stream.ContentEnd(), start);
  if (itemCount > end - start) return false;
  hold.Release();
  return read;
}

bool LoadTrackDatabase(const std::u16string& fileName) {
  const std::u16string path = routeFolder + fileName + u".tdb";
  ReportProgress("Loading route track database");
  ReportFileOpen(31, path);
  // The name comes from the route's .trk: it may only name a file in the route folder.
  if (!platform::IsConfinedRelativePath(fileName)) return false;
  MstsStream stream;
  if (!stream.Open(path, {.keepCase = true})) return false;
  if (stream.StartsWith(kEightBitSimis)) return false;
  stream.Watch(u"tritemtable");
  if (!stream.NextOpen(u"tracknodes")) return false;
  const std::uint32_t nodeCount = stream.ReadCount();
  if (nodeCount > stream.Length() - stream.FirstWordPosition()) return false;
  trackNodes.assign(nodeCount, TDBNode{});
  trackNodeCount = nodeCount;
  if (!LoadTrackNodes(stream, trackNodes, trackNodeCount)) {
    ReportError(31);
    return false;
  }
  return LoadItemTable(stream);
}

// The shared read buffer: 10,000,000 bytes, replaced by one of a file's size
// when a file is larger. The script compiler works in what the sigcfg text
// leaves of it, so its size follows the files read before.
constexpr std::uint32_t kLoadBufferBytes = 10'000'000;

std::uint32_t LoadBufferBytes(std::initializer_list<std::u16string> paths) {
  std::uint64_t bytes = kLoadBufferBytes;
  for (const std::u16string& path : paths) {
    platform::ReadOnlyFile file;
    if (file.Open(path)) bytes = std::max(bytes, file.Size());
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, UINT32_MAX));
}

}  // namespace

bool LoadRouteData(std::u16string_view tsectionName) {
  if (!routeContext || !routeContext->names || routeContext->names->fileName.empty()) return false;
  FreeTables();
  // A route without sigcfg.dat must not inherit the last route's setting.
  shuntingAutoModeOff = 0;
  try {
    if (!LoadGlobalTrackSections(tsectionName)) return false;
    if (!LoadRouteTrackSections()) return false;
    if (!LoadTrackDatabase(routeContext->names->fileName)) return false;
    LinkBrokenPins();
    const std::u16string& fileName = routeContext->names->fileName;
    return LoadSignalConfig(LoadBufferBytes({mstsFolder + u"GLOBAL\\" + std::u16string(tsectionName),
                                             routeFolder + u"tsection.dat", routeFolder + fileName + u".tdb"}));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void UnloadRouteData() { FreeTables(); }
