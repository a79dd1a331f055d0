// TfPult: the dispatcher's console. A toolbar of toggle and push buttons
// above the drawing panel Panel1, the game time, the 500 ms heartbeat and the
// four popup menus. Its handlers are thin: they pass the work on to the
// session, the camera, the picking and the signal commands.
#pragma once

#include <QToolButton>
#include <cstdint>
#include <vector>

#include "console/qel_form.h"

class ConsolePanel;
class QAction;
class QLabel;
class QMenu;
class QTimer;

// Drags on the panel: a right-button zoom drag or a left-button pan drag,
// each with the mouse position it last saw.
extern std::uint8_t zoomDrag;
extern std::uint8_t panDrag;
extern std::int32_t zoomDragX, zoomDragY;
extern std::int32_t panDragX, panDragY;
// 0 none, 1 low, 2 middle, 3 high; the blink counter runs while it is above 0.
extern std::int32_t eventAlertLevel;
extern std::int32_t eventAlertBlink;

class TfPult : public QelForm {
 public:
  explicit TfPult(QWidget* parent = nullptr);
  ~TfPult() override;

  // Toolbar.
  QToolButton* btPause = nullptr;
  QToolButton* btJuncExit = nullptr;
  QToolButton* btJuncSwitch = nullptr;
  QToolButton* btTrain = nullptr;
  QToolButton* btSig = nullptr;
  QToolButton* btSigTurnOn = nullptr;
  QToolButton* btCancel = nullptr;
  QToolButton* btSave = nullptr;
  QToolButton* btStartTr = nullptr;
  QToolButton* btShowTrains = nullptr;
  QToolButton* btTrainName = nullptr;
  QToolButton* btWagonName = nullptr;
  QToolButton* btSaveAll = nullptr;
  QToolButton* btOpenAll = nullptr;
  QToolButton* btPlatf = nullptr;
  QToolButton* btStations = nullptr;
  QToolButton* btTurnServOn = nullptr;
  QToolButton* btPlayers = nullptr;
  QToolButton* btAutoSave = nullptr;
  QToolButton* btEdit = nullptr;
  QToolButton* btSigShow = nullptr;
  QToolButton* btSigName = nullptr;
  QToolButton* btPlShow = nullptr;
  QToolButton* btTrPaths = nullptr;
  QToolButton* btWeather = nullptr;
  QToolButton* btEvents = nullptr;
  QToolButton* btWriteGID = nullptr;

  QLabel* Label1 = nullptr;
  QLabel* labTime = nullptr;
  QWidget* BackPanel = nullptr;
  // Made by InitConsoleGL for each session and released by its close.
  ConsolePanel* Panel1 = nullptr;
  QTimer* MainTimer = nullptr;

  QMenu* menuSig = nullptr;
  QAction* mnSigOpen = nullptr;
  QAction* mnSigAuto = nullptr;
  QMenu* mnSigSetMn = nullptr;
  // mnSigSetStop, mnSigSetStop1, mnSigSetRestr, mnSigSetAppr1, mnSigSetAppr2,
  // mnSigSetAppr3, mnSigSetClear1, mnSigSetClear2: by aspect code.
  std::vector<QAction*> mnSigSetAspect;
  QAction* mnSigCont = nullptr;
  QAction* mnSigName = nullptr;
  QMenu* menuTrain = nullptr;
  QMenu* menuPlayer = nullptr;
  QMenu* menuRoute = nullptr;
  QAction* mnRouteFinish = nullptr;
  QAction* mnRouteOpenSig = nullptr;
  QAction* mnRouteDel = nullptr;

  // The panel's drawing context with the sprites and fonts; false (after the
  // message of a sprite that did not load) when the session cannot be drawn.
  // The context comes with the panel's window, so the console is shown here.
  bool InitConsoleGL();
  // The session's close: sprites and fonts, then the drawing context.
  void FreeConsoleGraphics();
  void ReleaseConsoleContext();
  // The size Panel1 has, or will have once made, in the form's layout.
  QSize PanelAreaSize();

  // Takes the session down and hides the console without asking.
  void CloseSession();
  // A train event was registered at level 1 to 3.
  void RaiseEventAlert(std::int32_t level);
  // A session start shows the console with this set: the close runs CloseRoute.
  void SessionStarted() { sessionOpen_ = true; }
  bool SessionOpen() const { return sessionOpen_; }

  void MainTimerTimer();
  void btPauseClick();
  void btTurnServOnClick();
  void btTrainClick();
  void btPlayersClick();
  void btWeatherClick();
  void btEventsClick();
  void btEditClick();
  void btSigTurnOnClick();
  void btCancelClick();
  void btSaveClick();
  void btStartTrClick();
  void mnTrainPropClick(QAction* item);
  void btWriteGIDClick();
  // The handler of every player menu item: the command of its Tag.
  void mnPlAssignClick(QAction* item);
  void btSaveAllClick();
  void btOpenAllClick();
  void btAutoSaveClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QToolButton* MakeButton(const char* name, const QString& caption, const QString& hint, bool toggle, bool down);
  void MakeMenus();
  void InstallEditHooks();
  void LayOut();
  void LayerButtonsChanged();
  bool FormCloseQuery();
  void FormClose();
  void SetEventsCaptionColour(const char* colour);

  void Panel1MouseDown(QMouseEvent* event);
  void Panel1MouseMove(QMouseEvent* event);
  void Panel1MouseUp(QMouseEvent* event);

  std::vector<QToolButton*> toolbar_;
  bool sessionOpen_ = false;
  bool inTimer_ = false;
};
