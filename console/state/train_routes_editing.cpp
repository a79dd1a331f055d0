// The train routes editor's state and what its buttons do.
#include "console/state/train_routes_editing.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_set>

#include "console/state/console_edit_modes.h"
#include "console/state/console_picking_state.h"
#include "dispatch/movement_authority.h"
#include "dispatch/route_setting_engine.h"
#include "dispatch/route_settings.h"
#include "dispatch/trains.h"
#include "platform/numbers.h"
#include "platform/utf16.h"
#include "platform/wide_format.h"
#include "route/data/route_data.h"
#include "route/data/route_points.h"
#include "route/msts/console_link.h"
#include "route/msts/route_data_modified.h"
#include "route/signals/station_markers.h"

namespace {

// Turns clicks and panel input into changes to the global route data, always on a private copy: an
// Edit call fills a panel from the copy, a Save call checks it and moves it in, a Close call drops
// it. StationChanged fills the lists for the station in the box and clears the current route, and
// RouteClicked sets that route for the path list and path panel. Deleting goes from the references
// inwards: route settings first, then paths and routes, then the record, and ForgetDeleted cleans
// the rows afterwards. Records are tied together by address, so an edited record must stay where
// it is.
constexpr char16_t kConfirmCaption[] = u"Подтверждение";
constexpr char16_t kErrorCaption[] = u"Ошибка";

// The platform's conversion error for an edit field that holds no integer.
std::u16string NotAnIntegerText(std::u16string_view text) {
  return u"'" + std::u16string(text) + u"' is not a valid integer value";
}

int Ask(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) {
  return Console().MessageBox(text, caption, flags);
}

// Only the Yes button confirms; whatever else the box returns counts as a refusal.
bool Confirmed(std::u16string_view question) {
  return Ask(question, kConfirmCaption, mb::kYesNo) == mb::kIdYes;
}

// Returns false after showing the message, so that a save can report and leave in one statement.
bool Fail(std::u16string_view text) {
  Console().MessageBox(text, kErrorCaption, mb::kOk | mb::kIconError);
  return false;
}

// Names that differ only in case count as the same name, as they do in the duplicate checks of the
// saves.
bool Contains(const std::vector<std::u16string>& names, std::u16string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [name](const std::u16string& other) { return platform::EqualsNoCase(other, name); });
}

// Whether a route point or a train route belongs to the station.
bool StationHasObjects(const QELRouteStation* station) {
  // The lists may hold null slots, so each item is tested before it is read.
  for (std::uint32_t i = 0; i < routePoints.count; ++i)
    if (routePoints.items[i] != nullptr && routePoints.items[i]->station == station) return true;
  for (std::uint32_t i = 0; i < trainRoutes.count; ++i)
    if (trainRoutes.items[i] != nullptr && trainRoutes.items[i]->station == station) return true;
  return false;
}

// The route settings that refer to a record go before it: cancelled as the
// dispatcher cancels them, with force (the train's authority goes back to the
// end of its earlier route, the removal is announced). One the engine will
// not cancel (its train already runs on the route) is dropped all the same,
// with the train's authority: it would point at a freed record. Looked up by
// id after every call, since a removal may wait for the server.
template <typename Uses>
void RemoveRouteSettingsUsing(Uses uses) {
  // The ids are gathered before anything is cancelled, because cancelling unlinks and frees
  // settings while this loop would still be following their next pointers.
  std::vector<std::uint32_t> ids;
  for (const MultRouteSetting* s = routeSettings; s != nullptr; s = s->next)
    if (uses(*s)) ids.push_back(s->id);
  // Finds the setting afresh and tests it again with the same condition, so an id that is gone, or
  // that now belongs to a setting with other references, gives null and is left alone.
  const auto listed = [&uses](std::uint32_t id) {
    MultRouteSetting* s = FindRouteSetting(routeSettings, id);
    return s != nullptr && uses(*s) ? s : nullptr;
  };
  for (const std::uint32_t id : ids) {
    MultRouteSetting* setting = listed(id);
    std::u16string error;
    if (setting == nullptr || CancelRouteSetting(setting, error, true, true, false)) continue;
    // A refused cancel may still have changed the list, so the old pointer is not used again until
    // the id has been looked up once more.
    if ((setting = listed(id)) == nullptr) continue;
    // The authority is released only for a train that is on the track, and before the setting
    // goes, since the train is reached through the setting.
    if (setting->train != nullptr && (setting->train->flags & kTrainOnTrack) != 0)
      ReleaseTrainPath(*setting->train, true);
    // The direct delete is the last resort: it runs only when the ordinary removal reports failure
    // and the setting is still in the list with its reference to the record.
    if (!RemoveRouteSetting(setting, false) && (setting = listed(id)) != nullptr)
      DeleteRouteSetting(setting, routeSettings);
  }
}

