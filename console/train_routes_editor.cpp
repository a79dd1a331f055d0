// The train routes editor's window: its controls, how they show the editor's
// state, and which of its operations each user action runs.
#include "console/train_routes_editor.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

#include "console/application.h"
#include "console/route_data_editor.h"
#include "console/state/route_generators.h"
#include "route/data/route_data.h"

namespace {

// The window gets exactly this size and cannot be resized, so added controls have to fit into it.
constexpr int kFormWidth = 576;
constexpr int kFormHeight = 572;
constexpr int kNameLength = 50;

// The length is passed explicitly, so the view needs no terminating zero and may be a part of a
// longer string.
QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Copies UTF-16 units, not characters: one outside the basic plane takes two units, in the length
// as well.
std::u16string FromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// Qt makes push buttons inside a QDialog auto-default, which lets Enter in a text field click one
// of them. Turning this off keeps Enter from saving or deleting by accident.
QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

QCheckBox* CheckBox(QWidget* parent, const char* name, const QString& text) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

QLineEdit* NameEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  // The limit also cuts text set by the program, so a name longer than 50 shows only its first 50
  // characters.
  edit->setMaxLength(kNameLength);
  return edit;
}

// Extended selection lets Ctrl and Shift mark several rows, and ConnectList then sets the selected
// flag on each of them for the delete buttons.
QListWidget* List(QWidget* parent, const char* name) {
  auto* list = new QListWidget(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  return list;
}

// The record a list item stands for.
constexpr int kRecordRole = Qt::UserRole;

// Tells whether the list already shows these rows: the same number of them and, at each position,
// the same record address and text. A renamed record counts as a change, and so does another
// record with an equal name. Selection is not compared, because ShowList sets it in either case.
template <typename Record>
bool ShowsRows(const QListWidget* list, const EditorList<Record>& rows) {
  // Equal counts also keep the index into rows.rows in range in the loop below.
  if (list->count() != static_cast<int>(rows.rows.size())) return false;
  for (int i = 0; i < list->count(); ++i) {
    const QListWidgetItem* item = list->item(i);
    const EditorRow<Record>& row = rows.rows[static_cast<std::size_t>(i)];
    if (item->data(kRecordRole).value<quintptr>() != reinterpret_cast<quintptr>(row.record) ||
        item->text() != ToQString(row.text))
      return false;
  }
  return true;
}

// Rebuilt only when the rows changed, so that the list keeps its scrolling.
template <typename Record>
void ShowList(QListWidget* list, const EditorList<Record>& rows) {
  // Without the blocker, clear and setSelected would fire the handler from ConnectList, which
  // would write the half-updated selection back into the rows being read here.
  const QSignalBlocker blocker(list);
  if (!ShowsRows(list, rows)) {
    list->clear();
    for (const EditorRow<Record>& row : rows.rows) {
      // Passing the list to the constructor appends the item and gives the list ownership of it.
      auto* item = new QListWidgetItem(ToQString(row.text), list);
      // The address is kept as a plain number, used only by ShowsRows to compare identity and
      // never followed, so an item may outlast its record until the next rebuild.
      item->setData(kRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(row.record)));
    }
  }
  // By now the list and the rows have equal counts, either found so or rebuilt so, and one index
  // serves both.
  for (int i = 0; i < list->count(); ++i) list->item(i)->setSelected(rows.rows[static_cast<std::size_t>(i)].selected);
  // NoUpdate moves the current row without touching the selection. A plain setCurrentRow would
  // select that row alone and undo the loop above when several rows are selected.
  list->setCurrentRow(rows.current, QItemSelectionModel::NoUpdate);
}

// Brings a box in line with the wanted items and choice, rebuilding it only when the count or a
// text differs. An index outside the items, such as 3 for three entries, shows as no choice.
void ShowItems(QComboBox* box, const std::vector<QString>& items, int current) {
  const QSignalBlocker blocker(box);
  bool same = box->count() == static_cast<int>(items.size());
  // The loop stops at the first difference and does not start when the counts differ, so items is
  // never read past its end.
  for (int i = 0; same && i < box->count(); ++i) same = box->itemText(i) == items[static_cast<std::size_t>(i)];
  if (!same) {
    box->clear();
    for (const QString& item : items) box->addItem(item);
  }
  // No entry is chosen until one is (Qt would choose the first).
  box->setCurrentIndex(current >= 0 && current < box->count() ? current : -1);
}

