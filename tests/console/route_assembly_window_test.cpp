// The route assembly window as the dispatcher uses it on the sample route: it
// opens for a train standing on a station track, offers the route leaving it
// ahead, highlights the chosen one on the map, sets it and moves on to the
// next station, refuses a priority that is no integer, cancels the chain from
// its first route, and closes when the editor mode begins and when the
// session closes. Screenshots are kept in route_assembly/ of the working
// folder.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "console/application.h"
#include "console/console_form.h"
#include "console/console_panel.h"
#include "console/qt_wait.h"
#include "console/route_assembly_window.h"
#include "console/start_dialog.h"
#include "console/state/console_picking_state.h"
#include "console_walk.h"
#include "dispatch/route_settings.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "route/data/route_data.h"
#include "route/track_fixture.h"

namespace {

using namespace consolewalk;

QStringList Rows(const QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
  return rows;
}

QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

class RouteAssemblyWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program_.created);
    fMenu->show();
    fMenu->cbRoute->setCurrentIndex(fMenu->cbRoute->findText(QStringLiteral("Sample Line")));
    QTest::mouseClick(fMenu->btStart, Qt::LeftButton);
    ASSERT_TRUE(fPult->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fPult));
  }
  void TearDown() override {
    if (fPult->isVisible()) {
      fPult->close();
      EXPECT_EVENTUALLY(fMenu->isVisible(), 3000);
    }
  }

  // "Sample Express" with its tail on track 1 of Central (node 4), facing north.
  static MultTrain* TrainOnTrackOne() {
    MultTrain* train =
        AddTrainFromConsist(u"Sample Express", kTrainTraffic, kServicePassenger, kTrainPowered, 7, u"Экспресс");
    EXPECT_NE(train, nullptr);
    if (train == nullptr) return nullptr;
    EXPECT_TRUE(TrainPlaceAtReset(*train, testfixture::PositionOnNode(4, 70)));
    EXPECT_TRUE(TrainPutOnTrack(*train));
    return train;
  }
  static void Choose(int index) {
    frmAssembleRoute->cbRoutePoint->setCurrentIndex(index);
    emit frmAssembleRoute->cbRoutePoint->activated(index);
  }
  static void ClickRow(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  }
  void Grab(QWidget* window, const char* screenshot) {
    QTest::qWait(100);
    EXPECT_TRUE(window->grab().save(work_.File(screenshot)));
  }

  SamplePrefixCopy prefix_;
  WorkingFolder work_{"route_assembly"};
  Program program_;
  DialogAnswerer dialogs_;
};

