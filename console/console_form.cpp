/*
 * Builds the dispatcher console's main form and turns clicks, keys, timer ticks and mouse drags
 * into calls on the session, signal, train and drawing code. The constructor makes the toolbar,
 * menus and hooks; the map panel comes later from InitConsoleGL, which replaces an earlier panel
 * if there is one. The layer buttons copy their states into consoleLayers and the picking code and
 * then redraw, while edit modes and train commands call back into the form through hooks that the
 * destructor clears. The panel's mouse events arrive through eventFilter, where the drag flags and
 * pickLock decide between picking, panning and zooming. MainTimer drives the session tick and the
 * blinking event alert until FormClose stops it and takes the session down.
 */
#include "console/console_form.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "console/application.h"
#include "console/ban_window.h"
#include "console/brakes_dialog.h"
#include "console/console_camera.h"
#include "console/console_panel.h"
#include "console/console_picking.h"
#include "console/events_window.h"
#include "console/flow_layout.h"
#include "console/map_renderer.h"
#include "console/message_box.h"
#include "console/players_window.h"
#include "console/route_assembly_window.h"
#include "console/route_data_editor.h"
#include "console/saved_session_dialogs.h"
#include "console/send_message_dialog.h"
#include "console/set_speed_dialog.h"
#include "console/signal_commands.h"
#include "console/signal_turn_on_dialog.h"
#include "console/start_dialog.h"
#include "console/state/console_edit_modes.h"
#include "console/state/console_picking_state.h"
#include "console/state/train_commands.h"
#include "console/trains_window.h"
#include "console/weather_window.h"
#include "dispatch/game_clock.h"
#include "dispatch/session_state.h"
#include "dispatch/train_graph_log.h"
#include "net/game_server.h"
#include "net/player_menu.h"
#include "net/players.h"
#include "net/session_messages.h"
#include "route/data/route_data_file.h"
#include "route/msts/console_link.h"
#include "route/msts/route_data_modified.h"
#include "route/signals/signal_control.h"
#include "session/auto_save.h"
#include "session/console_ticks.h"
#include "session/route_session.h"

// Nonzero while the right (zoom) or left (pan) button drags the map. Cleared on button release,
// when the form is shown and when the panel is released; if both are set, zooming wins.
std::uint8_t zoomDrag = 0;
std::uint8_t panDrag = 0;
// Panel pixels of the last mouse event handled in the drag, not of the press: each move is
// measured from the one before it.
std::int32_t zoomDragX = 0, zoomDragY = 0;
std::int32_t panDragX = 0, panDragY = 0;
// 0 means no alert. A higher level replaces a lower one but not the reverse, and opening the
// events window sets it back to 0.
std::int32_t eventAlertLevel = 0;
// Timer ticks counted since the alert began; odd counts show the alert colour, even ones black. A
// tick without an alert resets it.
std::int32_t eventAlertBlink = 0;