void ShowText(QLineEdit* edit, const std::u16string& text) {
  const QString shown = ToQString(text);
  // setText moves the cursor to the end. Returning early keeps it in place when a refresh finds
  // the field already showing the right text.
  if (edit->text() == shown) return;
  const QSignalBlocker blocker(edit);
  edit->setText(shown);
}

// setChecked emits toggled but not clicked. The handlers in this window listen to clicked, and the
// blocker silences toggled as well.
void ShowCheck(QCheckBox* box, bool checked) {
  const QSignalBlocker blocker(box);
  box->setChecked(checked);
}

}  // namespace

// Builds the controls and then connects them in a loop: a user action changes the editor, and
// Refresh copies the editor back into the controls. Apart from the list selection, the connections
// use signals that Qt sends for user actions only (textEdited, activated, clicked), so Refresh
// does not set them off. The groups are made first because the layouts below take them in.
TfrmRoutes::TfrmRoutes(QWidget* parent) : QelForm("frmRoutes", QStringLiteral("Маршруты поездов"), parent) {
  // A fixed dialog with a taskbar button of its own.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  cbStation = new QComboBox(this);
  cbStation->setObjectName(QStringLiteral("cbStation"));
  cbStation->setEditable(true);
  cbStation->setInsertPolicy(QComboBox::NoInsert);
  // Typing is the station's name as typed; no completion chooses for the user.
  cbStation->setCompleter(nullptr);
  btStationsWithObj = new QToolButton(this);
  btStationsWithObj->setObjectName(QStringLiteral("btStationsWithObj"));
  btStationsWithObj->setCheckable(true);
  btStationsWithObj->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  btStationsWithObj->setToolTip(QStringLiteral("Только станции, для которых заданы объекты"));

  auto* pointGroup = new QGroupBox(QStringLiteral("Точки маршрута"), this);
  auto* routeGroup = new QGroupBox(QStringLiteral("Маршруты"), this);
  auto* pathGroup = new QGroupBox(QStringLiteral("Пути"), this);
  MakePointGroup(pointGroup);
  MakeRouteGroup(routeGroup);
  MakePathGroup(pathGroup);

  auto* stationRow = new QHBoxLayout;
  stationRow->addWidget(cbStation, 1);
  stationRow->addWidget(btStationsWithObj);
  auto* lower = new QHBoxLayout;
  lower->addWidget(routeGroup, 3);
  lower->addWidget(pathGroup, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(stationRow);
  layout->addWidget(pointGroup, 1);
  layout->addLayout(lower, 1);
  setFixedSize(kFormWidth, kFormHeight);

  // textEdited is sent for typing but not for setEditText, so the text that Refresh writes does
  // not come back here as a station change.
  connect(cbStation->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    Act([&] {
      editor.stationText = FromQString(text);
      // Typed text counts as no row, even when it equals one, and has to be stored with the index
      // before StationChanged looks at either.
      editor.stationIndex = -1;
      editor.StationChanged();
    });
  });
  // activated also comes when the user picks the row that is already current, so choosing the same
  // station again runs StationChanged once more.
  connect(cbStation, &QComboBox::activated, this, [this](int index) {
    Act([&] {
      // The row is an index into stationItems because Refresh fills the box from it in order. This
      // return leaves only the inner action; Act still refreshes and puts the box back in line
      // with the editor.
      if (index < 0 || static_cast<std::size_t>(index) >= editor.stationItems.size()) return;
      editor.stationIndex = index;
      editor.stationText = editor.stationItems[static_cast<std::size_t>(index)];
      editor.StationChanged();
    });
  });
  connect(btStationsWithObj, &QToolButton::clicked, this,
          [this](bool down) { Act([&] { editor.StationsWithObjectsClicked(down); }); });
}

