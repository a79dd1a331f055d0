// The trains as the dispatcher works them, under Xvfb on the sample route: a
// train added from a sample consist in the trains window, placed and laid on
// the map, started, given a path in path mode and the path saved, its route
// assembly opened, stopped, edited, turned and deleted from the train menu;
// and the trains window with a train of each kind, its sort and filter menus,
// its selection and its movement report.
// Screenshots are kept in trains_walk/ of the working folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "console/application.h"
#include "console/console_camera.h"
#include "console/console_form.h"
#include "console/console_panel.h"
#include "console/log_window.h"
#include "console/route_assembly_window.h"
#include "console/qt_wait.h"
#include "console/start_dialog.h"
#include "console/state/console_picking_state.h"
#include "console/state/console_view.h"
#include "console/state/trains_table.h"
#include "console/train_edit_dialog.h"
#include "console/trains_window.h"
#include "console_walk.h"
#include "dispatch/trains.h"
#include "dispatch/train_movement.h"
#include "net/players.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"

namespace {

using namespace consolewalk;

constexpr std::uint32_t kJ6 = 6;  // node id: J6 leads from the platform roads to the north throat

TrackPosition At(std::uint32_t nodeId, float offset) {
  TrackPosition position;
  position.node = &trackNodes.at(nodeId - 1);
  position.nodeOffset = offset;
  EXPECT_TRUE(RebaseTrackPosition(position));
  return position;
}

// Pixels within tolerance of a colour on every channel.
int CountNear(const QImage& image, QColor colour, int tolerance) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor p = image.pixelColor(x, y);
      count += std::abs(p.red() - colour.red()) <= tolerance && std::abs(p.green() - colour.green()) <= tolerance &&
               std::abs(p.blue() - colour.blue()) <= tolerance;
    }
  }
  return count;
}

class TrainsWalk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(program_.created); }
  void TearDown() override {
    if (fPult->isVisible()) {
      fPult->close();
      EXPECT_EVENTUALLY(fMenu->isVisible(), 3000);
    }
  }

  void StartSampleRoute() {
    panel_ = StartSampleSession();
    ASSERT_NE(panel_, nullptr);
  }
  // The map close around a position: 384 m across.
  void ViewAround(const WorldPosition& position) {
    CenterViewOn(position);
    SetZoomAnchor(0.5f, 0.5f);
    ZoomView(consoleView.scale / 3.0);
    CenterViewOn(position);
    ASSERT_NEAR(consoleView.scale, 3, 0.01);
  }
  QPoint On(const WorldPosition& p) const {
    const QPoint at = PanelPoint(panel_, p);
    EXPECT_TRUE(panel_->rect().contains(at));
    return at;
  }
  void MoveTo(const WorldPosition& p) { SendMouse(panel_, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, On(p)); }
  void RightClick(const WorldPosition& p) {
    MoveTo(p);
    SendMouse(panel_, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, On(p));
    SendMouse(panel_, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, On(p));
  }
  // An item of a popup menu chosen with the mouse.
  static void Choose(QMenu* menu, const char* item) {
    ASSERT_EVENTUALLY(menu->isVisible(), 2000);
    auto* action = menu->findChild<QAction*>(QString::fromLatin1(item));
    ASSERT_NE(action, nullptr) << item;
    ASSERT_TRUE(action->isVisible()) << item;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    EXPECT_EVENTUALLY(!menu->isVisible(), 2000);
  }
  // The train menu of the train under the pointer on the map, and an item of it.
  void TrainMenu(const MultTrain& train, const char* item) {
    RightClick(train.cars[0]->position.position);
    Choose(fPult->menuTrain, item);
  }
  void Save(QWidget* window, const char* screenshot) {
    QTest::qWait(150);
    EXPECT_TRUE(window->grab().save(work_.File(screenshot)));
  }
  void SaveMap(const char* screenshot) {
    QTest::qWait(150);
    EXPECT_TRUE(panel_->grabFramebuffer().save(work_.File(screenshot)));
  }
  // Runs on the train dialog once it shows, then presses its OK button.
  void WhenTrainDialogShows(const char* screenshot, std::function<void()> fill) {
    QTimer::singleShot(100, [this, screenshot, fill] {
      ASSERT_EQ(QApplication::activeModalWidget(), fTrainEdit);
      fill();
      Save(fTrainEdit, screenshot);
      QTest::mouseClick(fTrainEdit->btOk, Qt::LeftButton);
    });
  }

  WorkingFolder work_{"trains_walk"};
  // Nothing is written into the sample installation.
  testsupport::PrefixEnvironment prefix_{testsupport::SamplePrefix()};
  Program program_;
  DialogAnswerer dialogs_;
  ConsolePanel* panel_ = nullptr;
};