// Only these two types get rows in the lists. Points of other types can still be chosen as the
// ends of a route, because FillRoutePointCombos does not filter by type.
bool IsListedType(std::uint8_t type) { return type == kRoutePointExit || type == kRoutePointStationTrack; }

std::uint32_t ExitFlags(const RoutePointPanel& panel) {
  return (panel.wrongWay ? kRoutePointWrongWay : 0) | (panel.checkOpposing ? kRoutePointCheckOpposing : 0) |
         (panel.shunting ? kRoutePointShunting : 0);
}

std::u16string PathText(const QELTrainRoutePath& path) { return std::u16string(GetTrainRoutePathDisplayName(&path)); }

// A saved copy becomes a new record at the end of the list with a row of its
// own, or moves into the record it was made from, whose row takes its text.
template <typename Record, typename Text>
void StoreCopy(Record& copy, Record* source, PointerArray<Record>& list, EditorList<Record>& rows, const Text& text) {
  if (source == nullptr) {
    // The unique_ptr keeps ownership until Insert has returned, so a record is not leaked if the
    // insertion throws. After release the list is the owner and the row only borrows the pointer.
    auto record = std::make_unique<Record>(std::move(copy));
    list.Insert(record.get(), -1);
    Record* stored = record.release();
    rows.Append(text(*stored), stored);
    return;
  }
  *source = std::move(copy);
  // The assignment above changes the contents and not the address, so routes, paths and settings
  // that point at the record stay valid. If no row shows the record, only the record is updated.
  const std::int32_t row = rows.RowOf(source);
  if (row >= 0) rows.rows[static_cast<std::size_t>(row)].text = text(*source);
}

// The addresses of the records still in a list. Rows are tested against this set by pointer value
// alone, so a pointer to a freed record can be looked up without being read.
template <typename Record>
std::unordered_set<const Record*> Live(const PointerArray<Record>& list) {
  return std::unordered_set<const Record*>(list.items, list.items + list.count);
}

}  // namespace

TrainRoutesEditor::TrainRoutesEditor() = default;
TrainRoutesEditor::~TrainRoutesEditor() = default;

// Every type other than an exit lands in tracks, so StationChanged filters with IsListedType
// before it asks for a list.
EditorList<QELRoutePoint>& TrainRoutesEditor::PointList(std::uint8_t type) {
  return type == kRoutePointExit ? exits : tracks;
}

// The station is named only while no station is current, when rows of different stations may stand
// side by side. Point "1" of station "A" then reads "A: 1", and plain "1" once "A" is chosen.
std::u16string TrainRoutesEditor::WithStation(const QELRouteStation* station, std::u16string_view name) const {
  if (currentStation != nullptr || station == nullptr) return std::u16string(name);
  return station->name + u": " + std::u16string(name);
}

std::u16string TrainRoutesEditor::PointText(const QELRoutePoint& point) const {
  return WithStation(point.station, point.name);
}

std::u16string TrainRoutesEditor::RouteText(const QELTrainRoute& route) const {
  return WithStation(route.station, GetTrainRouteDisplayName(&route, false));
}

// The box's text and the stationsWithObjects switch are not reset, so FillStationList can bring
// back the station chosen when the window was last open.
void TrainRoutesEditor::FormShow() {
  editPoint_.reset();
  editPointSource_ = nullptr;
  editPointIndex_ = -1;
  editRoute_.reset();
  editRouteSource_ = nullptr;
  editRouteIndex_ = -1;
  editPath_.reset();
  editPathSource_ = nullptr;
  editPathIndex_ = -1;
  pointPanel = {};
  routePanel = {};
  pathPanel = {};
  currentStation = nullptr;
  currentRoute = nullptr;
  tracks.Clear();
  exits.Clear();
  routes.Clear();
  paths.Clear();
  pointChoices.clear();
  FillStationList();
}

void TrainRoutesEditor::FormClose() {
  ClosePointPanel();
  CloseRoutePanel();
  ClosePathPanel();
  SetHighlightedRoutePoint(nullptr);
  SetHighlightedRoutePath(nullptr);
  // Nothing of the lists outlives the window: the records may go with the session.
  currentStation = nullptr;
  currentRoute = nullptr;
  tracks.Clear();
  exits.Clear();
  routes.Clear();
  paths.Clear();
  pointChoices.clear();
  // The search ahead sees the points as they are now; only then may the
  // deleted ones go.
  TakeRoutePointSnapshot();
  detachedPoints_.clear();
}

