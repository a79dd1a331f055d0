/*
 * Shows the train events in a table and lets the user filter them, switch them active or inactive
 * and jump to their trains. Data flows one way: the filters are written to trainEvents,
 * RefillEventsGrid rebuilds the shared grid, and SyncGrid brings the model's copy and the view up
 * to it. Rows are tied to events by the id text in column 0, and the event is looked up again
 * whenever it is painted or acted on, so no event pointer is kept between calls.
 */
#include "console/events_window.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTableView>

#include "console/application.h"
#include "console/colour_ref.h"
#include "console/console_camera.h"
#include "console/console_form.h"
#include "console/qt_text.h"

namespace {

constexpr int kWidth = 552, kHeight = 365;
constexpr int kGridLeft = 7, kGridTop = 29;
constexpr int kGridWidthLess = 15, kGridHeightLess = 33;
constexpr int kRowHeight = 32;
constexpr double kFontScale = 0.85;
// The widths add up to 524. At the opening width the grid is 552 - 15 = 537 wide, which leaves 13
// pixels. Column 0 holds the event id and is a mere 2 pixels wide.
constexpr int kColumnWidths[kEventColumns] = {2, 36, 50, 48, 388};
// Columns from the time on draw their text centred, 2 pixels below the top.
constexpr int kFirstCentredColumn = 2;
constexpr int kTextTop = 2;
constexpr std::uint32_t kMediumColour = 0x008080;  // olive
constexpr std::uint32_t kHighColour = 0x0000FF;    // red

// Stored as each menu action's data and switched on in mnJumpToTrainClick.
enum MenuTag { kJumpToTrain = 1, kMakeActive = 2, kMakeInactive = 3 };

// Reads the leading digits: "17" gives 17, "17x" also 17, and an empty cell 0, which stands for no
// event. The range test runs after every digit, so the 64-bit value cannot wrap; 4294967296 gives
// 0.
std::uint32_t IdOf(const std::u16string& cell) {
  std::uint64_t value = 0;
  for (char16_t c : cell) {
    if (c < u'0' || c > u'9') break;
    value = value * 10 + static_cast<std::uint32_t>(c - u'0');
    if (value > 0xFFFFFFFFu) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

// The time, the train and the description take their colour from the row's
// event as it stands when they are painted.
class EventCellDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The first two columns are painted by the base class. For the others the style draws the cell
  // with its text emptied, which keeps the background and selection, and the text is then drawn on
  // top in the event's colour.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.column() < kFirstCentredColumn) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QString text = cell.text;
    cell.text.clear();
    const QWidget* widget = cell.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    const bool selected = (cell.state & QStyle::State_Selected) != 0;
    QColor colour = cell.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // The cast is unchecked, so this delegate must sit on a view whose model is an EventsGridModel
    // itself, not a proxy around one.
    const auto* model = static_cast<const EventsGridModel*>(index.model());
    if (const TrainEvent* event = FindEventById(model->RowEventId(index.row()))) {
      // Inactivity is tested first, so an inactive event of severity 3 is greyed, not red. Active
      // events of other severities, and rows without an event, keep the palette's colour. The red
      // and olive also replace the highlighted text colour in a selected row.
      if (event->active == 0)
        colour = cell.palette.color(QPalette::Disabled, QPalette::Text);
      else if (event->severity == 3)
        colour = ColourFromColorRef(kHighColour);
      else if (event->severity == 2)
        colour = ColourFromColorRef(kMediumColour);
    }
    // The painter is shared with the other cells, so the clip, font and pen are put back
    // afterwards. The clip keeps text wider than its column out of the neighbouring cells.
    painter->save();
    painter->setClipRect(cell.rect);
    painter->setFont(cell.font);
    painter->setPen(colour);
    painter->drawText(cell.rect.adjusted(0, kTextTop, 0, 0), Qt::AlignHCenter | Qt::AlignTop, text);
    painter->restore();
  }
};

}  // namespace

// Row 0 of the grid is the title, so 4 grid rows make 3 table rows. An empty grid is caught first,
// as it would give -1.
int EventsGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || rows_.empty()) return 0;
  return static_cast<int>(rows_.size()) - 1;
}

int EventsGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(kEventColumns);
}

QVariant EventsGridModel::data(const QModelIndex& index, int role) const {
  // Table row r is read from rows_[r + 1], past the title row.
  if (!index.isValid() || index.row() + 1 >= static_cast<int>(rows_.size())) return {};
  if (role == Qt::DisplayRole)
    return ToQString(rows_[static_cast<std::size_t>(index.row()) + 1][static_cast<std::size_t>(index.column())]);
  // This serves the columns the base delegate paints; the event delegate aligns the rest itself.
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignTop));
  return {};
}

