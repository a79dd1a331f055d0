// TfrmEvents: the train events window. It shows the events grid (Qt-free,
// trainEvents.grid) newest first, filters it by importance and by whether
// inactive events show, sets events active or inactive and centres the
// console on an event's train. A row's colour comes from its event's state
// at paint time.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

#include "console/qel_form.h"
#include "dispatch/train_events.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QTableView;

// The view's copy of the events grid: the title row becomes the header, the
// data rows and the spare row are the table's rows.
class EventsGridModel final : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Takes the grid as it now is; false when its rows were replaced as a whole.
  bool Sync();
  // The event id in column 0 of a table row; 0 for none.
  std::uint32_t RowEventId(int row) const;
  int RowOfEvent(std::uint32_t id) const;

 private:
  std::vector<EventRow> rows_ = EventGrid().rows;
};

class TfrmEvents : public QelForm {
 public:
  explicit TfrmEvents(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QComboBox* cbImportance = nullptr;
  QCheckBox* cbInactive = nullptr;
  QTableView* tblEvents = nullptr;
  QMenu* mnEvents = nullptr;
  QAction* mnJumpToTrain = nullptr;
  QAction* mnMakeActive = nullptr;
  QAction* mnMakeInactive = nullptr;

  void cbImportanceChange();
  void cbInactiveClick();
  // Opens the menu for the event of the selected row at the grid's point;
  // false (no menu) when that row shows no event.
  bool tblEventsContextPopup(const QPoint& pos);
  // By the item's Tag: 1 centres the console on the train, 2 makes the
  // event active, 3 inactive.
  void mnJumpToTrainClick(QAction* item);

  // The grid changed: the view follows it once the current work is done.
  void GridChanged();
  // The view shows the grid now; the selection stays on its event.
  void SyncGrid();
  EventsGridModel* Model() const { return model_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::uint32_t SelectedEventId() const;
  void SelectEvent(std::uint32_t id);

  EventsGridModel* model_ = nullptr;
  // The event the menu was opened for, looked up again when an item is chosen.
  std::uint32_t menuEventId_ = 0;
  bool syncPending_ = false;
  bool placed_ = false;
};
