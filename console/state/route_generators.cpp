// The route and path generators of the train routes editor.
#include "console/state/route_generators.h"

#include <memory>
#include <vector>

#include "console/state/console_edit_modes.h"
#include "console/state/train_routes_editing.h"
#include "platform/numbers.h"
#include "platform/wide_format.h"
#include "route/data/route_data.h"
#include "route/data/route_points.h"
#include "route/msts/console_link.h"
#include "route/msts/route_data_modified.h"

namespace {

constexpr char16_t kPlacementCaption[] = u"Ошибка размещения";

void Tell(std::u16string_view text, std::u16string_view caption) { Console().MessageBox(text, caption, mb::kOk); }

// The chosen rows' records from the first row to the last.
template <typename Record>
std::vector<Record*> SelectedInOrder(const EditorList<Record>& list) {
  std::vector<Record*> records;
  for (const EditorRow<Record>& row : list.rows)
    if (row.selected && row.record != nullptr) records.push_back(row.record);
  return records;
}

// Whether some route leads from one point to the other; with bothWays only
// those that may also be run backwards count.
bool RouteLeads(const QELRoutePoint* from, const QELRoutePoint* to, bool bothWaysOnly) {
  for (std::uint32_t i = 0; i < trainRoutes.count; ++i) {
    const QELTrainRoute* route = trainRoutes.items[i];
    if (route == nullptr || route->start != from || route->end != to) continue;
    if (!bothWaysOnly || (route->flags & kTrainRouteOneWay) == 0) return true;
  }
  return false;
}

// What the console's path editing builds for the path, kept without the edit.
void BuildPath(QELTrainRoutePath& path) {
  BeginEditTrainRoutePath(&path);
  CancelConsoleEdit();
}

std::u16string RouteName(const QELTrainRoute* route) { return std::u16string(GetTrainRouteDisplayName(route, false)); }

}  // namespace

bool CanAddStationTracks(const TrainRoutesEditor& editor) { return editor.exits.AnySelected(); }

void AddStationTracksNearExits(TrainRoutesEditor& editor, const std::optional<std::u16string>& radiusAnswer) {
  if (!CanAddStationTracks(editor) || !radiusAnswer) return;
  double radius = 0;
  if (!platform::TryParseFloat(*radiusAnswer, radius)) {
    Console().MessageBox(u"'" + *radiusAnswer + u"' is not a valid floating point value", u"QEL Dispatcher",
                         mb::kOk | mb::kIconError);
    return;
  }
  if (radius <= 0) return;
  std::int32_t added = 0;
  for (QELRoutePoint* exit : SelectedInOrder(editor.exits))
    added += AddStationTrackRoutePoints(exit, static_cast<float>(radius));
  if (added == 0) return;
  Tell(platform::FormatWide(u"Добавлено %i путей", added), u"Добавление путей");
  editor.StationChanged();
}

void GenerateRoutesBetweenPoints(TrainRoutesEditor& editor) {
  const std::vector<QELRoutePoint*> exits = SelectedInOrder(editor.exits);
  const std::vector<QELRoutePoint*> tracks = SelectedInOrder(editor.tracks);
  if (exits.empty()) return;
  const bool onlyWithPath = Console().MessageBox(u"Добавить только маршруты, для которых найден путь?",
                                                 u"Генерация маршрутов", mb::kYesNo | mb::kIconQuestion) == mb::kIdYes;
  // The paths are built in the console's path editing, which ends any other edit.
  editor.ClosePointPanel();
  editor.ClosePathPanel();
  const std::vector<QELRoutePoint*>& targets = tracks.empty() ? exits : tracks;
  std::int32_t routesAdded = 0;
  std::int32_t pathsAdded = 0;
  for (QELRoutePoint* from : exits) {
    for (QELRoutePoint* to : targets) {
      // A route belongs to one station: the file finds its ends among that station's points.
      if (to == from || to->station != from->station) continue;
      if (RouteLeads(from, to, false) || RouteLeads(to, from, true)) continue;
      QELTrainRoute* route = NewTrainRoute(trainRoutes, true);
      route->id = trainRoutes.NextRecordId();
      route->start = from;
      route->end = to;
      route->station = from->station;
      QELTrainRoutePath* path = NewTrainRoutePath(trainRoutePaths, true);
      path->priority = 1;
      path->route = route;
      BuildPath(*path);
      if (path->points.empty()) {
        trainRoutePaths.Remove(path);
        if (onlyWithPath) {
          trainRoutes.Remove(route);
          continue;
        }
      } else {
        ++pathsAdded;
      }
      ++routesAdded;
      MarkRouteDataModified();
    }
  }
  if (routesAdded == 0) return;
  Tell(platform::FormatWide(u"Добавлено %i маршрутов, %i путей", routesAdded, pathsAdded), u"Добавление маршрутов");
  editor.StationChanged();
}

void GenerateRoutePaths(TrainRoutesEditor& editor) {
  if (editor.routes.current < 0 || !editor.routes.AnySelected()) return;
  // The path panel's copy may be one of the paths replaced here.
  editor.ClosePointPanel();
  editor.ClosePathPanel();
  std::int32_t generated = 0;
  std::int32_t repaired = 0;
  for (QELTrainRoute* route : editor.routes.SelectedFromLast()) {
    bool sound = false;
    QELTrainRoutePath* broken = nullptr;
    for (std::uint32_t i = 0; i < trainRoutePaths.count; ++i) {
      QELTrainRoutePath* path = trainRoutePaths.items[i];
      if (path == nullptr || path->route != route) continue;
      if (path->broken == 0) sound = true;
      if (path->broken != 0 && broken == nullptr) broken = path;
    }
    if (sound) continue;
    if (broken != nullptr) {
      std::unique_ptr<QELTrainRoutePath> copy = CopyTrainRoutePath(*broken);
      copy->broken = 1;
      BuildPath(*copy);
      // Only a path that the search rebuilt counts as repaired.
      if (copy->broken != 0) {
        Tell(u"Не удалось исправить путь " + RouteName(route), kPlacementCaption);
        continue;
      }
      // The route settings that use the broken path are removed here first, once they exist.
      SetHighlightedRoutePath(nullptr);
      const std::int32_t index = trainRoutePaths.IndexOf(broken);
      trainRoutePaths.items[index] = copy.release();
      delete broken;
      ++repaired;
    } else {
      QELTrainRoutePath* path = NewTrainRoutePath(trainRoutePaths, true);
      path->priority = 1;
      path->route = route;
      BuildPath(*path);
      if (path->points.empty()) {
        Tell(u"Не удалось сгенерировать путь " + RouteName(route), kPlacementCaption);
        trainRoutePaths.Remove(path);
        continue;
      }
      ++generated;
    }
  }
  if (generated == 0 && repaired == 0) return;
  // The current route's list shows the new paths, not the replaced ones.
  editor.ListCurrentRoutePaths();
  Tell(platform::FormatWide(u"Сгенерировано %i путей, исправлено %i", generated, repaired), u"Генерация путей");
  MarkRouteDataModified();
}