// Tracks and exits have separate lists but share one edit panel. Their handlers run the same
// editor operations and differ in the point kind they pass; which check boxes the panel shows is
// decided later in Refresh.
void TfrmRoutes::MakePointGroup(QWidget* group) {
  lbTracks = List(group, "lbTracks");
  lbExits = List(group, "lbExits");
  btTrackAdd = Button(group, "btTrackAdd", QStringLiteral("Добавить"));
  btTrackDelete = Button(group, "btTrackDelete", QStringLiteral("Удалить"));
  btExitAdd = Button(group, "btExitAdd", QStringLiteral("Добавить"));
  btExitDelete = Button(group, "btExitDelete", QStringLiteral("Удалить"));
  btPointAddTracks = Button(group, "btPointAddTracks", QStringLiteral("Добавить пути"));
  btPointGenerate = Button(group, "btPointGenerate", QStringLiteral("Генерировать"));

  panEditPoint = new QGroupBox(group);
  panEditPoint->setObjectName(QStringLiteral("panEditPoint"));
  edtPointName = NameEdit(panEditPoint, "edtPointName");
  cbWrongWay = CheckBox(panEditPoint, "cbWrongWay", QStringLiteral("Неправильный путь"));
  cbCheckOpp = CheckBox(panEditPoint, "cbCheckOpp", QStringLiteral("Проверять встречный маршрут"));
  cbPointShunt = CheckBox(panEditPoint, "cbPointShunt", QStringLiteral("Маневровый"));
  cbTrackPass = CheckBox(panEditPoint, "cbTrackPass", QStringLiteral("Пассажирская платформа"));
  btPointSave = Button(panEditPoint, "btPointSave", QStringLiteral("Сохранить"));
  btPointCancel = Button(panEditPoint, "btPointCancel", QStringLiteral("Отменить"));
  auto* pointFields = new QFormLayout;
  pointFields->addRow(QStringLiteral("Название"), edtPointName);
  auto* pointButtons = new QHBoxLayout;
  pointButtons->addWidget(btPointSave);
  pointButtons->addWidget(btPointCancel);
  auto* pointLayout = new QVBoxLayout(panEditPoint);
  pointLayout->addLayout(pointFields);
  for (QCheckBox* box : {cbWrongWay, cbCheckOpp, cbPointShunt, cbTrackPass}) pointLayout->addWidget(box);
  pointLayout->addStretch();
  pointLayout->addLayout(pointButtons);
  // Panels start hidden and appear when an editor operation sets the visible flag and Refresh
  // applies it.
  panEditPoint->hide();

  auto* lists = new QGridLayout;
  lists->addWidget(new QLabel(QStringLiteral("Пути"), group), 0, 0, 1, 2);
  lists->addWidget(new QLabel(QStringLiteral("Выходы"), group), 0, 2, 1, 2);
  lists->addWidget(lbTracks, 1, 0, 1, 2);
  lists->addWidget(lbExits, 1, 2, 1, 2);
  lists->addWidget(btTrackAdd, 2, 0);
  lists->addWidget(btTrackDelete, 2, 1);
  lists->addWidget(btExitAdd, 2, 2);
  lists->addWidget(btExitDelete, 2, 3);
  lists->addWidget(btPointAddTracks, 3, 0, 1, 2);
  lists->addWidget(btPointGenerate, 3, 2, 1, 2);
  auto* layout = new QHBoxLayout(group);
  layout->addLayout(lists, 3);
  layout->addWidget(panEditPoint, 2);

  ConnectList(lbTracks, editor.tracks);
  ConnectList(lbExits, editor.exits);
  // The row is worked out inside the action, before Refresh can clear the list and delete the
  // item. It is valid for the editor because the list shows editor.tracks in the same order.
  connect(lbTracks, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { Act([&] { editor.PointClicked(kRoutePointStationTrack, lbTracks->row(item)); }); });
  connect(lbExits, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { Act([&] { editor.PointClicked(kRoutePointExit, lbExits->row(item)); }); });
  // Qt reports the first click of a double click as an ordinary click, so PointClicked has already
  // run, with its refresh, when EditRoutePoint gets the row.
  connect(lbTracks, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    Act([&] { editor.EditRoutePoint(lbTracks->row(item), kRoutePointStationTrack); });
  });
  connect(lbExits, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { Act([&] { editor.EditRoutePoint(lbExits->row(item), kRoutePointExit); }); });
  // The Add buttons pass -1, which is no list row, where a double click passes the row of an
  // existing point.
  connect(btTrackAdd, &QPushButton::clicked, this,
          [this] { Act([&] { editor.EditRoutePoint(-1, kRoutePointStationTrack); }); });
  connect(btExitAdd, &QPushButton::clicked, this, [this] { Act([&] { editor.EditRoutePoint(-1, kRoutePointExit); }); });
  connect(btTrackDelete, &QPushButton::clicked, this,
          [this] { Act([&] { editor.DeleteSelectedPoints(kRoutePointStationTrack); }); });
  connect(btExitDelete, &QPushButton::clicked, this,
          [this] { Act([&] { editor.DeleteSelectedPoints(kRoutePointExit); }); });
  connect(btPointAddTracks, &QPushButton::clicked, this, [this] { btPointAddTracksClick(); });
  connect(btPointGenerate, &QPushButton::clicked, this, [this] { btPointGenerateClick(); });

  // Panel fields go straight into the editor's panel state without Act, because the control
  // already shows the new value. Keeping that state current matters: the next Refresh writes it
  // back, and a field missing here would lose the user's input.
  connect(edtPointName, &QLineEdit::textEdited, this,
          [this](const QString& text) { editor.pointPanel.name = FromQString(text); });
  connect(cbWrongWay, &QCheckBox::clicked, this, [this](bool on) { editor.pointPanel.wrongWay = on; });
  connect(cbCheckOpp, &QCheckBox::clicked, this, [this](bool on) { editor.pointPanel.checkOpposing = on; });
  connect(cbPointShunt, &QCheckBox::clicked, this, [this](bool on) { editor.pointPanel.shunting = on; });
  connect(cbTrackPass, &QCheckBox::clicked, this, [this](bool on) { editor.pointPanel.passengerPlatform = on; });
  // SaveRoutePoint gets no arguments; the input reaches it through editor.pointPanel, filled by
  // the handlers above.
  connect(btPointSave, &QPushButton::clicked, this, [this] { Act([&] { editor.SaveRoutePoint(); }); });
  connect(btPointCancel, &QPushButton::clicked, this, [this] { Act([&] { editor.ClosePointPanel(); }); });
}

