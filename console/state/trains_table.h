// The trains window's model: the master grid of every train of the session
// (written whenever a train's data changes) and the shown grid (the master
// rows that pass the filter, in the sort order, with the speed and obstacle
// columns the simulation refreshes), the sort and filter modes with the
// filter box's list, and the text colour of a shown cell. The window shows
// the shown grid; both grids keep the string-grid row discipline.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/state/string_grid.h"

struct MultTrain;

// Master grid columns.
inline constexpr int kTrainColId = 0;
inline constexpr int kTrainColNumber = 1;
inline constexpr int kTrainColName = 2;
inline constexpr int kTrainColType = 3;
inline constexpr int kTrainColDriver = 4;
inline constexpr int kTrainColLength = 5;
inline constexpr int kTrainColMass = 6;
inline constexpr int kMasterTrainColumns = 8;
// The shown grid adds these two.
inline constexpr int kTrainColSpeed = 7;
inline constexpr int kTrainColObstacle = 8;
inline constexpr int kShownTrainColumns = 9;

// Sort modes (menuSort's Tags) and filter modes (menuFilter's Tags).
inline constexpr int kSortByNumber = 0, kSortByName = 1, kSortByType = 2, kSortByDriver = 3;
inline constexpr int kFilterNone = 0, kFilterName = 1, kFilterNameNotes = 2, kFilterDriver = 3, kFilterState = 4;
// The states of the state filter, by their index in the filter box.
inline constexpr int kStateWaiting = 0, kStateAtEntrance = 1, kStateMoving = 2, kStateNoDriver = 3,
                     kStateUnplaced = 4;

// Text colours of the shown grid, as Windows colour values (0x00BBGGRR).
inline constexpr std::uint32_t kTrainColourStatic = 0x600060;
inline constexpr std::uint32_t kTrainColourPlayer = 0x00BB00;
inline constexpr std::uint32_t kTrainColourTraffic = 0x008080;
inline constexpr std::uint32_t kTrainColourLoose = 0x004090;
inline constexpr std::uint32_t kTrainColourRed = 0x0000FF;

// "STATIC", "PLAYER", "TRAFFIC", "LOOSE"; empty for another value.
std::u16string TrainTypeText(std::uint16_t type);

// Columns 7 and 8 of a train's shown row: the speed in whole km/h, and
// "остановлен" for a train that stands (not started and neither PLAYER nor
// LOOSE), else the nearer of the path's end and a closed signal ahead
// ("...м(маршрут)", "...м(сигнал)"; the path's end on a tie), or nothing.
std::u16string TrainSpeedCell(const MultTrain& train);
std::u16string TrainObstacleCell(const MultTrain& train);

class TrainsTable {
 public:
  TrainsTable();

  StringGrid master{kMasterTrainColumns};
  StringGrid shown{kShownTrainColumns};
  int sortMode = kSortByNumber;
  int filterMode = kFilterNone;
  // cbFiltType's index: 0 any type, k the type k - 1.
  int typeFilter = 0;
  // cbFilter: its text and its list; in state mode the state chosen is the
  // list item whose text the box holds (none: -1).
  std::u16string filterText;
  std::vector<std::u16string> filterItems;
  int FilterStateIndex() const;

  // Called after every change of the shown grid (the window redraws).
  std::function<void()> changed;

  // Rows by the train's id; -1 when it has none.
  int FindTrainRow(const MultTrain& train) const;
  int FindTrainRowS(const MultTrain& train) const;

  // Writes columns 1 to 6 of the master row (row > 0), then UpdateTrainRow.
  void WriteTrainRow(const MultTrain& train, int row);
  // The train's master row rewritten when it has one. For a PLAYER train
  // with a driver the player semaphore is waited for at most 300 ms (a caller
  // may hold it already) before the driver's name is read.
  void RewriteTrainRow(const MultTrain& train);
  // The shown row of the train, deleted and inserted again as the filter and
  // the sort say, with columns 1 to 6 copied; the speed and obstacle stay.
  void UpdateTrainRow(std::uint32_t id);
  // Inserts a master row into the shown grid when it passes the filter; the
  // shown row, or -1.
  int InsertShownTrainRow(int masterRow, std::uint32_t id);
  void RebuildShownTrains();
  bool TrainMatchesFilter(int masterRow) const;

  // A new train's row in number order, written (as RewriteTrainRow does); the row.
  int InsertTrainRow(const MultTrain& train);
  // A train made by a split: below its source's row (rewritten), else in
  // number order; written.
  void InsertSplitTrainRow(const MultTrain& source, const MultTrain& split);
  void DeleteTrainRows(const MultTrain& train);
  // Both grids back to their titles (the session's close).
  void Clear();

  // Columns 7 and 8 of the train's shown row.
  void FillTrainGridRow(const MultTrain& train, int shownRow);

  // The text colour of a shown cell, for a train on the track only.
  std::optional<std::uint32_t> TrainRowColour(std::uint32_t id, int column) const;

  // menuSort: the sort mode, and the shown grid rebuilt when it changed.
  void ChooseSortMode(int mode);
  // menuFilter: leaving the state mode empties the filter text; entering
  // modes 0 to 2 empties the list, mode 3 lists the drivers of the master
  // grid, mode 4 the states with no state chosen. Rebuilt when it changed.
  void ChooseFilterMode(int mode);

 private:
  void Changed();
};

// The session's trains window.
extern TrainsTable trainsTable;