void TrainRoutesEditor::FillStationList() {
  // Copied first, because the text is overwritten below and is needed to find the same station in
  // the rebuilt list.
  const std::u16string kept = stationText;
  stationItems.clear();
  stationIndex = -1;
  const auto add = [this](std::u16string_view name) {
    if (!name.empty() && !Contains(stationItems, name)) stationItems.emplace_back(name);
  };
  for (std::uint32_t i = 0; i < routeStations.count; ++i) {
    const QELRouteStation* station = routeStations.items[i];
    // With the switch down, a station is listed only if a route point or a train route belongs to
    // it.
    if (station == nullptr || (stationsWithObjects && !StationHasObjects(station))) continue;
    add(station->name);
  }
  // A marker may name a station that has no record yet. Choosing it leaves currentStation null,
  // and the first save under that name creates the record. Such a name has no objects, so the
  // filtered list leaves markers out.
  if (!stationsWithObjects) {
    for (const StationMarker* marker = stationMarkers; marker != nullptr; marker = marker->next) add(marker->name);
  }
  // The box is a sorted one.
  std::stable_sort(stationItems.begin(), stationItems.end(),
                   [](const std::u16string& a, const std::u16string& b) { return platform::CompareNoCase(a, b) < 0; });
  // With no text to restore, no entry is chosen and StationChanged is not called, so the lists
  // stay as the caller left them.
  if (kept.empty()) return;
  for (std::size_t i = 0; i < stationItems.size(); ++i) {
    // Contains kept out names that differ only in case, so at most one entry can match.
    if (platform::EqualsNoCase(stationItems[i], kept)) stationIndex = static_cast<std::int32_t>(i);
  }
  // Choosing no entry empties an editable box's text.
  stationText = stationIndex >= 0 ? stationItems[static_cast<std::size_t>(stationIndex)] : std::u16string();
  StationChanged();
}

void TrainRoutesEditor::StationsWithObjectsClicked(bool down) {
  stationsWithObjects = down;
  FillStationList();
}

// Panels close before the lists are emptied, so no edit outlives the rows and the route it came
// from. The box has three cases: empty text lists the objects of all stations, a known name those
// of that station, and an unknown name nothing.
void TrainRoutesEditor::StationChanged() {
  ClosePointPanel();
  CloseRoutePanel();
  // The path panel belongs to the current route, which goes.
  ClosePathPanel();
  routes.Clear();
  paths.Clear();
  currentRoute = nullptr;
  SetHighlightedRoutePath(nullptr);
  tracks.Clear();
  exits.Clear();
  // Must be set before the rows are added, since PointText and RouteText read it to decide on the
  // station prefix.
  currentStation = FindRouteStationInList(routeStations, stationText);
  const bool all = stationText.empty();
  for (std::uint32_t i = 0; i < routePoints.count; ++i) {
    QELRoutePoint* point = routePoints.items[i];
    if (point == nullptr || !IsListedType(point->type)) continue;
    if (all || (currentStation != nullptr && point->station == currentStation))
      PointList(point->type).Append(PointText(*point), point);
  }
  for (std::uint32_t i = 0; i < trainRoutes.count; ++i) {
    QELTrainRoute* route = trainRoutes.items[i];
    if (route == nullptr) continue;
    if (all || (currentStation != nullptr && route->station == currentStation)) routes.Append(RouteText(*route), route);
  }
  FillRoutePointCombos();
}

// The chosen ends are remembered as pointers, because rows shift when the list is rebuilt. With
// choices A, B, C and start 2, a rebuild that gives A, C finds C again and sets start to 1. An end
// that is no longer offered becomes -1.
void TrainRoutesEditor::FillRoutePointCombos() {
  // An open route panel keeps its choices where the points are still offered.
  const QELRoutePoint* start = routePanel.start >= 0 && static_cast<std::size_t>(routePanel.start) < pointChoices.size()
                                   ? pointChoices[static_cast<std::size_t>(routePanel.start)]
                                   : nullptr;
  const QELRoutePoint* end = routePanel.end >= 0 && static_cast<std::size_t>(routePanel.end) < pointChoices.size()
                                 ? pointChoices[static_cast<std::size_t>(routePanel.end)]
                                 : nullptr;
  pointChoices.clear();
  routePanel.start = -1;
  routePanel.end = -1;
  SetHighlightedRoutePath(nullptr);
  // Without a current station there are no choices, and both ends stay at -1.
  if (currentStation == nullptr) return;
  for (std::uint32_t i = 0; i < routePoints.count; ++i) {
    QELRoutePoint* point = routePoints.items[i];
    if (point == nullptr || point->station != currentStation) continue;
    if (point == start) routePanel.start = static_cast<std::int32_t>(pointChoices.size());
    if (point == end) routePanel.end = static_cast<std::int32_t>(pointChoices.size());
    pointChoices.push_back(point);
  }
}