// The route panel works like the point panel, with two boxes for the ends of the route. They stay
// empty here, since Refresh fills both from editor.pointChoices.
void TfrmRoutes::MakeRouteGroup(QWidget* group) {
  lbRoutes = List(group, "lbRoutes");
  btRouteAdd = Button(group, "btRouteAdd", QStringLiteral("Добавить"));
  btRouteDelete = Button(group, "btRouteDelete", QStringLiteral("Удалить"));
  btRouteGenerate = Button(group, "btRouteGenerate", QStringLiteral("Генерировать"));

  panEditRoute = new QGroupBox(group);
  panEditRoute->setObjectName(QStringLiteral("panEditRoute"));
  edtRouteName = NameEdit(panEditRoute, "edtRouteName");
  cbRouteStart = new QComboBox(panEditRoute);
  cbRouteStart->setObjectName(QStringLiteral("cbRouteStart"));
  cbRouteEnd = new QComboBox(panEditRoute);
  cbRouteEnd->setObjectName(QStringLiteral("cbRouteEnd"));
  cbMainRoute = CheckBox(panEditRoute, "cbMainRoute", QStringLiteral("Главный путь"));
  cbRouteNoReverse = CheckBox(panEditRoute, "cbRouteNoReverse", QStringLiteral("В одну сторону"));
  cbRouteShunt = CheckBox(panEditRoute, "cbRouteShunt", QStringLiteral("Маневровый"));
  cbRouteComplex = CheckBox(panEditRoute, "cbRouteComplex", QStringLiteral("Составной"));
  btRouteSave = Button(panEditRoute, "btRouteSave", QStringLiteral("Сохранить"));
  btRouteCancel = Button(panEditRoute, "btRouteCancel", QStringLiteral("Отменить"));
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Название"), edtRouteName);
  fields->addRow(QStringLiteral("Начало"), cbRouteStart);
  fields->addRow(QStringLiteral("Конец"), cbRouteEnd);
  auto* boxes = new QGridLayout;
  boxes->addWidget(cbMainRoute, 0, 0);
  boxes->addWidget(cbRouteNoReverse, 0, 1);
  boxes->addWidget(cbRouteShunt, 1, 0);
  boxes->addWidget(cbRouteComplex, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btRouteSave);
  buttons->addWidget(btRouteCancel);
  auto* panel = new QVBoxLayout(panEditRoute);
  panel->addLayout(fields);
  panel->addLayout(boxes);
  panel->addLayout(buttons);
  panEditRoute->hide();

  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(btRouteAdd);
  listButtons->addWidget(btRouteDelete);
  listButtons->addWidget(btRouteGenerate);
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(lbRoutes, 1);
  layout->addLayout(listButtons);
  layout->addWidget(panEditRoute);

  ConnectList(lbRoutes, editor.routes);
  connect(lbRoutes, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { Act([&] { editor.RouteClicked(lbRoutes->row(item)); }); });
  connect(lbRoutes, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { Act([&] { editor.EditTrainRoute(lbRoutes->row(item)); }); });
  // As with points, -1 stands in for a row when a route is added.
  connect(btRouteAdd, &QPushButton::clicked, this, [this] { Act([&] { editor.EditTrainRoute(-1); }); });
  connect(btRouteDelete, &QPushButton::clicked, this, [this] { Act([&] { editor.DeleteSelectedRoutes(); }); });
  connect(btRouteGenerate, &QPushButton::clicked, this, [this] { btRouteGenerateClick(); });

  connect(edtRouteName, &QLineEdit::textEdited, this,
          [this](const QString& text) { editor.routePanel.name = FromQString(text); });
  // Start and end are kept as positions in editor.pointChoices, the same numbering for both boxes:
  // 0 means the first point in either.
  connect(cbRouteStart, &QComboBox::activated, this, [this](int index) { editor.routePanel.start = index; });
  connect(cbRouteEnd, &QComboBox::activated, this, [this](int index) { editor.routePanel.end = index; });
  connect(cbMainRoute, &QCheckBox::clicked, this, [this](bool on) { editor.routePanel.mainLine = on; });
  connect(cbRouteNoReverse, &QCheckBox::clicked, this, [this](bool on) { editor.routePanel.oneWay = on; });
  connect(cbRouteShunt, &QCheckBox::clicked, this, [this](bool on) { editor.routePanel.shunting = on; });
  connect(cbRouteComplex, &QCheckBox::clicked, this, [this](bool on) { editor.routePanel.composite = on; });
  connect(btRouteSave, &QPushButton::clicked, this, [this] { Act([&] { editor.SaveTrainRoute(); }); });
  connect(btRouteCancel, &QPushButton::clicked, this, [this] { Act([&] { editor.CloseRoutePanel(); }); });
}