namespace {

// The events caption changes colour once per tick, so one full blink takes two ticks, a second.
constexpr int kMainTimerMs = 500;
constexpr int kMinWidth = 500;
constexpr int kMinHeight = 380;
// BackPanel stands 11 pixels from the form's sides and bottom and, where the
// toolbar's rows fit above it, 84 from its top; Panel1 fills it less 7 pixels
// on the left and 8 on the other sides. Rows that need more room push
// BackPanel down.
constexpr int kBackPanelLeft = 11, kBackPanelTop = 84, kBackPanelRight = 11, kBackPanelBottom = 11;
constexpr int kPanelLeft = 7, kPanelTop = 8, kPanelRight = 8, kPanelBottom = 8;
constexpr int kToolbarTop = 2;
constexpr int kToolbarSpacing = 2;
// At alert level 1 the caption blinks for about ten seconds.
constexpr std::int32_t kLowAlertBlinks = 20;

bool Down(const QToolButton* button) { return button->isChecked(); }

// A dialog centred on the console.
void CentreOn(QWidget* dialog, const QWidget* owner) {
  // The size must be final before the centre is taken. For an owner at (100, 100) of 1100 x 800
  // and a dialog of 300 x 200, the centres are (649, 499) and (149, 99), so the dialog goes to
  // (500, 400).
  dialog->adjustSize();
  dialog->move(owner->geometry().center() - dialog->rect().center());
}

// The length is passed explicitly, so the text need not end in a null and an empty string gives an
// empty QString.
QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The order matters: LayOut places the buttons, labels and BackPanel, so these are made first, and
// the hooks use menu actions that MakeMenus creates. The timer is only set up here, not started.
TfPult::TfPult(QWidget* parent) : QelForm("fPult", QStringLiteral("QEL Dispatcher"), parent) {
  setFocusPolicy(Qt::StrongFocus);
  QFont small = font();
  // A 10-point font becomes 8.5; child widgets without a font of their own inherit it.
  small.setPointSizeF(small.pointSizeF() * 0.85);
  setFont(small);

  // The creation order is the order in the toolbar, because LayOut walks toolbar_. The last two
  // arguments say whether the button stays down when clicked and whether it starts down; an empty
  // hint makes the caption the tooltip.
  btPause = MakeButton("btPause", QStringLiteral("Пауза"), {}, true, true);
  btJuncExit = MakeButton("btJuncExit", QStringLiteral("Показывать выходы стрелок"), {}, true, true);
  btJuncSwitch = MakeButton("btJuncSwitch", QStringLiteral("Переключать стрелки"), {}, true, true);
  btTrain = MakeButton("btTrain", QStringLiteral("Поезда"), {}, true, false);
  btSig = MakeButton("btSig", QStringLiteral("Выделять сигналы"), {}, true, true);
  btSigTurnOn = MakeButton("btSigTurnOn", QStringLiteral("Сигналы"),
                           QStringLiteral("Включить несколько сигналов определённого типа"), false, false);
  btCancel = MakeButton("btCancel", QStringLiteral("Отмена"), {}, false, false);
  btSave = MakeButton("btSave", QStringLiteral("Сохранить"), {}, false, false);
  btStartTr = MakeButton("btStartTr", QStringLiteral("Запустить"), {}, false, false);
  btShowTrains = MakeButton("btShowTrains", QStringLiteral("Отображать поезда"), {}, true, true);
  btTrainName = MakeButton("btTrainName", QStringLiteral("Названия поездов"), {}, true, true);
  btWagonName = MakeButton("btWagonName", QStringLiteral("Названия вагонов"), {}, true, false);
  btSaveAll = MakeButton("btSaveAll", QStringLiteral("Сохранить ситуацию"), {}, false, false);
  btOpenAll = MakeButton("btOpenAll", QStringLiteral("Загрузить ситуацию"), {}, false, false);
  btPlatf = MakeButton("btPlatf", QStringLiteral("Платформы и запасные пути"), {}, true, true);
  btStations = MakeButton("btStations", QStringLiteral("Названия станций"), {}, true, true);
  btTurnServOn = MakeButton("btTurnServOn", QStringLiteral("Сервер"), QStringLiteral("Включить сервер"), true, false);
  btPlayers = MakeButton("btPlayers", QStringLiteral("Игроки"), QStringLiteral("Список игроков"), true, false);
  btAutoSave = MakeButton("btAutoSave", QStringLiteral("Автосохранение"), {}, true, false);
  btEdit = MakeButton("btEdit", QStringLiteral("Редактор"), QStringLiteral("Редактировать"), true, false);
  btSigShow = MakeButton("btSigShow", QStringLiteral("Отображать сигналы"), {}, true, true);
  btSigName = MakeButton("btSigName", QStringLiteral("Отображать литеры сигналов"), {}, true, true);
  btPlShow = MakeButton("btPlShow", QStringLiteral("Отображать игроков"), {}, true, false);
  btTrPaths = MakeButton("btTrPaths", QStringLiteral("Маршруты поездов"), {}, true, false);
  btWeather = MakeButton("btWeather", QStringLiteral("Погода"), {}, true, false);
  btEvents = MakeButton("btEvents", QStringLiteral("!"), QStringLiteral("События"), true, false);
  btWriteGID = MakeButton("btWriteGID", QStringLiteral("Запись ГИД"), {}, true, false);

  Label1 = new QLabel(QStringLiteral("Время:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  labTime = new QLabel(QStringLiteral("12:00:00"), this);
  labTime->setObjectName(QStringLiteral("labTime"));
  BackPanel = new QWidget(this);
  BackPanel->setObjectName(QStringLiteral("BackPanel"));
  LayOut();
  // Shown by an edit mode.
  for (QToolButton* b : {btCancel, btSave, btStartTr}) b->setVisible(false);
  MainTimer = new QTimer(this);
  MainTimer->setObjectName(QStringLiteral("MainTimer"));
  MainTimer->setInterval(kMainTimerMs);
  connect(MainTimer, &QTimer::timeout, this, [this] { MainTimerTimer(); });

  MakeMenus();

  // The handlers hang on clicked, which setChecked does not emit. Code can therefore put a button
  // up or down, for instance to undo a refused click, without running its handler again.
  connect(btPause, &QToolButton::clicked, this, [this] { btPauseClick(); });
  connect(btTrain, &QToolButton::clicked, this, [this] { btTrainClick(); });
  connect(btPlayers, &QToolButton::clicked, this, [this] { btPlayersClick(); });
  connect(btWeather, &QToolButton::clicked, this, [this] { btWeatherClick(); });
  connect(btEvents, &QToolButton::clicked, this, [this] { btEventsClick(); });
  connect(btEdit, &QToolButton::clicked, this, [this] { btEditClick(); });
  connect(btSigTurnOn, &QToolButton::clicked, this, [this] { btSigTurnOnClick(); });
  connect(btCancel, &QToolButton::clicked, this, [this] { btCancelClick(); });
  connect(btSave, &QToolButton::clicked, this, [this] { btSaveClick(); });
  connect(btStartTr, &QToolButton::clicked, this, [this] { btStartTrClick(); });
  connect(btWriteGID, &QToolButton::clicked, this, [this] { btWriteGIDClick(); });
  connect(btTurnServOn, &QToolButton::clicked, this, [this] { btTurnServOnClick(); });
  connect(btSaveAll, &QToolButton::clicked, this, [this] { btSaveAllClick(); });
  connect(btOpenAll, &QToolButton::clicked, this, [this] { btOpenAllClick(); });
  connect(btAutoSave, &QToolButton::clicked, this, [this] { btAutoSaveClick(); });
  // btTrainName and btWagonName: at most one of them is down.
  connect(btTrainName, &QToolButton::clicked, this, [this] {
    if (Down(btTrainName)) btWagonName->setChecked(false);
  });
  connect(btWagonName, &QToolButton::clicked, this, [this] {
    if (Down(btWagonName)) btTrainName->setChecked(false);
  });
  // Connected after the two handlers above, and Qt runs slots in connection order:
  // LayerButtonsChanged then sees the train and wagon name buttons already settled. For btWeather
  // the window is likewise shown or hidden before the redraw.
  for (QToolButton* b : {btJuncExit, btJuncSwitch, btSig, btShowTrains, btTrainName, btWagonName, btPlatf, btStations,
                         btSigShow, btSigName, btPlShow, btTrPaths, btWeather})
    connect(b, &QToolButton::clicked, this, [this] { LayerButtonsChanged(); });

  InstallEditHooks();
  // Setting ticks from code does not emit triggered, so filling the menu runs no signal command.
  // The menu opens without blocking, and the commands look up the hovered signal unit when an item
  // is clicked.
  SetSignalMenuHook([this](SignalUnit&, const SignalMenuItems& items) {
    mnSigOpen->setChecked(items.openChecked);
    mnSigAuto->setChecked(items.automaticChecked);
    mnSigName->setVisible(items.nameVisible);
    for (std::size_t i = 0; i < mnSigSetAspect.size(); ++i) mnSigSetAspect[i]->setVisible(items.aspectVisible[i]);
    menuSig->popup(QCursor::pos());
  });

  setMinimumSize(kMinWidth, kMinHeight);
  resize(1100, 800);
  // Passes the buttons' initial states on to the layers and picking. The form is not visible yet,
  // so nothing is drawn.
  LayerButtonsChanged();
}

// The hooks hold this form's pointer in their lambdas. They are replaced by empty ones before the
// members go, or a later edit or train command would call into a destroyed form.
TfPult::~TfPult() {
  SetConsoleEditHooks({});
  SetTrainCommandHooks({});
  SetSignalMenuHook(nullptr);
  MainTimer->stop();
}

QToolButton* TfPult::MakeButton(const char* name, const QString& caption, const QString& hint, bool toggle,
                                bool down) {
  auto* button = new QToolButton(this);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(caption);
  button->setToolTip(hint.isEmpty() ? caption : hint);
  button->setCheckable(toggle);
  // Must follow setCheckable, since Qt ignores setChecked on a button that is not checkable.
  button->setChecked(down);
  button->setAutoRaise(true);
  // Space belongs to the pick lock, not to the focused button.
  button->setFocusPolicy(Qt::NoFocus);
  // LayOut places the buttons collected here, so a button made after LayOut has run would stay out
  // of the toolbar's rows.
  toolbar_.push_back(button);
  return button;
}

// Builds the four popup menus once; they are filled and shown again on each use. Signal and route
// items have a handler each, while train and player items carry a number in their action data that
// one handler per menu passes on.
void TfPult::MakeMenus() {
  menuSig = new QMenu(this);
  menuSig->setObjectName(QStringLiteral("menuSig"));
  auto item = [](QMenu* menu, const char* name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  mnSigOpen = item(menuSig, "mnSigOpen", QStringLiteral("Открыть"));
  mnSigAuto = item(menuSig, "mnSigAuto", QStringLiteral("Автоблокировка"));
  mnSigOpen->setCheckable(true);
  mnSigAuto->setCheckable(true);
  mnSigSetMn = menuSig->addMenu(QStringLiteral("Установить показание"));
  mnSigSetMn->setObjectName(QStringLiteral("mnSigSetMn"));
  static const char* const kAspectItems[][2] = {
      {"mnSigSetStop", "STOP"},       {"mnSigSetStop1", "STOP AND PROCEED"}, {"mnSigSetRestr", "RESTRICTING"},
      {"mnSigSetAppr1", "APPROACH1"}, {"mnSigSetAppr2", "APPROACH2"},        {"mnSigSetAppr3", "APPROACH3"},
      {"mnSigSetClear1", "CLEAR1"},   {"mnSigSetClear2", "CLEAR2"}};
  // The row number is itself the aspect passed on: the STOP row sends 0 and the CLEAR2 row 7.
  // mnSigSetAspect keeps the same order, because the signal menu hook matches it by index with
  // aspectVisible. Reordering the rows would change what the items set.
  for (std::uint32_t aspect = 0; aspect < std::size(kAspectItems); ++aspect) {
    QAction* action = item(mnSigSetMn, kAspectItems[aspect][0], QString::fromLatin1(kAspectItems[aspect][1]));
    connect(action, &QAction::triggered, this,
            [aspect] { SetSignalUnitAspect(consoleEditState.hoveredSignalUnit, aspect, 1); });
    mnSigSetAspect.push_back(action);
  }
  mnSigCont = item(menuSig, "mnSigCont", QStringLiteral("Тип сигнала"));
  mnSigName = item(menuSig, "mnSigName", QStringLiteral("Свойства"));
  // Qt flips a checkable action before it emits triggered, so the clicked item's tick is negated
  // to get back its state at opening, while the other item's is read as it stands. If Open was
  // ticked and is clicked, isChecked() is now false and true is passed. mnSigAuto does the same
  // with the roles swapped.
  connect(mnSigOpen, &QAction::triggered, this, [this] {
    // The ticks as the menu opened tell which mode the click switches off.
    SetSignalUnitMode(consoleEditState.hoveredSignalUnit, kSignalCommandOpen, !mnSigOpen->isChecked(),
                      mnSigAuto->isChecked());
    DrawConsole();
  });
  connect(mnSigAuto, &QAction::triggered, this, [this] {
    SetSignalUnitMode(consoleEditState.hoveredSignalUnit, kSignalCommandAutomatic, mnSigOpen->isChecked(),
                      !mnSigAuto->isChecked());
    DrawConsole();
  });
  connect(mnSigCont, &QAction::triggered, this, [this] { ShowSignalHeadInfo(this, consoleEditState.hoveredSignalUnit); });
  connect(mnSigName, &QAction::triggered, this, [] { EditSignalUnitProperties(consoleEditState.hoveredSignalUnit); });

  menuTrain = new QMenu(this);
  menuTrain->setObjectName(QStringLiteral("menuTrain"));
  // The rows stand in menu order, not tag order: the first has tag 9. The tag is what
  // ExecTrainCommand receives and what indexes the visible and checked arrays, so rows may move
  // freely but must keep their tags.
  static const struct {
    const char* name;
    int tag;
    const char* caption;
  } kTrainItems[] = {{"mnTrainJump", 9, "Перейти к поезду"},
                     {"mnTrainFlipFront", 14, "Голова сзади"},
                     {"mnTrainStartInWorld", 10, "Добавить в мир"},
                     {"mnTrainPlace", 1, "Разместить"},
                     {"mnTrainSetRoute", 11, "Задать маршрут"},
                     {"mnAssembleRoute", 17, "Собрать маршрут.."},
                     {"mnTrainStart", 2, "Начать движение"},
                     {"mnTrainStop", 3, "Остановить"},
                     {"mnTrainRev", 4, "Изменить направление"},
                     {"mnTrainAllowCoupl", 15, "Разрешить прицепку"},
                     {"mnTrainSpeed", 5, "Задать скорость.."},
                     {"mnTrainSendMsg", 12, "Отправить сообщение.."},
                     {"mnTrainBrake", 13, "Тормоза.."},
                     {"mnTrainDelete", 7, "Удалить.."},
                     {"mnTrainRemove", 6, "Удалить из мира"},
                     {"mnTrainUnset", 16, "Отменить маршрут"},
                     {"mnTrainProp", 8, "Свойства"}};
  for (const auto& t : kTrainItems) {
    QAction* action = item(menuTrain, t.name, QString::fromUtf8(t.caption));
    action->setData(t.tag);
    // A click flips these ticks on its own, but showTrainMenu sets them from the train's items at
    // the next opening, so the menu keeps no state between uses.
    action->setCheckable(t.tag == kTrainFlipFront || t.tag == kTrainReverse || t.tag == kTrainAllowCoupling);
  }
  // The default action is taken by position: a row added after mnTrainProp would become the
  // default instead.
  menuTrain->setDefaultAction(menuTrain->actions().back());
  connect(menuTrain, &QMenu::triggered, this, [this](QAction* action) { mnTrainPropClick(action); });

  // Works like the train menu, with a number per item that mnPlAssignClick hands to
  // PlayerMenuCommand. The two menus number their items independently, so tag 3 stops a train in
  // one and disconnects a player in the other.
  menuPlayer = new QMenu(this);
  menuPlayer->setObjectName(QStringLiteral("menuPlayer"));
  static const struct {
    const char* name;
    int tag;
    const char* caption;
  } kPlayerItems[] = {{"mnPlAssign", 1, "Назначить поезд.."},          {"mnPlSendMsg", 2, "Отправить сообщение.."},
                      {"mnPlBan", 4, "Забанить"},                        {"mnPlDelete", 3, "Отключить"},
                      {"mnPlAdmit", 5, "Допустить"},                     {"mnPlAssignHelp", 6, "Назначить помощником.."},
                      {"mnPlAllowTrainOp", 7, "Разрешить упр-е поездами"}};
  for (const auto& p : kPlayerItems) {
    QAction* action = item(menuPlayer, p.name, QString::fromUtf8(p.caption));
    action->setData(p.tag);
    action->setCheckable(p.tag == kPlayerMenuAllowTrainOps);
  }
  connect(menuPlayer, &QMenu::triggered, this, [this](QAction* action) { mnPlAssignClick(action); });

  menuRoute = new QMenu(this);
  menuRoute->setObjectName(QStringLiteral("menuRoute"));
  mnRouteFinish = item(menuRoute, "mnRouteFinish", QStringLiteral("Завершить маршрут здесь"));
  mnRouteOpenSig = item(menuRoute, "mnRouteOpenSig", QStringLiteral("Открыть сигналы досюда"));
  mnRouteDel = item(menuRoute, "mnRouteDel", QStringLiteral("Удалить конечную точку"));
  connect(mnRouteFinish, &QAction::triggered, this, [] { RestoreCursorPosition(); });
  connect(mnRouteOpenSig, &QAction::triggered, this, [] { OpenSignalsOnEditedPath(); });
  connect(mnRouteDel, &QAction::triggered, this, [] { ClearCursorPosition(); });
}

// Fills two sets of callbacks through which the edit modes and train commands reach the form's
// buttons, menus and dialogs. Each set is installed whole and replaces the previous one, so a new
// callback has to be added here before the Set call.
void TfPult::InstallEditHooks() {
  ConsoleEditHooks edit;
  edit.centreViewOn = [](const WorldPosition& position) { CenterViewOn(position); };
  // Undoes what editStarted and HideForPlacing did: the edit buttons vanish and btTrain can be
  // clicked again.
  edit.editEnded = [this] {
    for (QToolButton* b : {btStartTr, btSave, btCancel}) b->setVisible(false);
    btTrain->setEnabled(true);
  };
  edit.highlightsChanged = [] { PublishMapHighlights(); };
  // Cancel and save show for each edit mode begun through this hook, but the start button only
  // while a train is being placed.
  edit.editStarted = [this](bool placingTrain) {
    btCancel->setVisible(true);
    btSave->setVisible(true);
    btStartTr->setVisible(placingTrain);
  };
  edit.trainsWindow = [this](TrainsWindowChange change) {
    switch (change) {
      case TrainsWindowChange::HideForPlacing:
        if (fTrains) fTrains->hide();
        // Disabled so that the trains window cannot be reopened during placing; editEnded enables
        // it again. Editing a path only puts the button up and leaves it usable.
        btTrain->setEnabled(false);
        break;
      case TrainsWindowChange::HideForPath:
        if (fTrains && fTrains->isVisible()) fTrains->hide();
        btTrain->setChecked(false);
        break;
      case TrainsWindowChange::ShowAfterPlacing:
        // The button follows the window it opens.
        btTrain->setChecked(true);
        // setChecked above does not run btTrainClick, so the window is shown explicitly.
        if (fTrains) fTrains->show();
        break;
    }
  };
  // btWeather stays disabled until weatherPlacementEnded. That hook leaves the save and cancel
  // buttons alone; hiding them is editEnded's part.
  edit.weatherPlacementBegun = [this] {
    for (QToolButton* b : {btSave, btCancel}) b->setVisible(true);
    btWeather->setEnabled(false);
  };
  edit.weatherPlacementEnded = [this](bool showWindow) {
    btWeather->setEnabled(true);
    if (showWindow && Weather) Weather->show();
  };
  edit.showRouteMenu = [this](bool deleteVisible) {
    mnRouteDel->setVisible(deleteVisible);
    menuRoute->popup(QCursor::pos());
  };
  SetConsoleEditHooks(std::move(edit));

  TrainCommandHooks commands;
  commands.showTrainMenu = [this](const TrainMenuItems& items) {
    for (QAction* action : menuTrain->actions()) {
      const int tag = action->data().toInt();
      // The tag indexes both arrays, so one outside 1 to kTrainMenuTags - 1 is left untouched. An
      // action without data reads as 0 and is skipped too.
      if (tag < 1 || tag >= kTrainMenuTags) continue;
      action->setVisible(items.visible[static_cast<std::size_t>(tag)]);
      if (action->isCheckable()) action->setChecked(items.checked[static_cast<std::size_t>(tag)]);
    }
    menuTrain->popup(QCursor::pos());
  };
  // An empty result means that there is no dialog or that the user cancelled, so the caller has
  // nothing to apply. exec() runs an event loop of its own, and MainTimer can keep firing while
  // the dialog is open.
  commands.editSpeed = [this](const SpeedDialogFields& fields) -> std::optional<SpeedDialogFields> {
    if (!fSetSpeed) return std::nullopt;
    fSetSpeed->Load(fields);
    CentreOn(fSetSpeed, this);
    if (fSetSpeed->exec() != QDialog::Accepted) return std::nullopt;
    return fSetSpeed->Fields();
  };
  commands.editBrakes = [this]() -> std::optional<BrakeTexts> {
    if (!fBrakes) return std::nullopt;
    CentreOn(fBrakes, this);
    if (fBrakes->exec() != QDialog::Accepted) return std::nullopt;
    return fBrakes->Texts();
  };
  // The dialog windows are looked up at the time of the call, not when the hooks are installed,
  // and a command whose window does not exist does nothing.
  commands.editProperties = [](std::uint32_t trainId) {
    if (fTrains) fTrains->EditTrain(trainId);
  };
  commands.sendMessage = [](std::uint32_t playerId, const std::u16string& name) {
    if (fSendMsg) fSendMsg->ShowFor(playerId, name);
  };
  commands.assembleRoute = [](std::uint32_t trainId) {
    if (frmAssembleRoute) frmAssembleRoute->OpenAssembleRouteForm(trainId);
  };
  SetTrainCommandHooks(std::move(commands));
}

// The buttons flow in rows that wrap at the form's width, the time at the
// right of the first; BackPanel with Panel1 takes the rest below them.
void TfPult::LayOut() {
  auto* toolbar = new QWidget(this);
  toolbar->setObjectName(QStringLiteral("toolbar"));
  // The rows take at least the room above BackPanel's own place.
  toolbar->setMinimumHeight(kBackPanelTop - kToolbarTop);
  auto* row = new QHBoxLayout(toolbar);
  row->setContentsMargins(0, 0, 0, 0);
  // With the stretch of 1 the buttons get the width that the time leaves over, and FlowLayout
  // wraps them within it.
  auto* buttons = new FlowLayout(nullptr, kToolbarSpacing);
  row->addLayout(buttons, 1);
  for (QToolButton* b : toolbar_) buttons->addWidget(b);
  auto* time = new QHBoxLayout;
  time->setContentsMargins(8, 4, 0, 0);
  row->addLayout(time);
  // Keeps the time level with the first row when the buttons wrap into more rows and the toolbar
  // grows taller.
  row->setAlignment(time, Qt::AlignTop);
  time->addWidget(Label1);
  time->addWidget(labTime);
  // Reserves the width of a full time text plus 4 pixels. Without it the label could narrow as its
  // digits change, and the buttons' room, and with it their wrapping, could shift every second.
  labTime->setMinimumWidth(labTime->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 4);

  auto* panelArea = new QVBoxLayout(BackPanel);
  panelArea->setContentsMargins(kPanelLeft, kPanelTop, kPanelRight, kPanelBottom);
  auto* form = new QVBoxLayout(this);
  // In a form of 1100 x 800 whose buttons fit the toolbar's minimum height of 82, BackPanel starts
  // at y = 2 + 82 = 84 and measures 1078 x 705.
  form->setContentsMargins(kBackPanelLeft, kToolbarTop, kBackPanelRight, kBackPanelBottom);
  form->setSpacing(0);
  form->addWidget(toolbar);
  form->addWidget(BackPanel, 1);
}

// Gives the size Panel1 gets or would get, so it also works while there is no panel. activate()
// first applies pending layout changes; without it the size could be stale. For a BackPanel of
// 1078 x 705 the result is 1063 x 689.
QSize TfPult::PanelAreaSize() {
  layout()->activate();
  return BackPanel->contentsRect().marginsRemoved(BackPanel->layout()->contentsMargins()).size();
}

// Copies the state of all layer buttons whichever one was clicked, so it also serves to set the
// initial state. The two picking buttons go to the picking code instead of consoleLayers.
void TfPult::LayerButtonsChanged() {
  consoleLayers.btJuncExit = Down(btJuncExit);
  consoleLayers.btShowTrains = Down(btShowTrains);
  consoleLayers.btTrainName = Down(btTrainName);
  consoleLayers.btWagonName = Down(btWagonName);
  consoleLayers.btPlatf = Down(btPlatf);
  consoleLayers.btStations = Down(btStations);
  consoleLayers.btSigShow = Down(btSigShow);
  consoleLayers.btSigName = Down(btSigName);
  consoleLayers.btPlShow = Down(btPlShow);
  consoleLayers.btTrPaths = Down(btTrPaths);
  consoleLayers.btWeather = Down(btWeather);
  SetPickingButtons(Down(btJuncSwitch), Down(btSig));
  if (isVisible()) DrawConsole();
}

// Makes a new map panel with its own drawing context, first dropping one left from an earlier
// call. On false the failed panel stays in place until the next call or ReleaseConsoleContext
// removes it. A missing sprite is reported in a box; a missing context is not, so the caller has
// to tell the user.
bool TfPult::InitConsoleGL() {
  ReleaseConsoleContext();
  Panel1 = new ConsolePanel(BackPanel);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  // Without tracking, Qt sends moves only while a button is held, and Panel1MouseMove could not
  // follow the pointer for picking.
  Panel1->setMouseTracking(true);
  Panel1->installEventFilter(this);
  BackPanel->layout()->addWidget(Panel1);
  Panel1->show();
  // On this platform the drawing context is made when the panel's window
  // first shows; the panel then loads the sprites and fonts into it.
  show();
  // Without a window system behind it the panel can still make its context off screen.
  if (!Panel1->isValid()) (void)Panel1->grabFramebuffer();
  // This check comes before MissingSprite because the sprites are loaded into the context: without
  // one there is no load result to look at.
  if (!Panel1->isValid()) return false;
  const std::u16string& missing = Panel1->MissingSprite();
  if (!missing.empty()) {
    const QString text = missing == u"sig.ace" ? QStringLiteral("Failed to load signal texture")
                                               : QStringLiteral("Failed to load ") + ToQString(missing);
    ShowMessageBox(fMenu, text, QStringLiteral("Error"), mb::kIconWarning);
    return false;
  }
  return true;
}

// Frees the drawing resources while the panel's context is current, as GL objects belong to a
// context. It must be called before ReleaseConsoleContext, which clears Panel1 and would turn this
// call into a no-op.
void TfPult::FreeConsoleGraphics() {
  if (!Panel1 || !Panel1->context()) return;
  Panel1->makeCurrent();
  FreeConsoleResources();
  Panel1->doneCurrent();
}

void TfPult::ReleaseConsoleContext() {
  if (!Panel1) return;
  // The filter goes first: the panel lives on until its deferred deletion, and its remaining
  // events must not reach handlers that use Panel1, which is null by then.
  Panel1->removeEventFilter(this);
  BackPanel->layout()->removeWidget(Panel1);
  Panel1->hide();
  // The close may run inside one of the panel's own events.
  Panel1->deleteLater();
  Panel1 = nullptr;
  // The button release that would end a drag can no longer arrive from the old panel, so the drag
  // is ended here; otherwise the next panel would zoom or pan without a button held.
  zoomDrag = panDrag = 0;
}

void TfPult::MainTimerTimer() {
  // A modal box inside a tick runs the event loop; no second tick starts inside it.
  if (inTimer_) return;
  inTimer_ = true;
  // The destructor clears the flag on each way out, an exception included. A flag left set would
  // stop all further ticks.
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inTimer_};
  // Each timer tick runs exactly one of the two: the client's tick once this console is admitted
  // as a dispatcher, the server's otherwise.
  if (dispatcherAdmitted.load() != 0)
    DispatcherClientTick();
  else
    ServerTick();
  // On odd counts level 1 shows green, 2 yellow and 3 or more red. Level 1 runs out by itself;
  // higher levels keep blinking until the events window is opened or the form is shown anew.
  if (eventAlertLevel >= 1) {
    ++eventAlertBlink;
    if (eventAlertBlink % 2 == 1) {
      static const char* const kColours[] = {"black", "green", "yellow", "red"};
      SetEventsCaptionColour(kColours[std::min(eventAlertLevel, 3)]);
      if (eventAlertLevel == 1 && eventAlertBlink > kLowAlertBlinks) eventAlertLevel = 0;
    } else {
      SetEventsCaptionColour("black");
    }
  } else {
    eventAlertBlink = 0;
  }
}

void TfPult::SetEventsCaptionColour(const char* colour) {
  btEvents->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(QString::fromLatin1(colour)));
}

// With the events window open the user is only pointed to it and no level is stored. Otherwise the
// highest level wins: a 1 after a 3 leaves 3. The caption itself changes at the next timer tick.
void TfPult::RaiseEventAlert(std::int32_t level) {
  if (frmEvents && frmEvents->isVisible()) {
    QApplication::alert(frmEvents);
    return;
  }
  if (level > eventAlertLevel) eventAlertLevel = level;
}

void TfPult::btPauseClick() {
  // Resuming does not count the pause as game time.
  const bool paused = Down(btPause);
  if (!paused) ResetTickBases();
  SendPauseState(paused, 0);
}

// Qt has already flipped the button when this runs, so its state is what the user asks for. Each
// refusal sets it back, and the lines at the end can rely on it showing whether the server is on.
void TfPult::btTurnServOnClick() {
  const int yesNo = mb::kYesNo | mb::kIconQuestion;
  if (Down(btTurnServOn)) {
    // The thread is launched only after a Yes, because || stops at the first true operand. A No
    // and a failed launch both end with the button up.
    if (ShowMessageBox(this, QStringLiteral("Включить сервер?"), QStringLiteral("Подтверждение"), yesNo) != mb::kIdYes ||
        !LaunchServerThread())
      btTurnServOn->setChecked(false);
  } else if (AnyParticipantsInGame()) {
    btTurnServOn->setChecked(true);
    ShowMessageBox(this, QStringLiteral("Нельзя выключить сервер, пока есть участники в игре"), QStringLiteral("Warning"),
                   mb::kIconWarning);
  } else if (ShowMessageBox(this, QStringLiteral("Выключить сервер?"), QStringLiteral("Подтверждение"), yesNo) !=
             mb::kIdYes) {
    btTurnServOn->setChecked(true);
  } else {
    StopServerThread();
  }
  // Loading a situation and editing the route are offered only while the server is off.
  btOpenAll->setEnabled(!Down(btTurnServOn));
  btEdit->setVisible(!Down(btTurnServOn));
}

void TfPult::btTrainClick() {
  if (fTrains) fTrains->setVisible(Down(btTrain));
}

void TfPult::btPlayersClick() {
  if (fPlayers) fPlayers->setVisible(Down(btPlayers));
}

void TfPult::btWeatherClick() {
  if (!Weather) return;
  if (Down(btWeather)) {
    // Makes the weather window a top-level window. Qt hides a widget when its parent is set, so
    // show() has to come after this.
    Weather->setParent(nullptr, Weather->windowFlags() | Qt::Window);
    Weather->show();
  } else {
    Weather->hide();
  }
}

void TfPult::btEventsClick() {
  if (!frmEvents) return;
  frmEvents->setVisible(Down(btEvents));
  if (frmEvents->isVisible()) {
    // Opening the window counts as seeing the alert. The caption is set to black here because the
    // timer may have left it coloured and no longer touches it at level 0.
    eventAlertLevel = 0;
    SetEventsCaptionColour("black");
  }
}

void TfPult::btEditClick() {
  // With the server on the request is turned down: the button goes up and the branch that ends
  // editing runs.
  if (Down(btTurnServOn)) btEdit->setChecked(false);
  if (!Down(btEdit)) {
    btTurnServOn->setEnabled(true);
    btPause->setEnabled(true);
    if (fEditor) fEditor->hide();
    editorMode = 0;
  } else {
    btTurnServOn->setEnabled(false);
    // The pause button is pressed and locked while editing. Leaving the editor unlocks it but
    // leaves it down, so the user resumes the game by hand.
    btPause->setChecked(true);
    btPause->setEnabled(false);
    // The window's candidates name route data that the editors may delete.
    CloseRouteAssembly();
    if (fEditor) fEditor->show();
    editorMode = 1;
  }
}

void TfPult::btSigTurnOnClick() {
  if (!fSigTurnOn || fSigTurnOn->exec() != QDialog::Accepted) return;
  // The position in the combo box is the signal type itself, so its entries must stand in type
  // order. It is -1 when nothing is selected.
  const int type = fSigTurnOn->cbType->currentIndex();
  if (type < 0) return;
  SetSignalTypeMode(static_cast<std::uint32_t>(type), fSigTurnOn->ChosenMode(), fSigTurnOn->cbTreatAsNormal->isChecked());
  DrawConsole();
}

void TfPult::btCancelClick() { CancelConsoleEdit(); }

// Saving and starting share one commit and differ only in its flag: true also comes from a button
// that is shown just for train placing.
void TfPult::btSaveClick() { CommitConsoleEdit(false); }

void TfPult::btStartTrClick() { CommitConsoleEdit(true); }

void TfPult::mnTrainPropClick(QAction* item) { ExecTrainCommand(item->data().toInt()); }

void TfPult::btWriteGIDClick() { SetGidLogging(Down(btWriteGID)); }

void TfPult::mnPlAssignClick(QAction* item) { PlayerMenuCommand(item->data().toUInt()); }

void TfPult::btSaveAllClick() { SaveSituationAs(this); }

void TfPult::btOpenAllClick() {
  OpenSituation(this);
  DrawConsole();
}

void TfPult::btAutoSaveClick() {
  // Cleared before the question, so auto-save is off while the dialog is open and when the button
  // was put up. StartAutoSave gets the new interval only after the dialog is confirmed.
  autoSaveOn = 0;
  if (!Down(btAutoSave)) return;
  bool ok = false;
  const QString seconds =
      QInputDialog::getText(this, QStringLiteral("Автосохранение"), QStringLiteral("Автосохранение через (секунд):"),
                            QLineEdit::Normal, ToQString(AutoSaveIntervalText()), &ok);
  // QString holds UTF-16, so its units are copied as they are; the length is given, and an empty
  // answer becomes an empty string.
  const std::u16string text(reinterpret_cast<const char16_t*>(seconds.utf16()), static_cast<std::size_t>(seconds.size()));
  // Cancelling and an interval that StartAutoSave refuses both put the button back up.
  if (!ok || !StartAutoSave(text)) btAutoSave->setChecked(false);
}

// Asks up to two questions and returns the answer to the last one. A Yes to saving takes effect at
// once, even if the user then decides to stay; a No to saving still leads on to the exit question.
bool TfPult::FormCloseQuery() {
  if (routeDataModified != 0 &&
      ShowMessageBox(this, QStringLiteral("Сохранить изменения маршрута?"), QStringLiteral("Выход"),
                     mb::kYesNo | mb::kIconQuestion) == mb::kIdYes)
    SaveQelDb();
  return ShowMessageBox(this, QStringLiteral("Выйти?"), QStringLiteral("Выход"), mb::kYesNo | mb::kIconQuestion) ==
         mb::kIdYes;
}

// Ends the session without asking. Both closeEvent and CloseSession come here, and sessionOpen_
// makes the teardown run once per session: a further call only stops the timer. The timer stops
// first so that no tick runs while the session is being dismantled.
void TfPult::FormClose() {
  MainTimer->stop();
  if (!sessionOpen_) return;
  sessionOpen_ = false;
  // What an edit mode holds goes back before its windows close.
  CancelConsoleEdit();
  if (fTrains) fTrains->hide();
  if (fPlayers) fPlayers->hide();
  // They name players by ids that the next session gives out again.
  if (fSendMsg) fSendMsg->hide();
  if (fBan) fBan->hide();
  if (Weather) Weather->hide();
  // Closed, not just hidden, because the editor ends its mode in its own close.
  if (fEditor) fEditor->close();
  CloseRouteAssembly();
  // Puts the buttons in their starting state for the next session, which begins paused. No handler
  // runs, as setChecked does not emit clicked.
  btTrain->setChecked(false);
  btPause->setChecked(true);
  btEdit->setChecked(false);
  btWriteGID->setChecked(false);
  menuSig->hide();
  menuPlayer->hide();
  menuTrain->hide();
  menuRoute->hide();
  // Comes last: the edit modes, windows and menus above may still refer to the route until they
  // are cancelled or closed.
  CloseRoute();
}

// Closes the session from code, without the questions that closeEvent asks.
void TfPult::CloseSession() {
  FormClose();
  hide();
}

void TfPult::closeEvent(QCloseEvent* event) {
  // The user is asked only while a session is open. If the answer is no, the ignored event leaves
  // form and session as they were.
  if (sessionOpen_ && !FormCloseQuery()) {
    event->ignore();
    return;
  }
  event->accept();
  FormClose();
}

void TfPult::resizeEvent(QResizeEvent* event) {
  QelForm::resizeEvent(event);
  // The layouts have placed the panel; it sets its viewport for every frame.
  if (isVisible()) DrawConsole();
}

void TfPult::showEvent(QShowEvent* event) {
  QelForm::showEvent(event);
  // A restore from minimised is the window system's show, not the form's:
  // the pick lock and a pending event alert stay.
  if (event->spontaneous()) return;
  zoomDrag = 0;
  panDrag = 0;
  pickLock = 0;
  eventAlertLevel = 0;
  SetEventsCaptionColour("black");
  // The windows that the buttons open give their button up when closed by
  // their own close box. They are made after the console.
  for (QWidget* w : std::initializer_list<QWidget*>{fTrains, fPlayers, Weather, frmEvents, fEditor})
    if (w) w->installEventFilter(this);
}

// Space toggles the pick lock and goes no further. While locked, a left press pans without trying
// to pick, and moving the mouse does not update the cursor position; right clicks are not
// affected.
void TfPult::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    pickLock = pickLock != 0 ? 0 : 1;
    return;
  }
  QelForm::keyPressEvent(event);
}