void TrainRoutesEditor::PointClicked(std::uint8_t type, std::int32_t row) {
  EditorList<QELRoutePoint>& list = PointList(type);
  list.current = row;
  QELRoutePoint* point = list.RecordAt(row);
  if (point == nullptr) return;
  // The path highlight goes off first, so the clicked point is not shown together with a path from
  // an earlier click.
  SetHighlightedRoutePath(nullptr);
  SetHighlightedRoutePoint(point);
}

void TrainRoutesEditor::RouteClicked(std::int32_t row) {
  routes.current = row;
  // The path panel edits a path of the route being left, so its copy is dropped unsaved.
  ClosePathPanel();
  SetHighlightedRoutePath(nullptr);
  paths.Clear();
  QELTrainRoute* route = routes.RecordAt(row);
  if (route == nullptr) return;
  currentRoute = route;
  ListCurrentRoutePaths();
}

void TrainRoutesEditor::ListCurrentRoutePaths() {
  paths.Clear();
  if (currentRoute == nullptr) return;
  std::vector<QELTrainRoutePath*> found;
  for (std::uint32_t i = 0; i < trainRoutePaths.count; ++i) {
    QELTrainRoutePath* path = trainRoutePaths.items[i];
    if (path != nullptr && path->route == currentRoute) found.push_back(path);
  }
  // Lower priority numbers come first, and paths of equal priority keep their order in the route
  // data: priorities 3, 1, 1 are listed as the first 1, the second 1, then 3.
  std::stable_sort(found.begin(), found.end(),
                   [](const QELTrainRoutePath* a, const QELTrainRoutePath* b) { return a->priority < b->priority; });
  for (QELTrainRoutePath* path : found) paths.Append(PathText(*path), path);
  if (paths.rows.empty()) return;
  paths.rows.front().selected = true;
  paths.current = 0;
  SetHighlightedRoutePath(paths.rows.front().record);
}

void TrainRoutesEditor::PathClicked(std::int32_t row) {
  paths.current = row;
  if (QELTrainRoutePath* path = paths.RecordAt(row)) SetHighlightedRoutePath(path);
}

void TrainRoutesEditor::EditRoutePoint(std::int32_t row, std::uint8_t type) {
  // An edit already under way is dropped unsaved, and its console edit is cancelled, before the
  // new copy takes its place.
  ClosePointPanel();
  QELRoutePoint* source = nullptr;
  if (row >= 0) {
    source = PointList(type).RecordAt(row);
    // A row without a record leaves the panel closed, with no edit started.
    if (source == nullptr) return;
    editPoint_ = CopyRoutePoint(*source);
  } else {
    editPoint_ = std::make_unique<QELRoutePoint>();
    editPoint_->type = type;
  }
  editPointSource_ = source;
  editPointIndex_ = row;
  const QELRoutePoint& copy = *editPoint_;
  pointPanel.visible = true;
  pointPanel.exitBoxes = copy.type == kRoutePointExit;
  pointPanel.name = copy.name;
  pointPanel.wrongWay = (copy.flags & kRoutePointWrongWay) != 0;
  pointPanel.checkOpposing = (copy.flags & kRoutePointCheckOpposing) != 0;
  pointPanel.shunting = (copy.flags & kRoutePointShunting) != 0;
  pointPanel.passengerPlatform = (copy.flags & kRoutePointPassengerPlatform) != 0;
  // The console gets the address of the copy and not of the record, so placing the point on the
  // track changes no route data before the save. The copy must therefore outlive the console edit,
  // which ClosePointPanel sees to.
  BeginEditRoutePoint(editPoint_.get());
}

void TrainRoutesEditor::EditTrainRoute(std::int32_t row) {
  CloseRoutePanel();
  QELTrainRoute* source = nullptr;
  if (row >= 0) {
    source = routes.RecordAt(row);
    if (source == nullptr) return;
    editRoute_ = CopyTrainRoute(*source);
  } else {
    editRoute_ = std::make_unique<QELTrainRoute>();
  }
  editRouteSource_ = source;
  editRouteIndex_ = row;
  const QELTrainRoute& copy = *editRoute_;
  // Turns a point into its row among the choices, the reverse of the lambda in SaveTrainRoute. A
  // point that is not offered gives -1, the same as no point.
  const auto choice = [this](const QELRoutePoint* point) -> std::int32_t {
    if (point == nullptr) return -1;
    const auto at = std::find(pointChoices.begin(), pointChoices.end(), point);
    return at == pointChoices.end() ? -1 : static_cast<std::int32_t>(at - pointChoices.begin());
  };
  routePanel.visible = true;
  routePanel.name = copy.name;
  routePanel.start = choice(copy.start);
  routePanel.end = choice(copy.end);
  routePanel.mainLine = (copy.flags & kTrainRouteMainLine) != 0;
  routePanel.oneWay = (copy.flags & kTrainRouteOneWay) != 0;
  routePanel.shunting = (copy.flags & kTrainRouteShunting) != 0;
  routePanel.composite = (copy.flags & kTrainRouteComposite) != 0;
}