// Same pattern as the other two groups, for the paths list and its panel.
void TfrmRoutes::MakePathGroup(QWidget* group) {
  lbPaths = List(group, "lbPaths");
  btPathAdd = Button(group, "btPathAdd", QStringLiteral("Добавить"));
  btPathDelete = Button(group, "btPathDelete", QStringLiteral("Удалить"));

  panEditPath = new QGroupBox(group);
  panEditPath->setObjectName(QStringLiteral("panEditPath"));
  edtPathName = NameEdit(panEditPath, "edtPathName");
  // Made without NameEdit, so the priority has no 50-character limit, and no validator restricts
  // it to digits.
  edtPathPriority = new QLineEdit(panEditPath);
  edtPathPriority->setObjectName(QStringLiteral("edtPathPriority"));
  btPathSave = Button(panEditPath, "btPathSave", QStringLiteral("Сохранить"));
  btPathCancel = Button(panEditPath, "btPathCancel", QStringLiteral("Отменить"));
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Название"), edtPathName);
  fields->addRow(QStringLiteral("Приоритет"), edtPathPriority);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btPathSave);
  buttons->addWidget(btPathCancel);
  auto* panel = new QVBoxLayout(panEditPath);
  panel->addLayout(fields);
  panel->addLayout(buttons);
  panEditPath->hide();

  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(btPathAdd);
  listButtons->addWidget(btPathDelete);
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(lbPaths, 1);
  layout->addLayout(listButtons);
  layout->addWidget(panEditPath);

  ConnectList(lbPaths, editor.paths);
  connect(lbPaths, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { Act([&] { editor.PathClicked(lbPaths->row(item)); }); });
  connect(lbPaths, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { Act([&] { editor.EditTrainRoutePath(lbPaths->row(item)); }); });
  connect(btPathAdd, &QPushButton::clicked, this, [this] { Act([&] { editor.EditTrainRoutePath(-1); }); });
  connect(btPathDelete, &QPushButton::clicked, this, [this] { Act([&] { editor.DeleteSelectedPaths(); }); });

  connect(edtPathName, &QLineEdit::textEdited, this,
          [this](const QString& text) { editor.pathPanel.name = FromQString(text); });
  // The priority is passed on as typed, so the editor can receive an empty text or one such as
  // "12a" when the path is saved.
  connect(edtPathPriority, &QLineEdit::textEdited, this,
          [this](const QString& text) { editor.pathPanel.priority = FromQString(text); });
  connect(btPathSave, &QPushButton::clicked, this, [this] { Act([&] { editor.SaveTrainRoutePath(); }); });
  connect(btPathCancel, &QPushButton::clicked, this, [this] { Act([&] { editor.ClosePathPanel(); }); });
}