// Handles the panel's mouse events and watches the other windows for being closed. showEvent
// installs it at each show, which is harmless because Qt does not register the same filter twice.
// True consumes an event, so the panel's own mouse handlers do not see it; resizes and closes
// return false and take their normal course.
bool TfPult::eventFilter(QObject* watched, QEvent* event) {
  if (Panel1 && watched == Panel1) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: Panel1MouseDown(static_cast<QMouseEvent*>(event)); return true;
      case QEvent::MouseMove: Panel1MouseMove(static_cast<QMouseEvent*>(event)); return true;
      case QEvent::MouseButtonRelease: Panel1MouseUp(static_cast<QMouseEvent*>(event)); return true;
      // The far corner follows the panel's new shape, so the next drag moves the map by the drag only.
      case QEvent::Resize: PanView(0, 0); return false;
      default: return false;
    }
  }
  if (event->type() == QEvent::Close) {
    // The window is already closing, so only its button is put up; btTrainClick does not run.
    if (watched == fTrains) btTrain->setChecked(false);
    if (watched == fPlayers) btPlayers->setChecked(false);
    if (watched == Weather) btWeather->setChecked(false);
    if (watched == frmEvents) btEvents->setChecked(false);
    // The route data editor's own close ends the editor mode.
  }
  return false;
}