void TrainRoutesEditor::EditTrainRoutePath(std::int32_t row) {
  // A path cannot exist without a route, so there is nothing to edit or add until a route has been
  // clicked.
  if (currentRoute == nullptr) return;
  ClosePathPanel();
  QELTrainRoutePath* source = nullptr;
  if (row >= 0) {
    source = paths.RecordAt(row);
    if (source == nullptr) return;
    editPath_ = CopyTrainRoutePath(*source);
  } else {
    // A new path starts as the route's first sound path, after its highest priority.
    const QELTrainRoutePath* model = nullptr;
    std::int64_t highest = 0;
    for (std::uint32_t i = 0; i < trainRoutePaths.count; ++i) {
      const QELTrainRoutePath* path = trainRoutePaths.items[i];
      // Broken paths are neither copied nor counted. With priorities 2 and 5 on sound paths and 9
      // on a broken one, the new path gets 6.
      if (path == nullptr || path->route != currentRoute || path->broken != 0) continue;
      if (model == nullptr) {
        model = path;
        highest = path->priority;
      }
      highest = std::max<std::int64_t>(highest, path->priority);
    }
    editPath_ = model != nullptr ? CopyTrainRoutePath(*model) : std::make_unique<QELTrainRoutePath>();
    editPath_->route = currentRoute;
    // The sum is made in 64 bits, so a highest priority of 2147483647 does not overflow and simply
    // stays there. The lower bound of 1 serves routes with only negative priorities, and a route
    // without sound paths also starts at 1, from 0 + 1.
    editPath_->priority =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(highest + 1, 1, std::numeric_limits<std::int32_t>::max()));
  }
  editPathSource_ = source;
  editPathIndex_ = row;
  pathPanel.visible = true;
  pathPanel.name = editPath_->name;
  pathPanel.priority = platform::FormatWide(u"%i", editPath_->priority);
  BeginEditTrainRoutePath(editPath_.get());
}

void TrainRoutesEditor::CancelConsoleEditOf(const void* copy) {
  const ConsoleEditState& s = consoleEditState;
  // The null test matters: with no copy, a null pointer would equal the console's own null fields,
  // and closing an already closed panel would cancel an edit that is not this editor's.
  if (copy != nullptr && (s.editedRoutePoint == copy || s.editedRoutePath == copy)) CancelConsoleEdit();
}

void TrainRoutesEditor::ClosePointPanel() {
  // Comes before the reset, because the console holds a plain pointer to the copy and would be
  // left with a freed one.
  CancelConsoleEditOf(editPoint_.get());
  editPoint_.reset();
  editPointSource_ = nullptr;
  editPointIndex_ = -1;
  pointPanel.visible = false;
}

// No console edit has to be cancelled here: a route is edited through its panel alone, and its
// copy is not handed to the console.
void TrainRoutesEditor::CloseRoutePanel() {
  editRoute_.reset();
  editRouteSource_ = nullptr;
  editRouteIndex_ = -1;
  routePanel.visible = false;
}

void TrainRoutesEditor::ClosePathPanel() {
  CancelConsoleEditOf(editPath_.get());
  editPath_.reset();
  editPathSource_ = nullptr;
  editPathIndex_ = -1;
  pathPanel.visible = false;
}

// Only reports that a station is needed and leaves creating it to the caller, so a save that fails
// a later check leaves no empty station behind. Box text "B" without a record gives null with
// create true; an empty box and no current station give null with create false.
QELRouteStation* TrainRoutesEditor::StationToSave(bool& create) const {
  QELRouteStation* station = currentStation;
  if (station == nullptr) station = FindRouteStationInList(routeStations, stationText);
  create = station == nullptr && !stationText.empty();
  return station;
}

