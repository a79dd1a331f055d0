// TfTrains: the trains window. Every train of the session in the shown grid
// of the trains table (filtered, sorted, coloured by kind), with the buttons
// that add, edit and delete trains, the sort and filter menus, the filter
// boxes, and the counters that the simulation fills. A right press on a row
// opens the train's menu.
#pragma once

#include <cstdint>

#include "console/qel_form.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTableView;
class QToolButton;
class TrainsGridModel;

class TfTrains : public QelForm {
 public:
  explicit TfTrains(QWidget* parent = nullptr);
  ~TfTrains() override;

  QToolButton* btAdd = nullptr;
  QToolButton* btEdit = nullptr;
  QToolButton* btDelete = nullptr;
  QToolButton* btSort = nullptr;
  QToolButton* btFilter = nullptr;
  QComboBox* cbFilter = nullptr;
  QComboBox* cbFiltType = nullptr;
  QToolButton* btTrainReport = nullptr;
  QTableView* tblTrainsS = nullptr;
  QMenu* menuSort = nullptr;
  QAction* mnSortNum = nullptr;
  QAction* mnSortName = nullptr;
  QAction* mnSortType = nullptr;
  QAction* mnSortPlayer = nullptr;
  QMenu* menuFilter = nullptr;
  QAction* mnFiltNone = nullptr;
  QAction* mnFiltName = nullptr;
  QAction* mnFiltNameCom = nullptr;
  QAction* mnFiltPlayer = nullptr;
  QAction* mnFiltCond = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* labTotal = nullptr;
  QLabel* labMoving = nullptr;
  QLabel* labWaiting = nullptr;
  QLabel* labSig = nullptr;

  // The train of the selected data row; 0 when none is selected.
  std::uint32_t SelectedTrainId() const;
  // Selects the shown row of the train; false when it has none.
  bool SelectTrain(std::uint32_t id);

  void btAddClick();
  // From the edit button (and a double click) the selected train; otherwise
  // the console's menu train (command 8).
  void btEditClick(bool fromEditButton);
  // The train edit dialog for a train; applied on OK.
  void EditTrain(std::uint32_t id);
  void btDeleteClick();
  void btSortClick();
  void btFilterClick();
  void mnSortNumClick(QAction* item);
  void mnFiltNoneClick(QAction* item);

  // The simulation's counters: total, moving, waiting, before signals.
  void ShowCounters(std::uint32_t total, std::uint32_t moving, std::uint32_t waiting, std::uint32_t atSignal);
  // The shown grid painted anew (its cells changed, its rows did not).
  void RepaintGrid();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The shown grid's rows changed: the view follows, the selection stays on its train.
  void RowsChanged();
  void FilterBoxFromTable();
  void FilterChanged();

  TrainsGridModel* model_ = nullptr;
  // The train of the selected row, kept apart from the rows: when the rows
  // change, the row that held it is another train's.
  std::uint32_t selectedId_ = 0;
  bool resetting_ = false;
};