QVariant EventsGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || rows_.empty() || section < 0 || section >= static_cast<int>(kEventColumns))
    return {};
  if (role == Qt::DisplayRole) return ToQString(rows_[0][static_cast<std::size_t>(section)]);
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(section >= kFirstCentredColumn ? Qt::Alignment(Qt::AlignCenter)
                                                              : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return {};
}

// A changed row count resets the whole model, which makes the view drop its selection; the false
// result tells the caller to select again. With an equal count only the rows that differ are
// copied and announced, so an unchanged grid causes no repaint.
bool EventsGridModel::Sync() {
  const std::vector<EventRow>& rows = trainEvents.grid.rows;
  if (rows.size() != rows_.size()) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
    return false;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == rows_[i]) continue;
    rows_[i] = rows[i];
    // Grid row 0 feeds the header and needs its own signal; grid row 3, for example, is announced
    // as table row 2.
    if (i == 0) {
      emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(kEventColumns) - 1);
    } else {
      const int row = static_cast<int>(i) - 1;
      emit dataChanged(index(row, 0), index(row, static_cast<int>(kEventColumns) - 1));
    }
  }
  return true;
}

std::uint32_t EventsGridModel::RowEventId(int row) const {
  if (row < 0 || row + 1 >= static_cast<int>(rows_.size())) return 0;
  return IdOf(rows_[static_cast<std::size_t>(row) + 1][0]);
}

// An id of 0 is turned away first, since a row without an event also reads as 0 and would match.
int EventsGridModel::RowOfEvent(std::uint32_t id) const {
  if (id == 0) return -1;
  for (int row = 0; row < rowCount(); ++row)
    if (RowEventId(row) == id) return row;
  return -1;
}

TfrmEvents::TfrmEvents(QWidget* parent) : QelForm("frmEvents", QStringLiteral("События"), parent) {
  // The grid's narrow columns were made for the platform's small dialog font.
  QFont small = font();
  // Set before the child widgets are made and measured, as the positions below come from their
  // size hints.
  small.setPointSizeF(small.pointSizeF() * kFontScale);
  setFont(small);
  Label1 = new QLabel(QStringLiteral("Важность"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  cbImportance = new QComboBox(this);
  cbImportance->setObjectName(QStringLiteral("cbImportance"));
  cbImportance->addItems({QStringLiteral("все"), QStringLiteral("низкая"), QStringLiteral("средняя"),
                          QStringLiteral("высокая")});
  // Chosen at design; the threshold stays 0 until the box is first changed.
  cbImportance->setCurrentIndex(1);
  cbInactive = new QCheckBox(QStringLiteral("Показать неактивные"), this);
  cbInactive->setObjectName(QStringLiteral("cbInactive"));

  model_ = new EventsGridModel(this);
  tblEvents = new QTableView(this);
  tblEvents->setObjectName(QStringLiteral("tblEvents"));
  tblEvents->setModel(model_);
  // The view does not take ownership of a delegate, so the delegate is made its child to be
  // deleted with it.
  tblEvents->setItemDelegate(new EventCellDelegate(tblEvents));
  tblEvents->verticalHeader()->hide();
  tblEvents->verticalHeader()->setMinimumSectionSize(kRowHeight);
  tblEvents->verticalHeader()->setDefaultSectionSize(kRowHeight);
  tblEvents->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // The floor of 1 leaves room for column 0, which is narrower than a style's usual minimum.
  tblEvents->horizontalHeader()->setMinimumSectionSize(1);
  tblEvents->horizontalHeader()->setStretchLastSection(false);
  for (std::size_t column = 0; column < kEventColumns; ++column)
    tblEvents->setColumnWidth(static_cast<int>(column), kColumnWidths[column]);
  tblEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblEvents->setSelectionMode(QAbstractItemView::SingleSelection);
  tblEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblEvents->setWordWrap(false);
  tblEvents->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tblEvents->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tblEvents->setContextMenuPolicy(Qt::CustomContextMenu);

  mnEvents = new QMenu(this);
  mnEvents->setObjectName(QStringLiteral("mnEvents"));
  // All three actions share one handler, which tells them apart by the tag.
  auto item = [this](const char* name, const QString& caption, int tag) {
    QAction* action = mnEvents->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setData(tag);
    connect(action, &QAction::triggered, this, [this, action] { mnJumpToTrainClick(action); });
    return action;
  };
  mnJumpToTrain = item("mnJumpToTrain", QStringLiteral("Перейти к поезду"), kJumpToTrain);
  mnMakeActive = item("mnMakeActive", QStringLiteral("Сделать активным"), kMakeActive);
  mnMakeInactive = item("mnMakeInactive", QStringLiteral("Сделать неактивным"), kMakeInactive);

  // The user's changes only: nothing runs when code sets the controls.
  connect(cbImportance, &QComboBox::activated, this, [this] { cbImportanceChange(); });
  connect(cbInactive, &QCheckBox::clicked, this, [this] { cbInactiveClick(); });
  connect(tblEvents, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { tblEventsContextPopup(pos); });

  // The label starts at 8, so a label 50 wide ends at 58 and the box starts at 64, a gap of 6.
  const int comboLeft = 14 + Label1->sizeHint().width();
  Label1->move(8, (kGridTop - Label1->sizeHint().height()) / 2);
  cbImportance->setGeometry(comboLeft, 3, std::max(110, cbImportance->sizeHint().width()), kGridTop - 6);
  cbInactive->move(cbImportance->geometry().right() + 16, (kGridTop - cbInactive->sizeHint().height()) / 2);
  cbInactive->resize(cbInactive->sizeHint());
  resize(kWidth, kHeight);
}

void TfrmEvents::cbImportanceChange() {
  // The index itself is the threshold, so the order of the box's items carries meaning.
  trainEvents.importance = cbImportance->currentIndex();
  RefillEventsGrid();
  SyncGrid();
}

void TfrmEvents::cbInactiveClick() {
  trainEvents.showInactive = cbInactive->isChecked() ? 1 : 0;
  RefillEventsGrid();
  SyncGrid();
}

bool TfrmEvents::tblEventsContextPopup(const QPoint& pos) {
  // A right click selects the row it is on; the menu is that of the selected row.
  const QModelIndex at = tblEvents->indexAt(pos);
  // A click below the rows leaves the selection alone, so the menu then serves the row selected
  // before.
  if (at.isValid()) tblEvents->selectRow(at.row());
  const TrainEvent* event = FindEventById(SelectedEventId());
  if (event == nullptr) return false;
  // The id is kept, not the pointer, because popup returns at once and the choice comes later.
  menuEventId_ = event->id;
  mnMakeActive->setVisible(event->active == 0);
  mnMakeInactive->setVisible(event->active != 0);
  mnJumpToTrain->setVisible(event->trainId != 0);
  // The position is in viewport coordinates, as for indexAt above, so it is mapped from the
  // viewport and not from the table.
  mnEvents->popup(tblEvents->viewport()->mapToGlobal(pos));
  return true;
}

void TfrmEvents::mnJumpToTrainClick(QAction* item) {
  // The event may have gone while the menu was open.
  TrainEvent* event = FindEventById(menuEventId_);
  if (event == nullptr) return;
  switch (item->data().toInt()) {
    case kJumpToTrain:
      CenterViewOnTrainId(event->trainId);
      break;
    case kMakeActive:
      event->active = 1;
      // The grid's text is unchanged and only the colour differs, so a repaint is enough.
      tblEvents->viewport()->update();
      break;
    case kMakeInactive:
      event->active = 0;
      // The filter may now leave this event out, so the grid is refilled. If the row stays with
      // the same text, SyncGrid announces nothing, and the repaint after it brings the new colour.
      RefillEventsGrid();
      SyncGrid();
      tblEvents->viewport()->update();
      break;
    default:
      break;
  }
}

// Gathers a burst of changes into one update: the first call queues a sync and further calls
// return until it has run. Five changes in a row cost one SyncGrid.
void TfrmEvents::GridChanged() {
  if (syncPending_) return;
  syncPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the sync, so that a change arriving during it queues another.
        syncPending_ = false;
        SyncGrid();
      },
      Qt::QueuedConnection);
}

