// The trains window's grids, their sort and filter, and the cells the
// simulation refreshes.
#include "console/state/trains_table.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "dispatch/look_ahead.h"
#include "dispatch/session_state.h"
#include "dispatch/trains.h"
#include "net/net_package.h"
#include "net/players.h"
#include "platform/utf16.h"

// Keeps two string grids in step: the master has a row for a train whether or not it is shown, and
// the shown grid holds the master rows that pass the filter, in sort order. Train data goes into
// the master first; UpdateTrainRow then replaces the shown row from it. Speed and obstacle live
// only in the shown grid, so code that removes shown rows has to save those two cells and put them
// back. Rows are looked up by train id because inserts and deletions move them. Mode changes
// rebuild the shown grid from the master.
TrainsTable trainsTable;

namespace {

// Sort key for a train whose number is 0 or cannot be used as a signed number. Only the sorting
// sees it: the cell still shows the train's own number.
constexpr std::int32_t kNoNumber = 10000;
// This is 0.36 km/h, below what the speed column can show: a train at 0.12 m/s counts as moving,
// yet its cell rounds 0.432 km/h to 0.
constexpr double kMovingSpeed = 0.1;        // m/s
constexpr double kMsToKmh = 3.6;
// Distances from here up count as no obstacle. The bound also keeps the text made by Metres to
// nine digits at most, well inside its buffer.
constexpr double kObstacleLimit_m = 1e8;
constexpr std::uint8_t kSignalAheadClosed = 1;  // SIGASP_STOP_AND_PROCEED, as the stop-signal test records it
constexpr std::uint32_t kDriverNameWaitMs = 300;

std::u16string Decimal(long long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// "%0.0f" followed by a unit.
std::u16string Metres(double metres, const char16_t* what) {
  char text[64];
  std::snprintf(text, sizeof text, "%0.0f", metres);
  return platform::FromUtf8(text) + what;
}

bool Contains(const std::u16string& text, const std::u16string& part) {
  return text.find(part) != std::u16string::npos;
}

// Null when the id cell does not hold a usable id or when trainList has no such train, so callers
// must test the result.
const MultTrain* TrainOfRow(const StringGrid& grid, int row) {
  std::int32_t id = 0;
  if (!GridCellInt(grid, kTrainColId, row, id) || id < 0) return nullptr;
  return FindTrainById(static_cast<std::uint32_t>(id), trainList);
}

bool OnTrack(const MultTrain& train) { return (train.flags & kTrainOnTrack) != 0; }

// Waiting and moving divide the trains on the track by the speed threshold, in either direction of
// travel. The entrance state overlaps both, and the driverless state does not ask whether the
// train is on the track.
bool StateMatches(const MultTrain& train, int state) {
  const bool onTrack = OnTrack(train);
  const double speed = std::fabs(train.speed);
  switch (state) {
    case kStateWaiting: return onTrack && speed < kMovingSpeed;
    case kStateAtEntrance: return onTrack && (train.flags & kTrainAtEntranceSignal) != 0;
    case kStateMoving: return onTrack && speed >= kMovingSpeed;
    case kStateNoDriver: return train.type == kTrainPlayer && train.driver == nullptr;
    case kStateUnplaced: return !onTrack;
    default: return false;  // no state chosen
  }
}

}  // namespace

std::u16string TrainTypeText(std::uint16_t type) {
  switch (type) {
    case kTrainStatic: return u"STATIC";
    case kTrainPlayer: return u"PLAYER";
    case kTrainTraffic: return u"TRAFFIC";
    case kTrainLoose: return u"LOOSE";
    default: return {};
  }
}

std::u16string TrainSpeedCell(const MultTrain& train) {
  // A speed that is not finite becomes 0, because converting it to an integer would be undefined.
  // The sign is dropped after rounding: -5 m/s gives -18, shown as 18.
  const double kmh = std::isfinite(train.speed) ? std::fabs(std::round(train.speed * kMsToKmh)) : 0;
  return Decimal(static_cast<long long>(kmh));
}

std::u16string TrainObstacleCell(const MultTrain& train) {
  if ((train.flags & kTrainStarted) == 0 && train.type != kTrainPlayer && train.type != kTrainLoose)
    return u"остановлен";
  double limit = kObstacleLimit_m;
  std::u16string text;
  // The path's end is tried first and lowers the limit, so a signal replaces it only when strictly
  // nearer. With the path ending at 500 m, a closed signal at 300 m is shown and one at 700 m is
  // not.
  if (train.pathLength >= 0 && train.pathLength < limit) {
    limit = train.pathLength;
    text = Metres(train.pathLength, u"м(маршрут)");
  }
  // A closed signal is shown only where the look-ahead found one (a distance of -1 is none).
  if (train.signalAspect == kSignalAheadClosed && train.signalDistance >= 0 && train.signalDistance < limit)
    text = Metres(train.signalDistance, u"м(сигнал)");
  return text;
}

TrainsTable::TrainsTable() {
  static const char16_t* const kTitles[kShownTrainColumns] = {u"ID",    u"Номер", u"Название", u"Тип",        u"Игрок",
                                                              u"Длина", u"Масса", u"Скорость", u"Препятствие"};
  // Titles occupy row 0, which is why loops over data rows start at 1.
  for (int column = 0; column < kShownTrainColumns; ++column) shown.SetCell(column, 0, kTitles[column]);
}

// The whole text must equal an item. A partly typed state gives -1, which StateMatches turns into
// no match for any train.
int TrainsTable::FilterStateIndex() const {
  for (std::size_t i = 0; i < filterItems.size(); ++i) {
    if (filterItems[i] == filterText) return static_cast<int>(i);
  }
  return -1;
}

void TrainsTable::Changed() {
  // Calling an empty std::function throws, so the table can be used before a window has attached
  // itself.
  if (changed) changed();
}

int TrainsTable::FindTrainRow(const MultTrain& train) const { return GridFindRowById(master, train.id); }

int TrainsTable::FindTrainRowS(const MultTrain& train) const { return GridFindRowById(shown, train.id); }

void TrainsTable::WriteTrainRow(const MultTrain& train, int row) {
  // Row 0 is the title row and the last row is not a data row either. Outside that range nothing
  // is written and the shown grid is left alone.
  if (row <= 0 || row >= master.RowCount() - 1) return;
  master.SetCell(kTrainColNumber, row, Decimal(train.number));
  master.SetCell(kTrainColName, row, train.name);
  master.SetCell(kTrainColType, row, TrainTypeText(train.type));
  const bool driven = train.type == kTrainPlayer && train.driver != nullptr;
  // Follows the driver's record, so for a driven train call this through RewriteTrainRow, which
  // tries to take the player semaphore first.
  master.SetCell(kTrainColDriver, row, driven ? std::u16string(PlayerName(*train.driver)) : std::u16string());
  master.SetCell(kTrainColLength, row, Decimal(static_cast<long long>(std::trunc(TrainGetHeadOffset(train)))));
  // Mass is scaled by 0.001 and cut, not rounded: 84700 gives "84t".
  master.SetCell(kTrainColMass, row,
                 Decimal(static_cast<long long>(std::trunc(TrainGetMass(train) * 0.001))) + u"t");
  // Must come last: the shown row is copied from the master cells written above, and the driver
  // filter and the sort read them too.
  UpdateTrainRow(train.id);
}

void TrainsTable::RewriteTrainRow(const MultTrain& train) {
  const int row = FindTrainRow(train);
  if (row < 1) return;
  if (train.type != kTrainPlayer || train.driver == nullptr) {
    WriteTrainRow(train, row);
    return;
  }
  // The driver's record is freed on this thread only and his name is set at
  // his login: without the semaphore (a caller that holds it) the row is
  // written all the same.
  const bool held = playerSemaphore != nullptr && playerSemaphore->Wait(kDriverNameWaitMs);
  WriteTrainRow(train, row);
  // Released only after a successful wait; otherwise the semaphore would gain a count that was not
  // taken here.
  if (held) playerSemaphore->Release();
}

// The row is deleted and inserted again even if it stays visible, since the new data may change
// its sort position or its filter result.
void TrainsTable::UpdateTrainRow(std::uint32_t id) {
  const int masterRow = GridFindRowById(master, id);
  if (masterRow < 1) return;
  std::u16string speed, obstacle;
  const int old = GridFindRowById(shown, id);
  // Saved before the deletion because the master has no copy. A train that was not shown comes in
  // with both cells empty until FillTrainGridRow writes them.
  if (old > 0) {
    speed = shown.Cell(kTrainColSpeed, old);
    obstacle = shown.Cell(kTrainColObstacle, old);
    GridDeleteRow(shown, old);
  }
  const int row = InsertShownTrainRow(masterRow, id);
  if (row > 0) {
    shown.SetCell(kTrainColSpeed, row, std::move(speed));
    shown.SetCell(kTrainColObstacle, row, std::move(obstacle));
  }
  Changed();
}

// Does not look for an existing row of the same id: the caller must have removed it, or the train
// would appear twice. It does not call Changed either, which lets a rebuild notify once.
int TrainsTable::InsertShownTrainRow(int masterRow, std::uint32_t id) {
  if (!TrainMatchesFilter(masterRow)) return -1;
  int row = -1;
  switch (sortMode) {
    case kSortByName:
      row = GridInsertSortedByText(shown, id, kTrainColName, master.Cell(kTrainColName, masterRow));
      break;
    case kSortByType:
      row = GridInsertSortedByText(shown, id, kTrainColType, master.Cell(kTrainColType, masterRow));
      break;
    case kSortByDriver:
      // An empty key goes last, after every driver's name.
      row = GridInsertSortedByText(shown, id, kTrainColDriver, master.Cell(kTrainColDriver, masterRow));
      break;
    default: {
      std::int32_t number = 0;
      // Unnumbered trains are grouped at the substitute key instead of sorting as 0.
      if (!GridCellInt(master, kTrainColNumber, masterRow, number) || number == 0) number = kNoNumber;
      row = GridInsertSortedByInt(shown, id, kTrainColNumber, number);
      break;
    }
  }
  // Column 0 is left out because the insert was given the id. The copy also puts the real text
  // into the sort column.
  for (int column = kTrainColNumber; column <= kTrainColMass; ++column)
    shown.SetCell(column, row, master.Cell(column, masterRow));
  return row;
}

void TrainsTable::RebuildShownTrains() {
  // The simulation refreshes speeds and obstacles only while it runs: they stay.
  std::map<std::u16string, std::pair<std::u16string, std::u16string>> kept;
  // Keyed by the id text, since row positions change with the sort and filter. This has to run
  // before the rows are cleared.
  for (int row = 1; row < shown.RowCount() - 1; ++row)
    kept[shown.Cell(kTrainColId, row)] = {shown.Cell(kTrainColSpeed, row), shown.Cell(kTrainColObstacle, row)};
  shown.ClearDataRows();
  for (int masterRow = 1; masterRow < master.RowCount() - 1; ++masterRow) {
    std::int32_t id = 0;
    if (!GridCellInt(master, kTrainColId, masterRow, id) || id < 0) continue;
    const int row = InsertShownTrainRow(masterRow, static_cast<std::uint32_t>(id));
    if (row < 1) continue;
    const auto it = kept.find(shown.Cell(kTrainColId, row));
    if (it == kept.end()) continue;
    shown.SetCell(kTrainColSpeed, row, it->second.first);
    shown.SetCell(kTrainColObstacle, row, it->second.second);
  }
  Changed();
}

// The type filter and the mode filter must both pass. The row's train is looked up in trainList,
// so a train missing from that list stays hidden even though it has a master row.
bool TrainsTable::TrainMatchesFilter(int masterRow) const {
  const MultTrain* train = TrainOfRow(master, masterRow);
  if (train == nullptr) return false;
  // The filter index is one above the type, leaving 0 for any type: a train of type 1 passes with
  // typeFilter 2.
  const bool typeMatches = typeFilter < 1 || train->type + 1 == typeFilter;
  if (filterMode == kFilterNone || !typeMatches) return typeMatches;
  switch (filterMode) {
    case kFilterName: return filterText.empty() || Contains(train->name, filterText);
    case kFilterNameNotes:
      return filterText.empty() || Contains(train->name, filterText) || Contains(train->notes, filterText);
    case kFilterDriver: {
      if (filterText.empty()) return true;
      // Uses the name stored in the master cell instead of following the train's driver pointer,
      // so it matches what the row displays.
      const std::u16string& driver = master.Cell(kTrainColDriver, masterRow);
      return !driver.empty() && Contains(driver, filterText);
    }
    case kFilterState: return StateMatches(*train, FilterStateIndex());
    default: return true;
  }
}

int TrainsTable::InsertTrainRow(const MultTrain& train) {
  // Number 4123 is its own key, while 3000000000 does not fit a signed 32-bit key and gets the
  // substitute.
  const std::int32_t key = train.number == 0 || train.number > static_cast<std::uint32_t>(INT32_MAX)
                               ? kNoNumber
                               : static_cast<std::int32_t>(train.number);
  const int row = GridInsertSortedByInt(master, train.id, kTrainColNumber, key);
  RewriteTrainRow(train);
  return row;
}

void TrainsTable::InsertSplitTrainRow(const MultTrain& source, const MultTrain& split) {
  const int sourceRow = FindTrainRow(source);
  if (sourceRow < 1) {
    InsertTrainRow(split);
    return;
  }
  // Rewriting the source changes no master row positions, so sourceRow is still valid for the
  // insert below.
  RewriteTrainRow(source);
  GridInsertRowAfter(master, split.id, sourceRow);
  RewriteTrainRow(split);
}

void TrainsTable::DeleteTrainRows(const MultTrain& train) {
  const int masterRow = FindTrainRow(train);
  // Both rows are looked up before deleting. A train hidden by the filter has only a master row,
  // so GridDeleteRow is then handed -1 for the shown grid.
  const int shownRow = FindTrainRowS(train);
  if (masterRow < 1 && shownRow < 1) return;
  GridDeleteRow(master, masterRow);
  GridDeleteRow(shown, shownRow);
  Changed();
}

void TrainsTable::Clear() {
  master.ClearDataRows();
  shown.ClearDataRows();
  Changed();
}

void TrainsTable::FillTrainGridRow(const MultTrain& train, int shownRow) {
  // Also catches the -1 that FindTrainRowS gives for a train hidden by the filter.
  if (shownRow < 1 || shownRow >= shown.RowCount() - 1) return;
  shown.SetCell(kTrainColSpeed, shownRow, TrainSpeedCell(train));
  shown.SetCell(kTrainColObstacle, shownRow, TrainObstacleCell(train));
}

std::optional<std::uint32_t> TrainsTable::TrainRowColour(std::uint32_t id, int column) const {
  const MultTrain* train = FindTrainById(id, trainList);
  if (train == nullptr || !OnTrack(*train)) return std::nullopt;
  // Tested before the type colours so that overspeed wins, but only in the speed cell; the rest of
  // the row keeps its type's colour.
  if (column == kTrainColSpeed && train->type != kTrainStatic && train->speed != 0 &&
      TrainIsOverspeed(*train, nullptr))
    return kTrainColourRed;
  switch (train->type) {
    case kTrainStatic: return kTrainColourStatic;
    case kTrainPlayer:
      // A PLAYER train without a driver is red, except in the dispatcher client role, where it
      // keeps the normal player colour.
      return train->driver == nullptr && !InDispatcherClientRole() ? kTrainColourRed : kTrainColourPlayer;
    case kTrainTraffic: return kTrainColourTraffic;
    case kTrainLoose: return kTrainColourLoose;
    default: return std::nullopt;
  }
}

void TrainsTable::ChooseSortMode(int mode) {
  if (mode == sortMode) return;
  // Set before the rebuild, which reads the mode for each row it inserts.
  sortMode = mode;
  RebuildShownTrains();
}

void TrainsTable::ChooseFilterMode(int mode) {
  if (mode == filterMode) return;
  // Otherwise a state's title would be searched for as a name or driver. Between the other modes
  // the typed text is kept.
  if (filterMode == kFilterState) filterText.clear();
  filterItems.clear();
  if (mode == kFilterDriver) {
    // Reads the master so that drivers of hidden trains are offered too. Empty names count as
    // already listed, and each name is added once.
    for (int row = 1; row < master.RowCount() - 1; ++row) {
      const std::u16string& driver = master.Cell(kTrainColDriver, row);
      bool listed = driver.empty();
      for (const std::u16string& item : filterItems) listed = listed || item == driver;
      if (!listed) filterItems.push_back(driver);
    }
  } else if (mode == kFilterState) {
    // With empty text no state is chosen, so the rebuild below leaves the shown grid without
    // trains until one is picked.
    filterText.clear();
    // The order must follow the kState constants, because an item's index is used as the state.
    filterItems = {u"Ожидание", u"Перед входным", u"Движение", u"Без игрока", u"Неразмещённые"};
  }
  filterMode = mode;
  RebuildShownTrains();
}
