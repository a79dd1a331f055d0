/*
 * Builds the trains window and keeps its table, menus and boxes in step with the shared
 * trainsTable. The grid model holds no rows: it reads trainsTable.shown whenever the view asks, so
 * a change there reaches the screen through the table's changed callback, which resets the model
 * and selects the same train again. Filter and sort choices go the other way, written into
 * trainsTable, which then rebuilds its rows. Adding and editing pass a form through the modal
 * fTrainEdit dialog and hand it on only after OK. Grid row 0 is the title row, so view row n is
 * grid row n + 1 throughout.
 */
#include "console/trains_window.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "console/application.h"
#include "console/colour_ref.h"
#include "console/log_window.h"
#include "console/qt_text.h"
#include "console/state/console_picking_state.h"
#include "console/state/train_commands.h"
#include "console/state/train_edit_form.h"
#include "console/state/trains_table.h"
#include "console/train_edit_dialog.h"
#include "dispatch/trains.h"
#include "platform/numbers.h"

namespace {

constexpr int kMinWidth = 100;
constexpr int kMinHeight = 250;
// The model's own role, in the range Qt leaves to applications; data() answers it and the cell
// delegate asks for it.
constexpr int kColourRole = Qt::UserRole;

}  // namespace

// The shown grid of the trains table: its data rows as the view's rows, its
// title row as the header, and each cell's text colour.
class TrainsGridModel final : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // A valid parent means a child of a cell, and a flat table has none.
  int rowCount(const QModelIndex& parent) const override {
    // Neither the title row nor the grid's last row is counted: with RowCount() 5 the view has 3
    // rows, grid rows 1 to 3. The max keeps a grid of fewer than two rows at 0 rather than a
    // negative count.
    return parent.isValid() ? 0 : std::max(trainsTable.shown.RowCount() - 2, 0);
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kShownTrainColumns; }
  QVariant data(const QModelIndex& index, int role) const override {
    // Skips the title row: view row 0 reads grid row 1.
    const int row = index.row() + 1;
    if (role == Qt::DisplayRole) return ToQString(trainsTable.shown.Cell(index.column(), row));
    if (role != kColourRole) return {};
    std::int32_t id = 0;
    // The colour is looked up by train, so the id is read back from the row's id cell. A cell that
    // holds no number, or a negative one, gives no colour and the text keeps the palette's.
    if (!GridCellInt(trainsTable.shown, kTrainColId, row, id) || id < 0) return {};
    const std::optional<std::uint32_t> colour = trainsTable.TrainRowColour(static_cast<std::uint32_t>(id), index.column());
    return colour ? QVariant(ColourFromColorRef(*colour)) : QVariant();
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return ToQString(trainsTable.shown.Cell(section, 0));
  }
  // The model has no copy of the rows to refresh, so nothing stands between the two calls; they
  // make the view drop its indexes and ask for the counts and cells again.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
};

namespace {

// A cell that isn't selected is written in its train's colour.
class TrainCellDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // The base call must come first, as it fills the option, palette included, that is changed here.
  // A selected cell returns early and keeps the highlight's text colour.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if ((option->state & QStyle::State_Selected) != 0) return;
    const QVariant colour = index.data(kColourRole);
    if (colour.isValid()) option->palette.setColor(QPalette::Text, colour.value<QColor>());
  }
};

QToolButton* Button(QWidget* parent, const char* name, const QString& caption, const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(caption);
  button->setToolTip(hint);
  button->setAutoRaise(true);
  return button;
}

// The tag is the sort or filter mode the item stands for. It travels in the action's data, so one
// handler serves a whole menu and the check marks can be set by comparing it with the current
// mode.
QAction* Item(QMenu* menu, const char* name, const QString& caption, int tag) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(QString::fromLatin1(name));
  action->setData(tag);
  action->setCheckable(true);
  return action;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

