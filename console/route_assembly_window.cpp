// The route assembly window: its controls, the drawing of its two lists and
// which of the state's operations each user action runs.
#include "console/route_assembly_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <string>
#include <vector>

#include "console/application.h"
#include "console/colour_ref.h"
#include "console/console_camera.h"
#include "console/console_form.h"
#include "console/message_box.h"
#include "route/msts/console_link.h"

namespace {

// Shows the state held in assembly and turns user actions into calls on it. A button or candidate
// action runs one operation of the state and then Refresh, which copies the whole state back into
// the controls. Simple inputs, such as the priority text and the selected route row, are written
// straight into assembly. Row colours are asked for at paint time, so a timer that runs from
// opening to closing keeps them current without rebuilding the list.
constexpr int kRepaintMs = 500;

QString ToQString(std::u16string_view text) {
  // The length is passed because a view need not end in a zero character.
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text) {
  // Copies the characters, so the result outlives the QString whose buffer is read here.
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// The form library's colours: a Windows colour value, or one of the two
// system colours the window draws with, taken from the palette.
QColor ColourOf(std::uint32_t value, const QPalette& palette) {
  if (value == kClInfoText) return palette.color(QPalette::ToolTipText);
  if (value == kClHotLight) return palette.color(QPalette::Link);
  return ColourFromColorRef(value);
}

// Owner drawing: the background in the item's colour and the text at its
// top left, both as the window's state says for the row.
class ItemDrawing final : public QStyledItemDelegate {
 public:
  using Colours = std::function<ItemColours(int row, bool selected)>;
  // The callback is asked at each paint and nothing is cached, so a plain repaint is enough to
  // show a changed row state.
  ItemDrawing(Colours colours, QObject* parent) : QStyledItemDelegate(parent), colours_(std::move(colours)) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const ItemColours colours = colours_(index.row(), selected);
    // The view uses one painter for many rows, so the pen and font set here are put back
    // afterwards.
    painter->save();
    painter->fillRect(option.rect, ColourOf(colours.background, option.palette));
    painter->setPen(ColourOf(colours.text, option.palette));
    painter->setFont(option.font);
    // The text is inset by 2 pixels on each side: a row 100 wide leaves 96 for it.
    painter->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
  }

 private:
  Colours colours_;
};

QToolButton* SpeedButton(QWidget* parent, const char* name, const QString& caption, const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(caption);
  button->setToolTip(hint);
  // A click flips the button before its handler runs, so the handler receives the new position.
  button->setCheckable(true);
  return button;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

QLabel* Label(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Train names come from peers.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QListWidget* List(QWidget* parent, const char* name) {
  auto* list = new QListWidget(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

bool ShowsTexts(const QListWidget* list, const std::vector<std::u16string>& texts) {
  // Comparing the counts first keeps the index into texts in range below.
  if (list->count() != static_cast<int>(texts.size())) return false;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() != ToQString(texts[static_cast<std::size_t>(i)])) return false;
  return true;
}

// Rebuilt only when the texts changed, so that the list keeps its scrolling.
void ShowTexts(QListWidget* list, const std::vector<std::u16string>& texts, int current) {
  // Clearing the list or moving its current row emits currentRowChanged, which would overwrite
  // assembly.routeRow with a passing value such as -1.
  const QSignalBlocker blocker(list);
  if (!ShowsTexts(list, texts)) {
    list->clear();
    for (const std::u16string& text : texts) list->addItem(ToQString(text));
  }
  // A row outside the list means no selection: with 3 rows, 0 to 2 select one, while -1 or 3
  // clears it.
  if (current >= 0 && current < list->count()) {
    list->setCurrentRow(current);
  } else {
    list->setCurrentRow(-1);
    list->clearSelection();
  }
}

}  // namespace

TfrmAssembleRoute::TfrmAssembleRoute(QWidget* parent)
    : QelForm("frmAssembleRoute", QStringLiteral("Сборка маршрута поезда"), parent) {
  setWindowFlag(Qt::WindowStaysOnTopHint, true);

  labTrainName = Label(this, "labTrainName");
  QFont bold = labTrainName->font();
  bold.setBold(true);
  labTrainName->setFont(bold);
  btDirection = SpeedButton(this, "btDirection", QStringLiteral("Направление"),
                            QStringLiteral("Изменить направление движения(от последней точки маршрута)"));
  lbRoute = List(this, "lbRoute");
  btUnset = Button(this, "btUnset", QStringLiteral("Отменить"));
  labStation = Label(this, "labStation");
  labStation->setFont(bold);
  btFollowLoc = SpeedButton(this, "btFollowLoc", QStringLiteral("Станция"), QStringLiteral("Показывать станцию на пульте"));
  btFollowLoc->setChecked(true);
  cbRoutePoint = new QComboBox(this);
  cbRoutePoint->setObjectName(QStringLiteral("cbRoutePoint"));
  edtPriority = new QLineEdit(QStringLiteral("0"), this);
  edtPriority->setObjectName(QStringLiteral("edtPriority"));
  edtPriority->setToolTip(QStringLiteral("Приоритет маршрута поезда"));
  // Wide enough for a sign and seven digits in the current font, plus 12 pixels for the frame and
  // margins.
  edtPriority->setMaximumWidth(edtPriority->fontMetrics().horizontalAdvance(QStringLiteral("-0000000")) + 12);
  btAdd = Button(this, "btAdd", QStringLiteral("Задать"));
  lbStationRoutes = List(this, "lbStationRoutes");
  lbStationRoutes->setToolTip(QStringLiteral("Заданные маршруты по станции"));
  // This list is only for reading, and Refresh passes -1 as its current row.
  lbStationRoutes->setSelectionMode(QAbstractItemView::NoSelection);

  // A view does not own its delegate, so the list is made its parent and deletes it.
  lbRoute->setItemDelegate(
      new ItemDrawing([this](int row, bool selected) { return assembly.RouteRowColours(row, selected); }, lbRoute));
  // The delegate paints the rows of the drop-down list; the closed box is drawn by the combo box
  // itself.
  cbRoutePoint->setItemDelegate(new ItemDrawing(
      [this](int row, bool selected) { return assembly.CandidateColours(row, selected); }, cbRoutePoint));

  auto* trainRow = new QHBoxLayout;
  trainRow->addWidget(labTrainName, 1);
  trainRow->addWidget(btDirection);
  auto* unsetRow = new QHBoxLayout;
  unsetRow->addStretch(1);
  unsetRow->addWidget(btUnset);
  auto* stationRow = new QHBoxLayout;
  stationRow->addWidget(labStation, 1);
  stationRow->addWidget(btFollowLoc);
  auto* addRow = new QHBoxLayout;
  addRow->addWidget(cbRoutePoint, 1);
  addRow->addWidget(edtPriority);
  addRow->addWidget(btAdd);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(trainRow);
  layout->addWidget(lbRoute, 1);
  layout->addLayout(unsetRow);
  layout->addLayout(stationRow);
  layout->addLayout(addRow);
  layout->addWidget(lbStationRoutes, 1);
  setMinimumSize(360, 360);
  resize(400, 440);

  // These two callbacks are how the state reaches the map view and the user; they are set before
  // the window can be opened for a train.
  assembly.centreViewOn = [](const WorldPosition& position) { CenterViewOn(position); };
  assembly.messageBox = [this](std::u16string_view text, std::u16string_view caption, std::uint32_t flags) {
    return ShowMessageBox(this, ToQString(text), ToQString(caption), flags);
  };

  // User actions only: what the state sets is shown with the signals blocked.
  connect(btDirection, &QToolButton::clicked, this, [this](bool down) { btDirectionClick(down); });
  connect(btAdd, &QPushButton::clicked, this, [this] { btAddClick(); });
  connect(btUnset, &QPushButton::clicked, this, [this] { btUnsetClick(); });
  // activated comes from the user alone, and also when the row already chosen is picked again.
  connect(cbRoutePoint, &QComboBox::activated, this, [this](int index) { cbRoutePointSelect(index); });
  connect(btFollowLoc, &QToolButton::clicked, this, [this](bool down) { assembly.followStation = down; });
  connect(edtPriority, &QLineEdit::textEdited, this,
          [this](const QString& text) { assembly.priorityText = FromQString(text); });
  // Unlike clicked or textEdited, this signal also fires on changes made from code, which is why
  // ShowTexts blocks it.
  connect(lbRoute, &QListWidget::currentRowChanged, this, [this](int row) { assembly.routeRow = row; });

  // The states of the listed routes change with the engine's ticks.
  repaint_ = new QTimer(this);
  repaint_->setInterval(kRepaintMs);
  // Updating the viewport makes the delegate ask for each visible row's colours again; the texts,
  // selection and scrolling stay as they are.
  connect(repaint_, &QTimer::timeout, this, [this] { lbRoute->viewport()->update(); });
}

void TfrmAssembleRoute::OpenAssembleRouteForm(std::uint32_t trainId) {
  // Read before anything is shown: a window already open keeps the place the user gave it, and
  // only a hidden one is centred.
  const bool shown = isVisible();
  // When the state cannot open the train, the controls, the visibility and the timer are left
  // untouched.
  if (!assembly.Open(trainId)) return;
  Refresh();
  if (!shown) {
    // Centred on its owner, the console.
    if (fPult != nullptr) move(fPult->geometry().center() - rect().center());
    show();
  }
  raise();
  activateWindow();
  // Starting a running timer just restarts its interval, so reopening for another train does not
  // add a second one.
  repaint_->start();
}

// Each operation can change several parts of the state, so all controls are set again rather than
// only the one used.
void TfrmAssembleRoute::Refresh() {
  labTrainName->setText(ToQString(assembly.trainName));
  {
    const QSignalBlocker blocker(btDirection);
    btDirection->setChecked(assembly.directionDown);
  }
  ShowTexts(lbRoute, assembly.routeRows, assembly.routeRow);
  labStation->setText(ToQString(assembly.stationName));
  {
    const QSignalBlocker blocker(btFollowLoc);
    btFollowLoc->setChecked(assembly.followStation);
  }
  {
    // Emptying and refilling the box moves its current index several times; the block keeps those
    // steps silent.
    const QSignalBlocker blocker(cbRoutePoint);
    cbRoutePoint->clear();
    for (const std::u16string& row : assembly.candidateRows) cbRoutePoint->addItem(ToQString(row));
    // No candidate is chosen until the user chooses one (Qt would choose the first).
    cbRoutePoint->setCurrentIndex(assembly.candidateRow);
  }
  // Setting the text moves the cursor to the end, so an unchanged text is left alone and does not
  // disturb typing.
  if (edtPriority->text() != ToQString(assembly.priorityText)) {
    const QSignalBlocker blocker(edtPriority);
    edtPriority->setText(ToQString(assembly.priorityText));
  }
  ShowTexts(lbStationRoutes, assembly.stationRoutes, -1);
  // Colours can change while the texts stay equal, and then ShowTexts rebuilds nothing, so a
  // repaint is requested here.
  lbRoute->viewport()->update();
}

// Refresh sets the button from directionDown afterwards, so it shows the direction the state holds
// even if that differs from the click.
void TfrmAssembleRoute::btDirectionClick(bool down) {
  assembly.DirectionClicked(down);
  Refresh();
}

void TfrmAssembleRoute::btAddClick() {
  // Read again from the field, so the route is added with the priority on display.
  assembly.priorityText = FromQString(edtPriority->text());
  // The map is redrawn only when the state reports success, but the controls are refreshed either
  // way.
  if (assembly.AddClicked()) Console().DrawConsole();
  Refresh();
}

void TfrmAssembleRoute::btUnsetClick() {
  assembly.UnsetClicked();
  Console().DrawConsole();
  Refresh();
}

// The index is also the row in candidateRows, because Refresh adds the items in that order.
void TfrmAssembleRoute::cbRoutePointSelect(int index) {
  assembly.CandidateChosen(index);
  Refresh();
}

void TfrmAssembleRoute::FormClose() {
  // Stopped first, as the row colours need no updating once the state is closed; the next opening
  // starts it again.
  repaint_->stop();
  assembly.Close();
  // Runs after Close, so the controls do not keep the previous train's rows.
  Refresh();
}

void TfrmAssembleRoute::CloseWindow() {
  // Either sign of being open is enough to go on; only a window both closed in the state and
  // hidden is skipped.
  if (!assembly.open && !isVisible()) return;
  FormClose();
  // hide sends no close event, so FormClose is called above and runs once on this path.
  hide();
}

void TfrmAssembleRoute::closeEvent(QCloseEvent* event) {
  FormClose();
  QelForm::closeEvent(event);
}

// Does nothing until the window has been created.
void OpenRouteAssembly(std::uint32_t trainId) {
  if (frmAssembleRoute != nullptr) frmAssembleRoute->OpenAssembleRouteForm(trainId);
}

void CloseRouteAssembly() {
  if (frmAssembleRoute != nullptr) frmAssembleRoute->CloseWindow();
}