bool TrainRoutesEditor::SaveRoutePoint() {
  if (!editPoint_) return false;
  QELRoutePoint& copy = *editPoint_;
  const std::u16string name = pointPanel.name;
  if (name.empty()) return Fail(u"Не указано имя точки");
  if (NameHoldsQuote(name)) return Fail(kNameQuoteRefusal);
  bool create = false;
  QELRouteStation* station = StationToSave(create);
  if (station == nullptr && !create) return Fail(u"Не выбрана станция");
  if (create && NameHoldsQuote(stationText)) return Fail(kNameQuoteRefusal);
  // Names must be unique within one station and one point type, so an exit and a station track may
  // share a name. The edited record is skipped so that it can keep its own name, and a station
  // still to be created has nothing to compare.
  for (std::uint32_t i = 0; station != nullptr && i < routePoints.count; ++i) {
    const QELRoutePoint* other = routePoints.items[i];
    if (other != nullptr && other != editPointSource_ && other->station == station && other->type == copy.type &&
        platform::EqualsNoCase(other->name, name))
      return Fail(u"На данной станции уже есть точка с таким именем");
  }
  // The node is set by placing the point in the console, not by the panel, so a new point that was
  // only named is refused.
  if (copy.point1.node == nullptr) return Fail(u"Точка не размещена на пути");

  // Every check passed: only now may a new station come into being.
  if (create) station = GetRouteStation(stationText);
  // From here on the saved point's station is the current one, which PointText and
  // FillRoutePointCombos below rely on.
  currentStation = station;
  // The console must let go of the copy before StoreCopy moves its contents away.
  CancelConsoleEditOf(&copy);
  copy.name = name;
  copy.station = station;
  // The flags are rebuilt from the boxes that belong to the type, so a platform flag cannot end up
  // on an exit, nor an exit's flags on a station track.
  copy.flags = copy.type == kRoutePointExit ? ExitFlags(pointPanel)
                                            : (pointPanel.passengerPlatform ? kRoutePointPassengerPlatform : 0);
  // An edited point keeps its record, so that the routes that name it keep it.
  StoreCopy(copy, editPointSource_, routePoints, PointList(copy.type),
            [this](const QELRoutePoint& point) { return PointText(point); });
  // Unnamed routes show their points' names.
  for (EditorRow<QELTrainRoute>& row : routes.rows) row.text = RouteText(*row.record);
  MarkRouteDataModified();
  // Runs after the point is stored, so that an open route panel can offer it at once while keeping
  // the ends already chosen.
  FillRoutePointCombos();
  ClosePointPanel();
  return true;
}

bool TrainRoutesEditor::SaveTrainRoute() {
  if (!editRoute_) return false;
  QELTrainRoute& copy = *editRoute_;
  bool create = false;
  QELRouteStation* station = StationToSave(create);
  // With no station current or named in the box, an edited route stays with the station it already
  // has. A new route has none, and is refused on the next line.
  if (station == nullptr && !create) station = copy.station;
  if (station == nullptr && !create) return Fail(u"Не выбрана станция");
  const auto choice = [this](std::int32_t row) -> QELRoutePoint* {
    return row >= 0 && static_cast<std::size_t>(row) < pointChoices.size() ? pointChoices[static_cast<std::size_t>(row)]
                                                                            : nullptr;
  };
  QELRoutePoint* start = choice(routePanel.start);
  QELRoutePoint* end = choice(routePanel.end);
  if (start == nullptr || end == nullptr) return Fail(u"Не задана точка начала или окончания маршрута");
  if (start == end) return Fail(u"Точка начала совпадает с точкой окончания маршрута");
  const std::u16string name = routePanel.name;
  if (NameHoldsQuote(name)) return Fail(kNameQuoteRefusal);
  if (create && NameHoldsQuote(stationText)) return Fail(kNameQuoteRefusal);
  // Runs visit over the other routes of the station and stops at the first that returns false. The
  // result is true when none objected, which includes a station still to be created.
  const auto others = [&](auto&& visit) {
    for (std::uint32_t i = 0; station != nullptr && i < trainRoutes.count; ++i) {
      const QELTrainRoute* other = trainRoutes.items[i];
      if (other != nullptr && other != editRouteSource_ && other->station == station && !visit(*other)) return false;
    }
    return true;
  };
  // Unnamed routes never clash by name, so a station may have several of them.
  if (!others([&](const QELTrainRoute& other) { return name.empty() || !platform::EqualsNoCase(other.name, name); }))
    return Fail(u"На данной станции уже есть маршрут с таким именем");
  // Only a route with the same start and the same end counts, so a route from A to B raises no
  // question beside one from B to A. Unlike the checks above, this one can be overruled by the
  // user.
  if (!others([&](const QELTrainRoute& other) { return other.start != start || other.end != end; }) &&
      Ask(u"На данной станции уже есть маршрут между этими точками. Все равно сохранить?", u"Предупреждение",
          mb::kYesNo) != mb::kIdYes)
    return false;

  if (create) station = GetRouteStation(stationText);
  if (currentStation == nullptr && create) currentStation = station;
  copy.name = name;
  copy.start = start;
  copy.end = end;
  copy.station = station;
  copy.flags = (routePanel.mainLine ? kTrainRouteMainLine : 0) | (routePanel.oneWay ? kTrainRouteOneWay : 0) |
               (routePanel.shunting ? kTrainRouteShunting : 0) | (routePanel.composite ? kTrainRouteComposite : 0);
  // Only a new route takes a fresh id. An edited one is stored with the id its copy holds.
  if (editRouteSource_ == nullptr) copy.id = trainRoutes.NextRecordId();
  StoreCopy(copy, editRouteSource_, trainRoutes, routes, [this](const QELTrainRoute& route) { return RouteText(route); });
  MarkRouteDataModified();
  CloseRoutePanel();
  return true;
}