TEST_F(TrainsWalk, ATrainIsAddedPlacedStartedGivenAPathStoppedEditedTurnedAndDeleted) {
  StartSampleRoute();
  QTest::mouseClick(fPult->btTrain, Qt::LeftButton);
  ASSERT_TRUE(fTrains->isVisible());

  // A new TRAFFIC train from the sample installation's express consist.
  WhenTrainDialogShows("train_edit_dialog_new.png", [] {
    const int express = fTrainEdit->cbConsist->findText(QStringLiteral("Sample Express"));
    ASSERT_GE(express, 0) << "the consists are listed";
    fTrainEdit->cbConsist->setCurrentIndex(express);
    fTrainEdit->cbType->setCurrentIndex(kTrainTraffic);
    fTrainEdit->edNumber->setText(QStringLiteral("12"));
    fTrainEdit->edName->setText(QStringLiteral("Express"));
  });
  QTest::mouseClick(fTrains->btAdd, Qt::LeftButton);
  ASSERT_NE(trainList, nullptr);
  MultTrain* train = trainList;
  EXPECT_EQ(train->type, kTrainTraffic);
  EXPECT_EQ(train->number, 12u);
  EXPECT_EQ(train->name, u"Express");
  EXPECT_EQ(train->carCount, 4u);
  ASSERT_EQ(fTrains->tblTrainsS->model()->rowCount(), 1);
  EXPECT_EQ(fTrains->tblTrainsS->model()->index(0, kTrainColName).data().toString(), QStringLiteral("Express"));
  Save(fTrains, "trains_window_new_train.png");

  // Its menu from its row: placed on the map.
  QTableView* grid = fTrains->tblTrainsS;
  SendMouse(grid->viewport(), QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton,
            grid->visualRect(grid->model()->index(0, 1)).center());
  Choose(fPult->menuTrain, "mnTrainPlace");
  EXPECT_EQ(consoleEditState.placingTrain, train);
  EXPECT_FALSE(fTrains->isVisible());
  EXPECT_FALSE(fPult->btTrain->isEnabled());
  EXPECT_TRUE(fPult->btStartTr->isVisible() && fPult->btSave->isVisible() && fPult->btCancel->isVisible());

  // The pointer on the platform 1 road: the train follows it, and a click lays it there.
  const TrackPosition spot = At(4, 150);
  ViewAround(spot.position);
  MoveTo(spot.position);
  ASSERT_EQ(consoleEditState.cursorPosition.node, spot.node);
  SaveMap("console_placing.png");
  ClickAt(panel_, On(spot.position));
  ASSERT_EQ(train->tail.node != nullptr, true);
  EXPECT_LT(PlaneDistanceSq(train->cars[0]->position.position, spot.position), 1.0);
  SaveMap("console_laid.png");
  QTest::mouseClick(fPult->btStartTr, Qt::LeftButton);
  EXPECT_EQ(consoleEditState.placingTrain, nullptr);
  EXPECT_NE(train->flags & kTrainOnTrack, 0u);
  EXPECT_TRUE(fTrains->isVisible()) << "the trains window is back";
  EXPECT_FALSE(fPult->btStartTr->isVisible());

  // Started from its menu on the map.
  TrainMenu(*train, "mnTrainStart");
  EXPECT_NE(train->flags & kTrainStarted, 0u);

  // Path mode: J6 ahead, set to the other road, is thrown; then the path's
  // end right-clicked on the north throat and saved.
  const TrackPosition end = At(7, 75);
  TrainMenu(*train, "mnTrainSetRoute");
  EXPECT_EQ(consoleEditState.pathTrain, train);
  EXPECT_LT(PlaneDistanceSq(ConsoleViewFrame(panel_->width(), panel_->height()).centre,
                            train->cars[0]->position.position),
            4.0)
      << "the view is centred on the train";
  ViewAround(At(4, 240).position);
  EXPECT_FALSE(fTrains->isVisible());
  EXPECT_FALSE(fPult->btTrain->isChecked());
  TDBNode& j6 = trackNodes.at(kJ6 - 1);
  ASSERT_EQ(j6.selectedBranch, 1u) << "the sample's default";
  const WorldPosition j6At = SectionLocation(j6.sections[0]);
  MoveTo(j6At);
  ASSERT_EQ(consoleEditState.hoveredJunction, &j6);
  ClickAt(panel_, On(j6At));
  EXPECT_EQ(j6.selectedBranch, 0u);
  RightClick(end.position);
  Choose(fPult->menuRoute, "mnRouteFinish");
  ASSERT_EQ(consoleEditState.cursorPosition.node, end.node);
  SaveMap("console_path_mode.png");
  QTest::mouseClick(fPult->btSave, Qt::LeftButton);
  EXPECT_EQ(consoleEditState.pathTrain, nullptr);
  ASSERT_NE(train->path, nullptr);
  EXPECT_EQ(TrPathTail(*train->path)->position.node, end.node);
  EXPECT_GT(train->pathLength, 0);
  fPult->btTrPaths->click();
  SaveMap("console_path_set.png");

  // The route assembly window opens for it from its menu.
  TrainMenu(*train, "mnAssembleRoute");
  EXPECT_TRUE(frmAssembleRoute->isVisible());
  frmAssembleRoute->CloseWindow();

  // Stopped, edited (a new name), turned, and deleted.
  TrainMenu(*train, "mnTrainStop");
  EXPECT_EQ(train->flags & kTrainStarted, 0u);
  WhenTrainDialogShows("train_edit_dialog_edit.png", [] {
    EXPECT_FALSE(fTrainEdit->cbConsist->isEnabled()) << "an edit keeps the consist";
    EXPECT_EQ(fTrainEdit->edName->text(), QStringLiteral("Express"));
    fTrainEdit->edName->setText(QStringLiteral("Экспресс"));
  });
  TrainMenu(*train, "mnTrainProp");
  EXPECT_EQ(train->name, u"Экспресс");
  EXPECT_EQ(fTrains->tblTrainsS->model()->index(0, kTrainColName).data().toString(), QStringLiteral("Экспресс"));
  TrainMenu(*train, "mnTrainRev");
  EXPECT_NE(train->flags & kTrainTailLeads, 0u);
  SaveMap("console_turned.png");
  dialogs_.texts.clear();
  const std::uint32_t id = train->id;
  TrainMenu(*train, "mnTrainDelete");
  EXPECT_EQ(dialogs_.texts, std::vector<QString>{QStringLiteral("Delete train?")});
  EXPECT_EQ(FindTrainById(id, trainList), nullptr);
  EXPECT_EQ(fTrains->tblTrainsS->model()->rowCount(), 0);
  SaveMap("console_deleted.png");
}

