// The train routes editor without its widgets: the station box, the lists of
// route points, train routes and paths with their selections, the three edit
// panels, and what the editor's buttons do to the route data. Every edit
// works on a copy that a save checks and then moves into the route data.
// List rows carry their record, so two rows of the same text stay apart. The
// form shows this state and hands the user's input to it; questions and
// failures go through the console's message boxes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct QELRoutePoint;
struct QELRouteStation;
struct QELTrainRoute;
struct QELTrainRoutePath;

template <typename Record>
struct EditorRow {
  std::u16string text;
  Record* record = nullptr;
  bool selected = false;
};

template <typename Record>
struct EditorList {
  std::vector<EditorRow<Record>> rows;
  std::int32_t current = -1;  // the focused row, -1 none

  void Clear() {
    rows.clear();
    current = -1;
  }
  void Append(std::u16string text, Record* record) { rows.push_back({std::move(text), record, false}); }
  std::int32_t RowOf(const Record* record) const {
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].record == record) return static_cast<std::int32_t>(i);
    return -1;
  }
  // The records of the selected rows, from the last row up to the first.
  std::vector<Record*> SelectedFromLast() const {
    std::vector<Record*> records;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
      if (row->selected) records.push_back(row->record);
    return records;
  }
  bool AnySelected() const {
    for (const EditorRow<Record>& row : rows)
      if (row.selected) return true;
    return false;
  }
  Record* RecordAt(std::int32_t row) const {
    return row >= 0 && static_cast<std::size_t>(row) < rows.size() ? rows[static_cast<std::size_t>(row)].record
                                                                   : nullptr;
  }
  // Drops the rows of records that are gone.
  template <typename Gone>
  void RemoveRowsOf(const Gone& gone) {
    std::vector<EditorRow<Record>> kept;
    std::int32_t keptCurrent = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (gone(rows[i].record)) continue;
      if (static_cast<std::int32_t>(i) == current) keptCurrent = static_cast<std::int32_t>(kept.size());
      kept.push_back(std::move(rows[i]));
    }
    rows = std::move(kept);
    current = keptCurrent;
  }
};

// panEditPoint.
struct RoutePointPanel {
  bool visible = false;
  bool exitBoxes = false;  // cbWrongWay, cbCheckOpp, cbPointShunt shown (an exit); else cbTrackPass
  std::u16string name;     // edtPointName
  bool wrongWay = false;           // cbWrongWay
  bool checkOpposing = false;      // cbCheckOpp
  bool shunting = false;           // cbPointShunt
  bool passengerPlatform = false;  // cbTrackPass
};

// panEditRoute; start and end are rows of the editor's point choices, -1 none.
struct TrainRoutePanel {
  bool visible = false;
  std::u16string name;  // edtRouteName
  std::int32_t start = -1;  // cbRouteStart
  std::int32_t end = -1;    // cbRouteEnd
  bool mainLine = false;    // cbMainRoute
  bool oneWay = false;      // cbRouteNoReverse
  bool shunting = false;    // cbRouteShunt
  bool composite = false;   // cbRouteComplex
};

// panEditPath.
struct TrainRoutePathPanel {
  bool visible = false;
  std::u16string name;      // edtPathName
  std::u16string priority;  // edtPathPriority
};

class TrainRoutesEditor {
 public:
  TrainRoutesEditor();
  ~TrainRoutesEditor();
  TrainRoutesEditor(const TrainRoutesEditor&) = delete;
  TrainRoutesEditor& operator=(const TrainRoutesEditor&) = delete;

  // cbStation: its text, its items (sorted) and the item chosen (-1 none).
  std::u16string stationText;
  std::vector<std::u16string> stationItems;
  std::int32_t stationIndex = -1;
  bool stationsWithObjects = false;  // btStationsWithObj down

  EditorList<QELRoutePoint> tracks;      // lbTracks
  EditorList<QELRoutePoint> exits;       // lbExits
  EditorList<QELTrainRoute> routes;      // lbRoutes
  EditorList<QELTrainRoutePath> paths;   // lbPaths
  // The items of both cbRouteStart and cbRouteEnd: the points of the station.
  std::vector<QELRoutePoint*> pointChoices;