// Picking works with fractions of the panel, so x = 300 in a width of 1200 gives 0.25; dragging
// works with pixels. The lower bound of 1 avoids a division by zero in an empty panel.
void TfPult::Panel1MouseDown(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const double fx = static_cast<double>(p.x()) / std::max(Panel1->width(), 1);
  const double fy = static_cast<double>(p.y()) / std::max(Panel1->height(), 1);
  if (event->button() == Qt::RightButton) {
    // A right press that hits something is used up by its handler. Elsewhere it starts a zoom
    // drag.
    if (HandleConsoleRightClick(fx, fy)) return;
    zoomDrag = 1;
    zoomDragX = p.x();
    zoomDragY = p.y();
    // Set once at the press: the moves that follow pass only a factor to ZoomView, so the drag
    // keeps zooming around the point where it began.
    SetZoomAnchor(static_cast<float>(fx), static_cast<float>(fy));
    // The panel keeps the mouse while a button is held.
    Panel1->setCursor(Qt::SizeVerCursor);
  } else if (event->button() == Qt::LeftButton) {
    if (pickLock == 0) {
      // The cursor is brought to the pressed point first, so the click acts there and not on the
      // last point hovered over.
      UpdateCursorFromMouse(fx, fy);
      if (HandleConsoleLeftClick(fx, fy)) {
        pickLock = 0;
        return;
      }
    }
    // Reached when picking is locked or the click hit nothing: the press then drags the map.
    panDrag = 1;
    panDragX = p.x();
    panDragY = p.y();
    Panel1->setCursor(Qt::PointingHandCursor);
  }
}