// Keeps the selected flags and the current row of an editor list equal to what the user marks. The
// rows are captured by reference: the vector inside may be replaced, but the EditorList itself has
// to live as long as the connection.
template <typename Record>
void TfrmRoutes::ConnectList(QListWidget* list, EditorList<Record>& rows) {
  // The user's selection is the editor's before any click or button acts on it.
  connect(list, &QListWidget::itemSelectionChanged, this, [list, &rows] {
    // The editor may hold more or fewer rows than the list until Refresh has run, so both bounds
    // are checked. With five list items and three rows, only three flags are written.
    for (int i = 0; i < list->count() && static_cast<std::size_t>(i) < rows.rows.size(); ++i)
      rows.rows[static_cast<std::size_t>(i)].selected = list->item(i)->isSelected();
    // currentRow gives -1 when no row is current, and ShowList accepts the same value on the way
    // back.
    rows.current = list->currentRow();
  });
}

// Runs one user operation on the editor and then shows the result. An operation on one list can
// affect other lists or panels, so the whole window is refreshed and not just the control that was
// used.
template <typename Action>
void TfrmRoutes::Act(Action action) {
  action();
  Refresh();
}

// Copies the editor's state into the controls, never the other way. It can be run after any
// operation, because the helpers block signals and leave lists and texts that already match as
// they are.
void TfrmRoutes::Refresh() {
  std::vector<QString> stations;
  for (const std::u16string& name : editor.stationItems) stations.push_back(ToQString(name));
  ShowItems(cbStation, stations, editor.stationIndex);
  // This has to follow ShowItems, which puts the chosen row's text into the edit field and empties
  // it for index -1. A name typed by the user has index -1, so it is written back here from
  // stationText.
  if (cbStation->currentText() != ToQString(editor.stationText)) {
    const QSignalBlocker blocker(cbStation);
    cbStation->setEditText(ToQString(editor.stationText));
  }
  {
    const QSignalBlocker blocker(btStationsWithObj);
    btStationsWithObj->setChecked(editor.stationsWithObjects);
  }

  // The lists take their selection and current row from the editor too, so whatever an operation
  // did to those flags becomes visible here.
  ShowList(lbTracks, editor.tracks);
  ShowList(lbExits, editor.exits);
  ShowList(lbRoutes, editor.routes);
  ShowList(lbPaths, editor.paths);

  const RoutePointPanel& point = editor.pointPanel;
  panEditPoint->setVisible(point.visible);
  ShowText(edtPointName, point.name);
  // Exits show these three boxes and tracks show the platform box instead, as exitBoxes says. The
  // values are set below for all four, so a hidden box is already right when it appears.
  for (QCheckBox* box : {cbWrongWay, cbCheckOpp, cbPointShunt}) box->setVisible(point.exitBoxes);
  cbTrackPass->setVisible(!point.exitBoxes);
  ShowCheck(cbWrongWay, point.wrongWay);
  ShowCheck(cbCheckOpp, point.checkOpposing);
  ShowCheck(cbPointShunt, point.shunting);
  ShowCheck(cbTrackPass, point.passengerPlatform);

  const TrainRoutePanel& route = editor.routePanel;
  panEditRoute->setVisible(route.visible);
  ShowText(edtRouteName, route.name);
  std::vector<QString> choices;
  // The name is read through the pointer, so pointChoices must not hold a null entry.
  for (const QELRoutePoint* p : editor.pointChoices) choices.push_back(ToQString(p->name));
  // Both boxes get the same items but their own index. A route whose start is not set yet, with
  // index -1, shows an empty box and not the first point.
  ShowItems(cbRouteStart, choices, route.start);
  ShowItems(cbRouteEnd, choices, route.end);
  ShowCheck(cbMainRoute, route.mainLine);
  ShowCheck(cbRouteNoReverse, route.oneWay);
  ShowCheck(cbRouteShunt, route.shunting);
  ShowCheck(cbRouteComplex, route.composite);

  // The path fields go through ShowText, so a refresh during editing rewrites only a field whose
  // text differs from the panel's.
  const TrainRoutePathPanel& path = editor.pathPanel;
  panEditPath->setVisible(path.visible);
  ShowText(edtPathName, path.name);
  ShowText(edtPathPriority, path.priority);
}