TfTrains::TfTrains(QWidget* parent) : QelForm("fTrains", QStringLiteral("Поезда"), parent) {
  setWindowFlag(Qt::WindowStaysOnTopHint);
  btAdd = Button(this, "btAdd", QStringLiteral("+"), QStringLiteral("Добавить поезд"));
  btEdit = Button(this, "btEdit", QStringLiteral("Изменить"), QStringLiteral("Редактировать поезд"));
  btDelete = Button(this, "btDelete", QStringLiteral("-"), QStringLiteral("Удалить поезд"));
  btSort = Button(this, "btSort", QStringLiteral("Сортировка"), QStringLiteral("Сортировка"));
  btFilter = Button(this, "btFilter", QStringLiteral("Фильтр"), QStringLiteral("Филььровать поезда"));
  cbFilter = new QComboBox(this);
  cbFilter->setObjectName(QStringLiteral("cbFilter"));
  cbFilter->setEditable(true);
  // Text typed and confirmed with Enter is not added to the list, which is filled from
  // trainsTable.filterItems alone.
  cbFilter->setInsertPolicy(QComboBox::NoInsert);
  cbFiltType = new QComboBox(this);
  cbFiltType->setObjectName(QStringLiteral("cbFiltType"));
  cbFiltType->setToolTip(QStringLiteral("Фильтровать по типу"));
  // The order matters: the index itself is used as trainsTable.typeFilter and passed to
  // ShowTrainStatus. Choosing PLAYER, for example, gives 2, and 0 is the entry for no type.
  cbFiltType->addItems({QStringLiteral("Нет"), QStringLiteral("STATIC"), QStringLiteral("PLAYER"),
                        QStringLiteral("TRAFFIC"), QStringLiteral("LOOSE")});
  btTrainReport = Button(this, "btTrainReport", QStringLiteral("!"), QStringLiteral("Информация по движению поездов"));

  model_ = new TrainsGridModel(this);
  tblTrainsS = new QTableView(this);
  tblTrainsS->setObjectName(QStringLiteral("tblTrainsS"));
  // The model has to be set before the column widths and the selection connection below: without
  // it the header has no sections to size, and setModel is what creates the selection model
  // connected to.
  tblTrainsS->setModel(model_);
  // A view does not take ownership of its delegate; the parent given here does.
  tblTrainsS->setItemDelegate(new TrainCellDelegate(tblTrainsS));
  tblTrainsS->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblTrainsS->setSelectionMode(QAbstractItemView::SingleSelection);
  tblTrainsS->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblTrainsS->verticalHeader()->hide();
  tblTrainsS->verticalHeader()->setDefaultSectionSize(tblTrainsS->fontMetrics().height() + 6);
  tblTrainsS->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  tblTrainsS->horizontalHeader()->setDefaultSectionSize(80);
  tblTrainsS->setColumnWidth(kTrainColId, 40);
  tblTrainsS->setColumnWidth(kTrainColNumber, 60);
  tblTrainsS->setColumnWidth(kTrainColObstacle, 130);
  // Mouse events of a table arrive at its viewport, not at the table itself, so the filter is
  // installed there.
  tblTrainsS->viewport()->installEventFilter(this);

  menuSort = new QMenu(this);
  menuSort->setObjectName(QStringLiteral("menuSort"));
  mnSortNum = Item(menuSort, "mnSortNum", QStringLiteral("По номеру"), kSortByNumber);
  mnSortName = Item(menuSort, "mnSortName", QStringLiteral("По имени"), kSortByName);
  mnSortType = Item(menuSort, "mnSortType", QStringLiteral("По типу"), kSortByType);
  mnSortPlayer = Item(menuSort, "mnSortPlayer", QStringLiteral("По игроку"), kSortByDriver);
  menuFilter = new QMenu(this);
  menuFilter->setObjectName(QStringLiteral("menuFilter"));
  mnFiltNone = Item(menuFilter, "mnFiltNone", QStringLiteral("Нет"), kFilterNone);
  mnFiltName = Item(menuFilter, "mnFiltName", QStringLiteral("По имени"), kFilterName);
  mnFiltNameCom = Item(menuFilter, "mnFiltNameCom", QStringLiteral("По имени и заметкам"), kFilterNameNotes);
  mnFiltPlayer = Item(menuFilter, "mnFiltPlayer", QStringLiteral("По игроку"), kFilterDriver);
  mnFiltCond = Item(menuFilter, "mnFiltCond", QStringLiteral("По состоянию"), kFilterState);

  Label1 = Label(this, "Label1", QStringLiteral("Поезда"));
  labTotal = Label(this, "labTotal", QStringLiteral("0"));
  labMoving = Label(this, "labMoving", QStringLiteral("0"));
  labWaiting = Label(this, "labWaiting", QStringLiteral("0"));
  labSig = Label(this, "labSig", QStringLiteral("0"));

  auto* tools = new QHBoxLayout;
  tools->setSpacing(2);
  tools->addWidget(Label1);
  for (QWidget* w : std::initializer_list<QWidget*>{btAdd, btEdit, btDelete, btSort, btFilter}) tools->addWidget(w);
  tools->addWidget(cbFilter, 1);
  tools->addWidget(cbFiltType);
  tools->addWidget(btTrainReport);
  auto* counters = new QHBoxLayout;
  counters->addWidget(Label(this, "Label2", QStringLiteral("Всего")));
  counters->addWidget(labTotal);
  counters->addWidget(Label(this, "Label3", QStringLiteral("Движется")));
  counters->addWidget(labMoving);
  counters->addWidget(Label(this, "Label4", QStringLiteral("Ожидает")));
  counters->addWidget(labWaiting);
  counters->addWidget(Label(this, "Label5", QStringLiteral("Перед сигналами")));
  counters->addWidget(labSig);
  counters->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addLayout(tools);
  layout->addWidget(tblTrainsS, 1);
  layout->addLayout(counters);
  setMinimumSize(kMinWidth, kMinHeight);
  resize(800, 360);

  connect(btAdd, &QToolButton::clicked, this, [this] { btAddClick(); });
  connect(btEdit, &QToolButton::clicked, this, [this] { btEditClick(true); });
  connect(btDelete, &QToolButton::clicked, this, [this] { btDeleteClick(); });
  connect(btSort, &QToolButton::clicked, this, [this] { btSortClick(); });
  connect(btFilter, &QToolButton::clicked, this, [this] { btFilterClick(); });
  connect(btTrainReport, &QToolButton::clicked, this, [this] { ShowTrainStatus(cbFiltType->currentIndex()); });
  connect(menuSort, &QMenu::triggered, this, [this](QAction* item) { mnSortNumClick(item); });
  connect(menuFilter, &QMenu::triggered, this, [this](QAction* item) { mnFiltNoneClick(item); });
  connect(tblTrainsS, &QTableView::doubleClicked, this, [this] { btEditClick(true); });
  // Remembers the train's id rather than its row, because sorting or filtering moves rows. The id
  // is cleared first, so an empty selection or a row without a positive id leaves 0. Changes
  // raised while RowsChanged resets the model are ignored.
  connect(tblTrainsS->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (resetting_) return;
    selectedId_ = 0;
    const QModelIndexList rows = tblTrainsS->selectionModel()->selectedRows();
    std::int32_t id = 0;
    if (!rows.isEmpty() && GridCellInt(trainsTable.shown, kTrainColId, rows.front().row() + 1, id) && id > 0)
      selectedId_ = static_cast<std::uint32_t>(id);
  });
  // User actions only: filling the boxes from code does not rebuild.
  connect(cbFilter->lineEdit(), &QLineEdit::textEdited, this, [this] { FilterChanged(); });
  connect(cbFilter, &QComboBox::activated, this, [this] { FilterChanged(); });
  connect(cbFiltType, &QComboBox::activated, this, [this] { FilterChanged(); });

  // The callback captures this window, so it must not outlive it; the destructor clears it.
  trainsTable.changed = [this] { RowsChanged(); };
}