TEST_F(RouteAssemblyWindow, SetsTheChosenRoutesAheadOfATrainAndCancelsThemFromTheFirst) {
  MultTrain* train = TrainOnTrackOne();
  ASSERT_NE(train, nullptr);
  OpenRouteAssembly(train->id);
  TfrmAssembleRoute* w = frmAssembleRoute;
  ASSERT_TRUE(w->isVisible());
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Сборка маршрута поезда"));
  EXPECT_EQ(w->labTrainName->text(), QStringLiteral("7 (Экспресс)"));
  EXPECT_EQ(w->labTrainName->textFormat(), Qt::PlainText);
  EXPECT_FALSE(w->btDirection->isChecked());
  EXPECT_TRUE(w->btFollowLoc->isChecked());
  EXPECT_EQ(w->edtPriority->text(), QStringLiteral("0"));
  EXPECT_EQ(w->labStation->text(), QStringLiteral("Central"));
  EXPECT_EQ(Items(w->cbRoutePoint), QStringList{QStringLiteral("North")});
  EXPECT_EQ(w->cbRoutePoint->currentIndex(), -1) << "nothing chosen for the user";
  EXPECT_EQ(w->lbRoute->count(), 0);

  Choose(0);
  const QELTrainRoute* toNorth = FindTrainRouteById(trainRoutes, 4);
  EXPECT_EQ(consoleEditState.highlightedRoutePath, GetTrainRoutePath(toNorth, 0));
  QTest::mouseClick(w->btAdd, Qt::LeftButton);
  EXPECT_EQ(Rows(w->lbRoute), QStringList{QStringLiteral("Central: North")});
  EXPECT_EQ(w->labStation->text(), QStringLiteral("Northfield"));
  EXPECT_EQ(Items(w->cbRoutePoint), QStringList{QStringLiteral("Halt [П] =100м")});
  EXPECT_EQ(w->cbRoutePoint->currentIndex(), -1);

  Choose(0);
  QTest::mouseClick(w->btAdd, Qt::LeftButton);
  EXPECT_EQ(Rows(w->lbRoute), (QStringList{QStringLiteral("Central: North"), QStringLiteral("Northfield: Halt [П] =100м")}));
  EXPECT_EQ(Rows(w->lbStationRoutes), QStringList{QStringLiteral("Поезд 7(Экспресс): Approach => Halt")});

  // A priority that is no integer adds nothing.
  Choose(0);
  w->edtPriority->clear();
  QTest::keyClicks(w->edtPriority, QStringLiteral("x1"));
  QTest::mouseClick(w->btAdd, Qt::LeftButton);
  ASSERT_FALSE(dialogs_.texts.empty());
  EXPECT_EQ(dialogs_.texts.back(), QStringLiteral("'x1' is not a valid integer value"));
  EXPECT_EQ(w->lbRoute->count(), 2);
  EXPECT_EQ(w->cbRoutePoint->currentIndex(), 0) << "still chosen";
  w->edtPriority->setText(QStringLiteral("0"));

  // As the artefact: the chain, its first route set by the engine (blue), the
  // next candidate chosen and its path on the map.
  FindTrainRouteSetting(train->id, 0)->state = kRouteSettingSet;
  w->lbRoute->viewport()->update();
  Grab(w, "route_assembly_window.png");
  QTest::qWait(150);
  EXPECT_TRUE(fPult->Panel1->grabFramebuffer().save(work_.File("route_assembly_map.png")));
  FindTrainRouteSetting(train->id, 0)->state = kRouteSettingWaiting;

  QTest::mouseClick(w->btAdd, Qt::LeftButton);
  ASSERT_EQ(w->lbRoute->count(), 3);
  ClickRow(w->lbRoute, 0);
  EXPECT_EQ(w->assembly.routeRow, 0);
  QTest::mouseClick(w->btUnset, Qt::LeftButton);
  EXPECT_EQ(w->lbRoute->count(), 0);
  EXPECT_EQ(routeSettings, nullptr) << "all three cancelled";
  EXPECT_EQ(w->labStation->text(), QStringLiteral("Central")) << "back on the train";
  EXPECT_EQ(Items(w->cbRoutePoint), QStringList{QStringLiteral("North")});

  // Turned round: from the train's head southward.
  QTest::mouseClick(w->btDirection, Qt::LeftButton);
  EXPECT_TRUE(w->btDirection->isChecked());
  EXPECT_EQ(Items(w->cbRoutePoint), (QStringList{QStringLiteral("South"), QStringLiteral("South")}));
}

TEST_F(RouteAssemblyWindow, ClosesWhenTheEditorModeBeginsAndWhenTheSessionCloses) {
  MultTrain* train = TrainOnTrackOne();
  ASSERT_NE(train, nullptr);
  OpenRouteAssembly(train->id);
  ASSERT_TRUE(frmAssembleRoute->isVisible());
  Choose(0);
  ASSERT_NE(consoleEditState.highlightedRoutePath, nullptr);
  QTest::mouseClick(fPult->btEdit, Qt::LeftButton);
  EXPECT_FALSE(frmAssembleRoute->isVisible());
  EXPECT_FALSE(frmAssembleRoute->assembly.open);
  EXPECT_TRUE(frmAssembleRoute->assembly.candidates.empty());
  EXPECT_EQ(consoleEditState.highlightedRoutePath, nullptr);
  QTest::mouseClick(fPult->btEdit, Qt::LeftButton);

  OpenRouteAssembly(train->id);
  ASSERT_TRUE(frmAssembleRoute->isVisible());
  fPult->close();
  EXPECT_EVENTUALLY(fMenu->isVisible(), 3000);
  EXPECT_FALSE(frmAssembleRoute->isVisible());
  EXPECT_TRUE(frmAssembleRoute->assembly.candidates.empty());

  OpenRouteAssembly(1);
  EXPECT_FALSE(frmAssembleRoute->isVisible()) << "no session, no train";
}

}  // namespace