bool TrainRoutesEditor::SaveTrainRoutePath() {
  if (!editPath_) return false;
  if (currentRoute == nullptr) return Fail(u"Не выбран маршрут");
  QELTrainRoutePath& copy = *editPath_;
  copy.route = currentRoute;
  std::int32_t priority = 0;
  // The text must be a whole number. On failure the panel stays open, and what has been written so
  // far went into the copy only.
  if (!platform::TryParseInt(pathPanel.priority, priority)) {
    Console().MessageBox(NotAnIntegerText(pathPanel.priority), u"QEL Dispatcher", mb::kOk | mb::kIconError);
    return false;
  }
  copy.priority = priority;
  const std::u16string name = pathPanel.name;
  if (NameHoldsQuote(name)) return Fail(kNameQuoteRefusal);
  // An unnamed path is compared by its priority, so one with priority 3 is refused beside a path
  // shown as "3".
  const std::u16string shown = name.empty() ? platform::FormatWide(u"%i", priority) : name;
  if (copy.points.empty()) return Fail(u"Путь не размещён");
  for (std::uint32_t i = 0; i < trainRoutePaths.count; ++i) {
    const QELTrainRoutePath* other = trainRoutePaths.items[i];
    // Only paths of the same route are compared, so two routes may have paths of the same name or
    // the same course.
    if (other == nullptr || other == editPathSource_ || other->route != currentRoute) continue;
    if (platform::EqualsNoCase(GetTrainRoutePathDisplayName(other), shown)) return Fail(u"Уже есть путь с таким именем");
    if (TrainRoutePathsEqual(*other, copy)) {
      Console().MessageBox(u"Данный путь полностью повторяет " + PathText(*other), kErrorCaption, mb::kOk);
      return false;
    }
  }

  CancelConsoleEditOf(&copy);
  copy.name = name;
  // The list is not sorted again here: a new path goes to the end and an edited one keeps its row.
  // The order by priority returns when the route's paths are next listed.
  StoreCopy(copy, editPathSource_, trainRoutePaths, paths, PathText);
  MarkRouteDataModified();
  ClosePathPanel();
  return true;
}

// The records must be gathered before the call, since the rows change. Deleting one selected
// record does not delete another of the same kind, so the remaining pointers stay good. The rows
// are cleaned once, after the last record.
template <typename Record, typename Delete>
void TrainRoutesEditor::DeleteRecords(const std::vector<Record*>& records, Delete deleteOne) {
  MarkRouteDataModified();
  for (Record* record : records) deleteOne(record);
  ForgetDeleted();
}

void TrainRoutesEditor::DeleteSelectedPoints(std::uint8_t type) {
  const std::vector<QELRoutePoint*> selected = PointList(type).SelectedFromLast();
  if (selected.empty() || !Confirmed(u"Удалить точку(и) маршрута?")) return;
  bool used = false;
  for (std::uint32_t i = 0; i < trainRoutes.count && !used; ++i) {
    const QELTrainRoute* route = trainRoutes.items[i];
    // The search stops at the first route that uses one of the points, as a single use is enough
    // to ask the second question.
    used = route != nullptr && std::any_of(selected.begin(), selected.end(), [route](const QELRoutePoint* point) {
             return route->start == point || route->end == point;
           });
  }
  // Refusing here gives up the whole deletion, also for selected points that no route uses,
  // because a route cannot be left without one of its ends.
  if (used && Ask(u"Удалить маршруты, содержащие точку?", kConfirmCaption, mb::kYesNo | mb::kIconQuestion) != mb::kIdYes)
    return;
  ClosePointPanel();
  DeleteRecords(selected, [this](QELRoutePoint* point) { DeleteRoutePoint(point); });
}

void TrainRoutesEditor::DeleteSelectedRoutes() {
  const std::vector<QELTrainRoute*> selected = routes.SelectedFromLast();
  if (selected.empty() || !Confirmed(u"Удалить маршрут(ы) и все их пути?")) return;
  CloseRoutePanel();
  DeleteRecords(selected, [this](QELTrainRoute* route) { DeleteTrainRoute(route); });
}

void TrainRoutesEditor::DeleteSelectedPaths() {
  const std::vector<QELTrainRoutePath*> selected = paths.SelectedFromLast();
  if (selected.empty() || !Confirmed(u"Удалить путь(и)?")) return;
  ClosePathPanel();
  DeleteRecords(selected, [this](QELTrainRoutePath* path) { DeleteTrainRoutePath(path); });
}