TEST_F(TrainsWalk, TheTrainsWindowColoursSortsFiltersAndKeepsItsSelection) {
  StartSampleRoute();
  // A train of each kind on the track, and a PLAYER train without a driver off it.
  Player driver;
  driver.name = {u'I', u'v', u'a', u'n', u'o', u'v'};
  const struct {
    std::uint16_t type;
    std::uint32_t number;
    const char16_t* name;
    std::uint32_t node;
    float offset;
  } trains[] = {{kTrainStatic, 3, u"Goods yard", 9, 100},
                {kTrainPlayer, 21, u"Express", 4, 150},
                {kTrainTraffic, 7, u"Local", 11, 200},
                {kTrainLoose, 0, u"Wagons", 14, 200},
                {kTrainPlayer, 9, u"Relief", 0, 0}};
  for (const auto& t : trains) {
    MultTrain* train = TrainCreateFromConsist(new MultTrain, u"Sample Shunter", t.type, 2, kTrainCold, t.number,
                                              t.name, &trainList);
    ASSERT_GT(train->carCount, 0u);
    if (t.node != 0) {
      ASSERT_TRUE(TrainPlaceAtReset(*train, At(t.node, t.offset)));
      ASSERT_TRUE(TrainPutOnTrack(*train));
    }
    if (t.number == 21) train->driver = &driver;
    Console().InsertTrainRow(*train);
  }
  fTrains->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(fTrains));
  QTableView* grid = fTrains->tblTrainsS;
  ASSERT_EQ(grid->model()->rowCount(), 5);
  EXPECT_EQ(grid->model()->index(0, kTrainColNumber).data().toString(), QStringLiteral("3"));
  EXPECT_EQ(grid->model()->index(4, kTrainColNumber).data().toString(), QStringLiteral("0")) << "0 counts as 10000";
  EXPECT_EQ(grid->model()->index(3, kTrainColDriver).data().toString(), QStringLiteral("Ivanov"));
  QTest::qWait(150);
  const QImage image = fTrains->grab().toImage();
  EXPECT_TRUE(image.save(work_.File("trains_window_kinds.png")));
  // Each kind in its colour (the Windows values 0x600060, 0x00BB00, 0x008080, 0x004090).
  for (const QColor colour : {QColor(0x60, 0x00, 0x60), QColor(0x00, 0xBB, 0x00), QColor(0x80, 0x80, 0x00),
                              QColor(0x90, 0x40, 0x00)})
    EXPECT_GT(CountNear(image, colour, 24), 5) << colour.name().toStdString();

  // The selection stays on its train when the rows move.
  MultTrain* local = FindTrainById(3, trainList);
  ASSERT_TRUE(fTrains->SelectTrain(local->id));
  local->number = 1;
  Console().WriteTrainRow(*local);
  EXPECT_EQ(fTrains->SelectedTrainId(), local->id);
  EXPECT_EQ(grid->selectionModel()->selectedRows().front().row(), 0);

  // Sorted by name from the sort menu.
  QTest::mouseClick(fTrains->btSort, Qt::LeftButton);
  Choose(fTrains->menuSort, "mnSortName");
  EXPECT_EQ(grid->model()->index(0, kTrainColName).data().toString(), QStringLiteral("Express"));
  EXPECT_EQ(fTrains->SelectedTrainId(), local->id);

  // The state filter: five states, none chosen, an empty grid; then "Неразмещённые".
  QTest::mouseClick(fTrains->btFilter, Qt::LeftButton);
  Choose(fTrains->menuFilter, "mnFiltCond");
  EXPECT_EQ(fTrains->cbFilter->count(), 5);
  EXPECT_EQ(fTrains->cbFilter->currentIndex(), -1);
  EXPECT_EQ(grid->model()->rowCount(), 0);
  fTrains->cbFilter->setCurrentIndex(kStateUnplaced);
  emit fTrains->cbFilter->activated(kStateUnplaced);
  ASSERT_EQ(grid->model()->rowCount(), 1);
  EXPECT_EQ(grid->model()->index(0, kTrainColName).data().toString(), QStringLiteral("Relief"));
  // The type filter with no mode: every PLAYER train.
  QTest::mouseClick(fTrains->btFilter, Qt::LeftButton);
  Choose(fTrains->menuFilter, "mnFiltNone");
  EXPECT_EQ(fTrains->cbFilter->currentText(), QString()) << "leaving the state filter empties the text";
  fTrains->cbFiltType->setCurrentIndex(1 + kTrainPlayer);
  emit fTrains->cbFiltType->activated(1 + kTrainPlayer);
  EXPECT_EQ(grid->model()->rowCount(), 2);
  Save(fTrains, "trains_window_filtered.png");
  // The report of the trains' movements, for the type chosen.
  QTest::mouseClick(fTrains->btTrainReport, Qt::LeftButton);
  ASSERT_NE(trainReportWindow, nullptr);
  EXPECT_TRUE(trainReportWindow->isVisible());
  // The window can't be made smaller than 100 by 250.
  fTrains->resize(50, 100);
  EXPECT_GE(fTrains->width(), 100);
  EXPECT_GE(fTrains->height(), 250);
  // Not to leave a driver behind that the session's close would not know.
  local->driver = nullptr;
  for (MultTrain* t = trainList; t; t = t->next) t->driver = nullptr;
}

}  // namespace