  RoutePointPanel pointPanel;
  TrainRoutePanel routePanel;
  TrainRoutePathPanel pathPanel;

  QELRouteStation* currentStation = nullptr;
  QELTrainRoute* currentRoute = nullptr;

  // The list of a point type (tracks or exits).
  EditorList<QELRoutePoint>& PointList(std::uint8_t type);
  // The text a row shows for a record.
  std::u16string PointText(const QELRoutePoint& point) const;
  std::u16string RouteText(const QELTrainRoute& route) const;

  // The edits under way: the copies, the records they came from (null for a
  // new one) and their rows (-1 none).
  const QELRoutePoint* EditedPoint() const { return editPoint_.get(); }
  const QELTrainRoute* EditedRoute() const { return editRoute_.get(); }
  const QELTrainRoutePath* EditedPath() const { return editPath_.get(); }

  // FormShow: the editor state starts empty, the station list is filled.
  void FormShow();
  // FormClose: the panels close, the highlights go off, the search for route
  // points ahead gets the new point list and the points deleted meanwhile
  // are freed.
  void FormClose();

  void FillStationList();
  // cbStationChange, after the box's text or choice changed.
  void StationChanged();
  void FillRoutePointCombos();
  // btStationsWithObjClick.
  void StationsWithObjectsClicked(bool down);

  // lbTracksClick, lbExitsClick, lbRoutesClick, lbPathsClick.
  void PointClicked(std::uint8_t type, std::int32_t row);
  void RouteClicked(std::int32_t row);
  void PathClicked(std::int32_t row);

  // A double click on a row, or the add buttons with row -1.
  void EditRoutePoint(std::int32_t row, std::uint8_t type);
  void EditTrainRoute(std::int32_t row);
  void EditTrainRoutePath(std::int32_t row);

  // The save buttons; false, with the panel open, when a check failed.
  bool SaveRoutePoint();
  bool SaveTrainRoute();
  bool SaveTrainRoutePath();

  // The cancel buttons, and the panels' closing.
  void ClosePointPanel();
  void CloseRoutePanel();
  void ClosePathPanel();

  // The delete buttons: the selected rows, after their questions.
  void DeleteSelectedPoints(std::uint8_t type);
  void DeleteSelectedRoutes();
  void DeleteSelectedPaths();

  // Deleting records, and the references to them with them. A route goes
  // with its paths, a point with the routes that start or end at it; the
  // route settings that name a deleted record go first. A deleted point
  // stays alive, detached, until the editor closes.
  void DeleteRoutePoint(QELRoutePoint* point);
  void DeleteTrainRoute(QELTrainRoute* route);
  void DeleteTrainRoutePath(QELTrainRoutePath* path);

  // The paths of the current route in lbPaths (by priority), the first one
  // chosen and highlighted.
  void ListCurrentRoutePaths();

 private:
  // After records were deleted: rows, choices, the current route and the
  // panels' sources let go of what is gone.
  void ForgetDeleted();
  std::u16string WithStation(const QELRouteStation* station, std::u16string_view name) const;
  // The station a save files its record under: the current one, else the one
  // the box names; create is set when the box names one that does not exist.
  QELRouteStation* StationToSave(bool& create) const;
  void CancelConsoleEditOf(const void* copy);
  // The route data marked, the records deleted one by one, their rows gone.
  template <typename Record, typename Delete>
  void DeleteRecords(const std::vector<Record*>& records, Delete deleteOne);

  std::unique_ptr<QELRoutePoint> editPoint_;
  QELRoutePoint* editPointSource_ = nullptr;
  std::int32_t editPointIndex_ = -1;
  std::unique_ptr<QELTrainRoute> editRoute_;
  QELTrainRoute* editRouteSource_ = nullptr;
  std::int32_t editRouteIndex_ = -1;
  std::unique_ptr<QELTrainRoutePath> editPath_;
  QELTrainRoutePath* editPathSource_ = nullptr;
  std::int32_t editPathIndex_ = -1;

  // Points deleted while the editor is open: the train-graph log's search
  // may still hold them until the snapshot is retaken.
  std::vector<std::unique_ptr<QELRoutePoint>> detachedPoints_;
};