void TfrmEvents::SyncGrid() {
  // Read before the model changes, because a reset loses the selection.
  const std::uint32_t selected = SelectedEventId();
  if (!model_->Sync()) SelectEvent(selected);
}

std::uint32_t TfrmEvents::SelectedEventId() const {
  const QModelIndexList rows = tblEvents->selectionModel()->selectedRows();
  return rows.isEmpty() ? 0 : model_->RowEventId(rows.front().row());
}

// An event that is no longer in the grid gives row -1, and nothing is selected.
void TfrmEvents::SelectEvent(std::uint32_t id) {
  const int row = model_->RowOfEvent(id);
  if (row >= 0) tblEvents->selectRow(row);
}

void TfrmEvents::resizeEvent(QResizeEvent* event) {
  QelForm::resizeEvent(event);
  // At the opening size of 552 by 365 the table gets 537 by 332. The floor of 0 covers a window
  // smaller than the margins.
  tblEvents->setGeometry(kGridLeft, kGridTop, std::max(0, width() - kGridWidthLess),
                         std::max(0, height() - kGridHeightLess));
}

void TfrmEvents::showEvent(QShowEvent* event) {
  QelForm::showEvent(event);
  // Spontaneous show events come from the window system, such as on restoring a minimised window,
  // and need no sync or placing.
  if (event->spontaneous()) return;
  SyncGrid();
  // Placing is tried on the first show only; later shows keep the position the window has.
  if (placed_) return;
  placed_ = true;
  // It opens centred on the console.
  if (fPult != nullptr && fPult->isVisible()) move(fPult->frameGeometry().center() - rect().center());
}
