/*
 * Builds and keeps a singly linked list of installed routes. BuildRouteCatalogue walks the route
 * folders and hands each .trk file to AddRouteFromTrk, which reads it and creates a RouteDescr
 * whose constructor links itself in at the tail. Lookups walk from the head, and an index is
 * simply a place in the list, so removing an entry shifts those behind it. The list owns its
 * entries: they must come from new, because removal and clearing delete them.
 */
#include "route/msts/route_catalogue.h"

#include "platform/files.h"
#include "platform/utf16.h"
#include "route/msts/msts_tokenizer.h"

RouteDescr* routeCatalogue = nullptr;

RouteDescr::RouteDescr(std::u16string_view trk, std::u16string_view dir, std::u16string_view id,
                       std::u16string_view file)
    : trkFile(trk), routeDir(dir), routeId(id), fileName(file) {
  // tail points at a link, not at an entry, so an empty list needs no special case.
  RouteDescr** tail = &routeCatalogue;
  while (*tail) tail = &(*tail)->next;
  *tail = this;
}

namespace {

// The string value of a keyword block, read within the block and taken from
// the text as read.
std::u16string TrkValue(const std::u16string& lower, const std::u16string& original, std::u16string_view keyword,
                        bool& found) {
  std::uint32_t start = 0;
  const auto length = static_cast<std::uint32_t>(lower.size());
  std::uint32_t end = length;
  std::u16string value;
  found = FindBlock(lower.data(), length, keyword, kRoundBrackets, false, start, end);
  // Positions found in the lower-case text are used on the original as well, so the two must line
  // up unit for unit.
  if (found) CopyStrParam(lower.data(), original.data(), start, end, value);
  return value;
}

}  // namespace

bool AddRouteFromTrk(std::u16string_view routeFolderPath, std::u16string_view routeDir, std::u16string_view trkFile,
                     std::u16string& displayName) {
  std::u16string original;
  std::u16string path(routeFolderPath);
  path.append(trkFile);
  if (!ReadWholeFile(path, original, false)) return false;
  const std::u16string lower = platform::ToLowerCopy(original);
  bool found = false;
  const std::u16string routeId = TrkValue(lower, original, u"routeid", found);
  const std::u16string fileName = TrkValue(lower, original, u"filename", found);
  new RouteDescr(trkFile, routeDir, routeId, fileName);  // owned by routeCatalogue
  displayName = TrkValue(lower, original, u"name", found);
  // A "name" block without a value would leave an empty line in the list.
  if (displayName.empty()) displayName = routeDir;
  return true;
}

std::vector<std::u16string> BuildRouteCatalogue(std::u16string_view mstsFolder) {
  std::vector<std::u16string> names;
  const std::u16string routes = std::u16string(mstsFolder) + u"ROUTES\\";
  for (const platform::DirectoryEntry& folder : platform::ListDirectory(routes)) {
    if (!folder.isDirectory) continue;
    // Skips "." and "..", but also a name such as "a.old"; "ab.old" passes.
    if (folder.name[0] == u'.' || (folder.name.size() > 1 && folder.name[1] == u'.')) continue;
    const std::u16string routeFolderPath = routes + folder.name + u"\\";
    for (const platform::DirectoryEntry& trk : platform::ListDirectory(routeFolderPath, u"*.trk")) {
      if (trk.isDirectory) continue;
      std::u16string name;
      // Existing entries are not cleared first, so names match GetRouteDescrAt indices only if the
      // list was empty before the call.
      if (AddRouteFromTrk(routeFolderPath, folder.name, trk.name, name)) names.push_back(std::move(name));
    }
  }
  return names;
}

RouteDescr* GetRouteDescrAt(std::int32_t index) {
  // Without this test the loop would not run for -1 and the head would be returned.
  if (index < 0) return nullptr;
  RouteDescr* entry = routeCatalogue;
  for (std::int32_t i = 0; entry && i < index; ++i) entry = entry->next;
  return entry;
}

RouteDescr* FindRouteDescr(std::u16string_view routeId) {
  for (RouteDescr* entry = routeCatalogue; entry; entry = entry->next)
    if (platform::EqualsNoCase(entry->routeId, routeId)) return entry;
  return nullptr;
}

std::int32_t GetRouteDescrIndex(const RouteDescr* entry) {
  std::int32_t index = 0;
  for (RouteDescr* e = routeCatalogue; e; e = e->next, ++index)
    if (e == entry) return index;
  return -1;
}

void RemoveRouteDescr(RouteDescr* entry) {
  // Walking the links lets the head be removed like any other entry. An entry that is not listed,
  // or null, is neither unlinked nor deleted.
  for (RouteDescr** link = &routeCatalogue; *link; link = &(*link)->next) {
    if (*link == entry) {
      *link = entry->next;
      delete entry;
      return;
    }
  }
}

void ClearRouteCatalogue() {
  while (routeCatalogue) {
    // The link must be read before its entry is deleted.
    RouteDescr* next = routeCatalogue->next;
    delete routeCatalogue;
    routeCatalogue = next;
  }
}