// trainsTable is not owned by the window and may change after it is gone; a callback left in place
// would call into a destroyed object.
TfTrains::~TfTrains() { trainsTable.changed = nullptr; }

std::uint32_t TfTrains::SelectedTrainId() const { return selectedId_; }

// Selecting the row raises selectionChanged, and that handler is what sets selectedId_. A grid row
// below 1 is either no match or the title row; grid row 1 becomes view row 0.
bool TfTrains::SelectTrain(std::uint32_t id) {
  const int row = GridFindRowById(trainsTable.shown, id);
  if (row < 1) return false;
  tblTrainsS->selectRow(row - 1);
  return true;
}

// Takes a copy of the id, resets the model with the selection handler muted, then looks the train
// up in the new rows. selectedId_ is zeroed before the lookup, so a train that has been filtered
// out or deleted leaves no selection behind instead of a stale id.
void TfTrains::RowsChanged() {
  const std::uint32_t selected = selectedId_;
  resetting_ = true;
  model_->Reset();
  resetting_ = false;
  selectedId_ = 0;
  if (selected != 0) SelectTrain(selected);
}

// Only schedules a paint, in which the visible cells are read again. With no model reset, the
// selection and the scroll position stay; a change in the number of rows needs RowsChanged
// instead.
void TfTrains::RepaintGrid() { tblTrainsS->viewport()->update(); }

void TfTrains::ShowCounters(std::uint32_t total, std::uint32_t moving, std::uint32_t waiting, std::uint32_t atSignal) {
  labTotal->setText(QString::number(total));
  labMoving->setText(QString::number(moving));
  labWaiting->setText(QString::number(waiting));
  labSig->setText(QString::number(atSignal));
}