// Leaves the rows and the choices alone; DeleteRecords lets ForgetDeleted clear them once the
// whole selection is done.
void TrainRoutesEditor::DeleteRoutePoint(QELRoutePoint* point) {
  if (point == nullptr) return;
  // A setting keeps the ends its route had when it was set.
  RemoveRouteSettingsUsing([point](const MultRouteSetting& s) { return s.from == point || s.to == point; });
  // Runs from the end because DeleteTrainRoute takes the route out of this list. Going forwards,
  // the route that moves into the freed place would be skipped.
  for (std::uint32_t i = trainRoutes.count; i-- > 0;) {
    QELTrainRoute* route = trainRoutes.items[i];
    if (route != nullptr && (route->start == point || route->end == point)) DeleteTrainRoute(route);
  }
  if (consoleEditState.highlightedRoutePoint == point) SetHighlightedRoutePoint(nullptr);
  if (editPointSource_ == point) ClosePointPanel();
  const std::int32_t index = routePoints.IndexOf(point);
  // A point that is not in the list is not taken over, so a second call for the same point cannot
  // give it two owners.
  if (index < 0) return;
  // The train-graph log's search may hold the point: it leaves the list but
  // lives on until the editor closes, and the search gets a list without it.
  routePoints.Detach(static_cast<std::uint32_t>(index));
  // Detach gave up the list's ownership, so the editor takes it over here and frees the point in
  // FormClose.
  detachedPoints_.emplace_back(point);
  TakeRoutePointSnapshot();
}

void TrainRoutesEditor::DeleteTrainRoute(QELTrainRoute* route) {
  if (route == nullptr) return;
  RemoveRouteSettingsUsing([route](const MultRouteSetting& s) { return s.route == route; });
  // The paths go before the route, because each holds a pointer to it and DeleteTrainRoutePath
  // also clears the settings that name the path. The loop runs backwards as paths leave the list.
  for (std::uint32_t i = trainRoutePaths.count; i-- > 0;) {
    QELTrainRoutePath* path = trainRoutePaths.items[i];
    if (path != nullptr && path->route == route) DeleteTrainRoutePath(path);
  }
  if (currentRoute == route) {
    currentRoute = nullptr;
    paths.Clear();
  }
  // Tests the copy's route and not its source, so the panel of a new path, which has no source
  // yet, closes too.
  if (editPath_ && editPath_->route == route) ClosePathPanel();
  if (editRouteSource_ == route) CloseRoutePanel();
  trainRoutes.Remove(route);
}

void TrainRoutesEditor::DeleteTrainRoutePath(QELTrainRoutePath* path) {
  if (path == nullptr) return;
  RemoveRouteSettingsUsing([path](const MultRouteSetting& s) { return s.path == path; });
  // The highlight is cleared whichever path it shows, so the console cannot keep a pointer to the
  // one about to be removed.
  SetHighlightedRoutePath(nullptr);
  if (editPathSource_ == path) ClosePathPanel();
  trainRoutePaths.Remove(path);
}

// Compares addresses only and reads no deleted record. A deleted point counts as gone although
// detachedPoints_ keeps it alive, because it is no longer in routePoints.
void TrainRoutesEditor::ForgetDeleted() {
  const auto points = Live(routePoints);
  const auto liveRoutes = Live(trainRoutes);
  const auto livePaths = Live(trainRoutePaths);
  tracks.RemoveRowsOf([&](const QELRoutePoint* point) { return points.count(point) == 0; });
  exits.RemoveRowsOf([&](const QELRoutePoint* point) { return points.count(point) == 0; });
  routes.RemoveRowsOf([&](const QELTrainRoute* route) { return liveRoutes.count(route) == 0; });
  paths.RemoveRowsOf([&](const QELTrainRoutePath* path) { return livePaths.count(path) == 0; });
  if (currentRoute != nullptr && liveRoutes.count(currentRoute) == 0) currentRoute = nullptr;
  if (editRouteSource_ != nullptr && liveRoutes.count(editRouteSource_) == 0) CloseRoutePanel();
  if (editPathSource_ != nullptr && livePaths.count(editPathSource_) == 0) ClosePathPanel();
  // The combos offer what is left; a chosen point that went is chosen no more.
  std::vector<QELRoutePoint*> kept;
  std::int32_t start = -1;
  std::int32_t end = -1;
  // Moves the chosen ends along with the points that remain. With choices A, B, C, start 0 and end
  // 2, deleting B leaves A, C with start 0 and end 1; deleting C instead leaves end at -1.
  for (std::size_t i = 0; i < pointChoices.size(); ++i) {
    if (points.count(pointChoices[i]) == 0) continue;
    if (static_cast<std::int32_t>(i) == routePanel.start) start = static_cast<std::int32_t>(kept.size());
    if (static_cast<std::int32_t>(i) == routePanel.end) end = static_cast<std::int32_t>(kept.size());
    kept.push_back(pointChoices[i]);
  }
  pointChoices = std::move(kept);
  routePanel.start = start;
  routePanel.end = end;
}
