// The catalogue of the installed MSTS routes: one entry per .trk file of
// every route folder under ROUTES, in the order the folders and files are
// listed (sorted), with the display names the start dialog shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An empty string stands for a missing value.
struct RouteDescr {
  std::u16string trkFile;   // the .trk file name
  std::u16string routeDir;  // the route folder name under ROUTES
  std::u16string routeId;   // the .trk "routeid" value, case kept
  std::u16string fileName;  // the .trk "filename" value, case kept
  RouteDescr* next = nullptr;

  // Appends the new entry at the tail of routeCatalogue.
  RouteDescr(std::u16string_view trk, std::u16string_view dir, std::u16string_view id, std::u16string_view file);
  RouteDescr(const RouteDescr&) = delete;
  RouteDescr& operator=(const RouteDescr&) = delete;
};

extern RouteDescr* routeCatalogue;

// Lists mstsFolder + "ROUTES\" and appends an entry for every .trk of every
// route folder (a directory whose name has no dot as its first or second
// character). Returns the display names in catalogue order: the .trk "name"
// value, else the folder name. Folders and files that do not open are skipped.
std::vector<std::u16string> BuildRouteCatalogue(std::u16string_view mstsFolder);

// Reads one .trk into a new catalogue entry; false (no entry) when it does not open.
bool AddRouteFromTrk(std::u16string_view routeFolderPath, std::u16string_view routeDir,
                     std::u16string_view trkFile, std::u16string& displayName);

// null past the end, so an index of -1 gives null.
RouteDescr* GetRouteDescrAt(std::int32_t index);
// The first entry whose route id equals routeId without regard to case.
RouteDescr* FindRouteDescr(std::u16string_view routeId);
std::int32_t GetRouteDescrIndex(const RouteDescr* entry);
void RemoveRouteDescr(RouteDescr* entry);
void ClearRouteCatalogue();