void TfTrains::btAddClick() {
  if (!fTrainEdit) return;
  // Starts from what the dialog holds now, so fields not set below keep their last values. The id
  // of 0 marks a form that belongs to no existing train.
  TrainEditForm form = fTrainEdit->Form();
  form.consistEnabled = true;
  form.typeEnabled = true;
  form.stateEnabled = true;
  form.playerEnabled = false;
  form.editedTrainId = 0;
  fTrainEdit->Load(form);
  // The form is read again after the dialog closes, since the local copy still has the values from
  // before the user's edits.
  if (fTrainEdit->exec() == QDialog::Accepted) AddTrainFromEditForm(fTrainEdit->Form(), trainsTable);
}

// An id of 0 means there is no train to edit, whether nothing is selected or the console has no
// menu train, and the call then does nothing.
void TfTrains::btEditClick(bool fromEditButton) {
  std::uint32_t id = 0;
  if (fromEditButton)
    id = SelectedTrainId();
  else if (const MultTrain* train = consoleEditState.menuTrain)
    id = train->id;
  if (id != 0) EditTrain(id);
}

void TfTrains::EditTrain(std::uint32_t id) {
  if (!fTrainEdit) return;
  TrainEditForm form = fTrainEdit->Form();
  // The consist is locked for an existing train, unlike in btAddClick. If the form cannot be
  // loaded for this id, the dialog is not opened at all.
  form.consistEnabled = false;
  if (!LoadTrainEditForm(form, id)) return;
  fTrainEdit->Load(form);
  if (fTrainEdit->exec() == QDialog::Accepted) ApplyTrainEditForm(fTrainEdit->Form(), trainsTable);
}

void TfTrains::btDeleteClick() {
  if (const std::uint32_t id = SelectedTrainId()) DeleteTrainById(id);
}

void TfTrains::btSortClick() {
  // Marks are set anew at each opening, because clicking a checkable item toggles its own mark and
  // leaves the others as they were. popup() returns at once; the choice arrives later through the
  // menu's triggered signal.
  for (QAction* item : menuSort->actions()) item->setChecked(item->data().toInt() == trainsTable.sortMode);
  menuSort->popup(btSort->mapToGlobal(btSort->rect().bottomLeft()));
}

void TfTrains::btFilterClick() {
  for (QAction* item : menuFilter->actions()) item->setChecked(item->data().toInt() == trainsTable.filterMode);
  menuFilter->popup(btFilter->mapToGlobal(btFilter->rect().bottomLeft()));
}

// Serves all the items of the sort menu, not just the one it is named after: the mode comes from
// the data of the item triggered.
void TfTrains::mnSortNumClick(QAction* item) { trainsTable.ChooseSortMode(item->data().toInt()); }

// Serves the whole filter menu. The boxes are copied into the table before the mode changes, so
// text just typed counts, and the box is refilled afterwards from the table's items and text.
void TfTrains::mnFiltNoneClick(QAction* item) {
  trainsTable.filterText = FromQString(cbFilter->currentText());
  trainsTable.typeFilter = cbFiltType->currentIndex();
  trainsTable.ChooseFilterMode(item->data().toInt());
  FilterBoxFromTable();
}

void TfTrains::FilterBoxFromTable() {
  const QSignalBlocker block(cbFilter);
  cbFilter->clear();
  for (const std::u16string& text : trainsTable.filterItems) cbFilter->addItem(ToQString(text));
  // Filling leaves no item chosen: the box shows the filter text alone.
  cbFilter->setCurrentIndex(-1);
  // Must follow setCurrentIndex(-1), which empties the edit line.
  cbFilter->setEditText(ToQString(trainsTable.filterText));
}

// Handles both boxes and copies both values each time, then rebuilds the rows under the filter
// mode already chosen.
void TfTrains::FilterChanged() {
  trainsTable.filterText = FromQString(cbFilter->currentText());
  trainsTable.typeFilter = cbFiltType->currentIndex();
  trainsTable.RebuildShownTrains();
}

bool TfTrains::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tblTrainsS->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) {
      // The position is already in viewport coordinates, which indexAt expects.
      const QModelIndex index = tblTrainsS->indexAt(mouse->position().toPoint());
      std::int32_t id = 0;
      if (index.isValid() && GridCellInt(trainsTable.shown, kTrainColId, index.row() + 1, id) && id > 0)
        ShowTrainMenuById(static_cast<std::uint32_t>(id));
      // The right press is swallowed even where there is no row, so the view does not see it and
      // the selection stays; the menu is for the train under the pointer, not the selected one.
      return true;
    }
  }
  return QelForm::eventFilter(watched, event);
}