void TfrmRoutes::btPointAddTracksClick() {
  // Tested before the question, so that the user is not asked for a radius that could not be used.
  if (!CanAddStationTracks(editor)) return;
  bool ok = false;
  // The question is asked outside Act, so the editor is changed and the window refreshed only
  // after the user has answered.
  const QString answer =
      QInputDialog::getText(this, ToQString(kRadiusQueryCaption), ToQString(kRadiusQueryPrompt), QLineEdit::Normal,
                            ToQString(kRadiusQueryDefault), &ok);
  Act([&] {
    // Cancel and an empty answer stay distinct: Cancel passes nullopt, while OK on an emptied
    // field passes an empty string. The function is called in both cases and decides what each
    // means.
    AddStationTracksNearExits(editor, ok ? std::optional<std::u16string>(FromQString(answer)) : std::nullopt);
  });
}

// The generator receives the editor and no widget, so its results become visible only through the
// refresh in Act.
void TfrmRoutes::btPointGenerateClick() {
  Act([&] { GenerateRoutesBetweenPoints(editor); });
}

void TfrmRoutes::btRouteGenerateClick() {
  Act([&] { GenerateRoutePaths(editor); });
}

void TfrmRoutes::showEvent(QShowEvent* event) {
  QelForm::showEvent(event);
  // A restore from the taskbar is no new show of the editor.
  if (event->spontaneous()) return;
  // The controls are built without data, so FormShow has to prepare the editor's state first and
  // Refresh then puts it on screen.
  editor.FormShow();
  Refresh();
}

void TfrmRoutes::closeEvent(QCloseEvent* event) {
  QelForm::closeEvent(event);
  // The editor ends its session before the refresh, so the controls do not keep showing a state it
  // has left, such as an open panel.
  editor.FormClose();
  Refresh();
  // fEditor can be null, and then nobody is told. The call comes last, when this window's editor
  // has already finished closing.
  if (fEditor) fEditor->ShowEditorAfterRoutes();
}