void TfPult::Panel1MouseMove(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (zoomDrag != 0) {
    // Only the step since the last event counts. Moving 20 pixels down gives 0.8, 20 up gives 1.2.
    // The bounds of 0.1 and 10 apply to one step; without the lower one, a jump of 100 pixels down
    // would give a factor of 0 and a longer one a negative factor.
    const int dy = p.y() - zoomDragY;
    double factor = 1;
    if (dy > 0) factor = std::max(1 - 0.01 * dy, 0.1);
    if (dy < 0) factor = std::min(1 + 0.01 * -dy, 10.0);
    if (factor != 1) {
      ZoomView(factor);
      DrawConsole();
    }
    zoomDragX = p.x();
    zoomDragY = p.y();
  } else if (panDrag != 0) {
    // Set again on each move, because releasing the other button during the drag resets the
    // panel's cursor.
    Panel1->setCursor(Qt::PointingHandCursor);
    // A move event without a change of position causes no redraw.
    if (p.x() != panDragX || p.y() != panDragY) {
      PanView(p.x() - panDragX, p.y() - panDragY);
      DrawConsole();
      panDragX = p.x();
      panDragY = p.y();
    }
  } else if (pickLock == 0) {
    // With no button drag and no lock, the cursor follows the mouse, so the hovered item is known
    // before a click.
    UpdateCursorFromMouse(static_cast<double>(p.x()) / std::max(Panel1->width(), 1),
                          static_cast<double>(p.y()) / std::max(Panel1->height(), 1));
  }
}

void TfPult::Panel1MouseUp(QMouseEvent* event) {
  // Each button ends only its own drag, so releasing one while the other is held leaves the
  // other's drag running.
  if (event->button() == Qt::RightButton) zoomDrag = 0;
  if (event->button() == Qt::LeftButton) panDrag = 0;
  Panel1->unsetCursor();
}
