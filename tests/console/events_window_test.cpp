// The events window: its rows follow the events as they are registered, the
// importance and inactive filters (the user's changes only), the menu of the
// selected row (none for the spare row or without a selection), the colours
// taken from each event at paint time, and "go to train" centring the
// console on the train on the sample route. A screenshot is kept in
// artefacts/.
#include "console/events_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <cmath>
#include <memory>
#include <vector>

#include "console/application.h"
#include "console/console_camera.h"
#include "console/console_panel.h"
#include "console/console_test_panel.h"
#include "console/map_renderer.h"
#include "console/qt_console_link.h"
#include "console/state/console_view.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "route/track_fixture.h"
#include "route/signals/signal_units.h"
#include "route/signals/station_markers.h"
#include "route/track/track_nodes.h"
#include "support/test_support.h"

namespace {

// A derailment report opens an event of its own every time.
TrainEvent* Report(std::uint32_t trainId, std::uint32_t number, std::int16_t severity, std::int32_t time = 36000) {
  RegisterEvent(kEventDerailment, time, trainId, number, -1, false, severity, 40.0f, -1.0f);
  TrainEvent* last = trainEvents.events;
  while (last->next != nullptr) last = last->next;
  return last;
}

class EventsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConsoleLink(&link);
    ClearEvents();
    trainEvents.importance = 0;
    trainEvents.showInactive = 0;
    window = std::make_unique<TfrmEvents>();
    frmEvents = window.get();
  }
  void TearDown() override {
    frmEvents = nullptr;
    window.reset();
    ClearEvents();
    trainEvents.importance = 0;
    trainEvents.showInactive = 0;
    SetConsoleLink(nullptr);
  }

  // The event ids of the data rows, top down; the spare row last and empty.
  std::vector<std::uint32_t> Rows() {
    QApplication::processEvents();
    const EventsGridModel& model = *window->Model();
    std::vector<std::uint32_t> ids;
    for (int row = 0; row + 1 < model.rowCount(); ++row) ids.push_back(model.RowEventId(row));
    EXPECT_GE(model.rowCount(), 1);
    if (model.rowCount() >= 1) {
      EXPECT_EQ(model.RowEventId(model.rowCount() - 1), 0u) << "the spare row";
    }
    return ids;
  }
  // A right click on the grid's viewport: the press, then the context menu.
  bool RightClick(QPoint at) {
    QWidget* viewport = window->tblEvents->viewport();
    QTest::mousePress(viewport, Qt::RightButton, {}, at);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &menu);
    const bool shown = window->mnEvents->isVisible();
    return shown;
  }
  QPoint RowPoint(int row) { return window->tblEvents->visualRect(window->Model()->index(row, 4)).center(); }
  // Pixels of the description cell of a row near a colour.
  int PixelsOf(const QImage& image, int row, const QColor& colour) {
    const QRect cell = window->tblEvents->visualRect(window->Model()->index(row, 4))
                           .translated(window->tblEvents->viewport()->mapTo(window.get(), QPoint(0, 0)));
    int n = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                         std::abs(c.blue() - colour.blue()) < 40
                 ? 1
                 : 0;
      }
    return n;
  }
  QImage Grab() {
    QApplication::processEvents();
    return window->grab().toImage();
  }

  QtConsoleLink link;
  std::unique_ptr<TfrmEvents> window;
};

TEST_F(EventsWindowTest, TheFormAsItOpens) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("События"));
  EXPECT_EQ(window->size(), QSize(552, 365));
  EXPECT_EQ(window->Label1->text(), QStringLiteral("Важность"));
  ASSERT_EQ(window->cbImportance->count(), 4);
  EXPECT_EQ(window->cbImportance->currentText(), QStringLiteral("низкая"));
  EXPECT_EQ(window->cbInactive->text(), QStringLiteral("Показать неактивные"));
  EXPECT_FALSE(window->cbInactive->isChecked());
  const QHeaderView& header = *window->tblEvents->horizontalHeader();
  const QStringList titles{QStringLiteral("ID"), QString(), QStringLiteral("Время"), QStringLiteral("Поезд"),
                           QStringLiteral("Описание")};
  const int widths[] = {2, 36, 50, 48, 388};
  for (int column = 0; column < 5; ++column) {
    EXPECT_EQ(window->Model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), titles[column]);
    EXPECT_EQ(header.sectionSize(column), widths[column]);
  }
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->resize(700, 500);
  QApplication::processEvents();
  EXPECT_EQ(window->tblEvents->geometry().size(), QSize(700 - 15, 500 - 33));
  const QList<QAction*> items = window->mnEvents->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text(), QStringLiteral("Перейти к поезду"));
  EXPECT_EQ(items[1]->text(), QStringLiteral("Сделать активным"));
  EXPECT_EQ(items[2]->text(), QStringLiteral("Сделать неактивным"));
  EXPECT_EQ(items[0]->data().toInt(), 1);
  EXPECT_EQ(items[2]->data().toInt(), 3);
}

// Registered events show newest first; the importance box shows by the
// level chosen, every level before it is first changed; inactive events
// show only while the box asks for them. Filters set from code do nothing.
TEST_F(EventsWindowTest, FiltersByLevelAndByState) {
  const std::uint32_t low = Report(1, 11, 1)->id;
  const std::uint32_t medium = Report(2, 12, 2)->id;
  const std::uint32_t high = Report(3, 13, 3)->id;
  TrainEvent* quiet = Report(4, 14, 3);
  const std::uint32_t inactive = quiet->id;
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_EQ(Rows(), (std::vector<std::uint32_t>{inactive, high, medium, low}));
  EXPECT_EQ(window->Model()->data(window->Model()->index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("10:00:00"));
  EXPECT_EQ(window->Model()->data(window->Model()->index(0, 3), Qt::DisplayRole).toString(), QStringLiteral("14"));
  EXPECT_EQ(window->Model()->data(window->Model()->index(0, 4), Qt::DisplayRole).toString(),
            QStringLiteral("Сход с рельс на скорости 40"));
  quiet->active = 0;
  RefillEventsGrid();
  EXPECT_EQ(Rows(), (std::vector<std::uint32_t>{high, medium, low}));

  // Set from code, the controls change nothing.
  window->cbImportance->setCurrentIndex(3);
  window->cbInactive->setChecked(true);
  EXPECT_EQ(trainEvents.importance, 0);
  EXPECT_EQ(trainEvents.showInactive, 0);
  EXPECT_EQ(Rows(), (std::vector<std::uint32_t>{high, medium, low}));
  window->cbInactive->setChecked(false);

  window->cbImportance->setCurrentIndex(2);
  emit window->cbImportance->activated(2);  // "средняя" chosen
  EXPECT_EQ(trainEvents.importance, 2);
  EXPECT_EQ(Rows(), (std::vector<std::uint32_t>{high, medium}));
  QTest::mouseClick(window->cbInactive, Qt::LeftButton);
  EXPECT_EQ(trainEvents.showInactive, 1);
  EXPECT_EQ(Rows(), (std::vector<std::uint32_t>{inactive, high, medium}));
  window->cbImportance->setCurrentIndex(3);
  emit window->cbImportance->activated(3);
  EXPECT_EQ(Rows(), (std::vector<std::uint32_t>{inactive, high}));
  QTest::mouseClick(window->cbInactive, Qt::LeftButton);
  EXPECT_EQ(Rows(), (std::vector<std::uint32_t>{high}));
  window->cbImportance->setCurrentIndex(0);
  emit window->cbImportance->activated(0);
  EXPECT_EQ(Rows(), (std::vector<std::uint32_t>{high, medium, low}));

  // A new event comes on top; the selection stays on its event.
  window->tblEvents->selectRow(1);
  const std::uint32_t newer = Report(5, 15, 1)->id;
  EXPECT_EQ(Rows(), (std::vector<std::uint32_t>{newer, high, medium, low}));
  const QModelIndexList selected = window->tblEvents->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(window->Model()->RowEventId(selected.front().row()), medium);
  ClearEvents();
  EXPECT_TRUE(Rows().empty());
}

// The menu is that of the selected row's event: none without a selection or
// on the spare row; a train with id 0 offers no jump; an active event can
// be made inactive, an inactive one active.
TEST_F(EventsWindowTest, TheMenuOfTheSelectedRow) {
  const std::uint32_t noTrain = Report(0, 0, 2)->id;
  TrainEvent* event = Report(7, 17, 3);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ASSERT_EQ(Rows(), (std::vector<std::uint32_t>{event->id, noTrain}));
  const QPoint below(100, window->tblEvents->viewport()->height() - 5);
  ASSERT_FALSE(window->tblEvents->indexAt(below).isValid());
  EXPECT_FALSE(RightClick(below)) << "no row selected";
  EXPECT_FALSE(RightClick(RowPoint(2))) << "the spare row";
  EXPECT_FALSE(RightClick(below)) << "the spare row is still the selected one";

  ASSERT_TRUE(RightClick(RowPoint(1)));
  EXPECT_FALSE(window->mnJumpToTrain->isVisible());
  EXPECT_TRUE(window->mnMakeInactive->isVisible());
  EXPECT_FALSE(window->mnMakeActive->isVisible());
  window->mnEvents->hide();

  ASSERT_TRUE(RightClick(RowPoint(0)));
  EXPECT_TRUE(window->mnJumpToTrain->isVisible());
  window->mnEvents->hide();
  // Inactive events hidden: making one inactive takes its row away at once.
  window->mnMakeInactive->trigger();
  EXPECT_EQ(event->active, 0);
  EXPECT_EQ(Rows(), (std::vector<std::uint32_t>{noTrain}));

  // Shown, an inactive event is grey; made active it takes its colour from
  // the next paint of its cells.
  QTest::mouseClick(window->cbInactive, Qt::LeftButton);
  ASSERT_EQ(Rows(), (std::vector<std::uint32_t>{event->id, noTrain}));
  const QColor grey = window->palette().color(QPalette::Disabled, QPalette::Text);
  const QColor red(255, 0, 0), olive(128, 128, 0);
  window->tblEvents->clearSelection();
  QImage image = Grab();
  EXPECT_GT(PixelsOf(image, 0, grey), 5);
  EXPECT_EQ(PixelsOf(image, 0, red), 0);
  EXPECT_GT(PixelsOf(image, 1, olive), 5);
  ASSERT_TRUE(RightClick(RowPoint(0)));
  EXPECT_TRUE(window->mnMakeActive->isVisible());
  EXPECT_FALSE(window->mnMakeInactive->isVisible());
  window->mnEvents->hide();
  window->mnMakeActive->trigger();
  EXPECT_EQ(event->active, 1);
  window->tblEvents->clearSelection();
  image = Grab();
  EXPECT_GT(PixelsOf(image, 0, red), 5);
  EXPECT_EQ(PixelsOf(image, 0, grey), 0);

  // An event gone while the menu was open: its items do nothing.
  ASSERT_TRUE(RightClick(RowPoint(0)));
  window->mnEvents->hide();
  ClearEvents();
  window->mnMakeInactive->trigger();
  EXPECT_TRUE(Rows().empty());
}

TEST_F(EventsWindowTest, Screenshot) {
  Report(3, 1201, 1, 36000);
  Report(5, 2405, 2, 36125);
  TrainEvent* high = Report(8, 3308, 3, 36300);
  RegisterEvent(kEventSignalPassed, 36420, 8, 3308, -1, false, 3, 55.0f, -1.0f);
  RegisterEvent(kEventOverspeed, 36400, 9, 77, -1, false, 2, 85.0f, 60.0f);
  RegisterEvent(kEventOverspeed, 36415, 9, 77, -1, false, 2, 91.0f, 60.0f);
  high->active = 0;
  trainEvents.showInactive = 1;
  window->cbInactive->setChecked(true);
  RefillEventsGrid();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const QImage image = Grab();
  EXPECT_EQ(image.size(), QSize(552, 365));
  EXPECT_EQ(Rows().size(), 5u);
  EXPECT_TRUE(image.save(QString::fromStdString((testsupport::ArtefactFolder() / "events_window.png").string())));
}

// "Перейти к поезду" on the sample route: the view is centred on car 0 of
// the event's train, and the panel draws the train in its middle.
TEST_F(EventsWindowTest, GoToTrainCentresTheConsoleOnIt) {
  testfixture::LoadedRoute route(testsupport::SampleMstsFolder(), u"ROUTES\\SampleLine\\", u"sampleline");
  ASSERT_TRUE(route.loaded());
  struct Unload {
    ~Unload() {
      FreeTrainList(&trainList);
      FreeStationList(&stationMarkers);
      FreeSignalUnits();
      ResetConsoleView();
    }
  } unload;
  ResetConsoleView();
  consoleLayers = ConsoleLayerButtons{};  // trains shown
  ASSERT_TRUE(BuildSignalUnits());
  std::unique_ptr<ConsolePanel> panel = testsupport::ShowConsolePanel(800, 600);
  ASSERT_TRUE(panel);
  MultTrain* train = AddTrainFromConsist(u"Sample Express", kTrainTraffic, 1, kTrainCold, 12, u"Express");
  ASSERT_NE(train, nullptr);
  TrackPosition tail;
  tail.node = &trackNodes.at(1);
  tail.nodeOffset = 300;
  ASSERT_TRUE(RebaseTrackPosition(tail));
  ASSERT_TRUE(TrainPlaceAtReset(*train, tail));
  ASSERT_TRUE(TrainPutOnTrack(*train));
  const WorldPosition car0 = train->cars[0]->position.position;
  auto centreOffset = [&] {
    float x = 0, y = 0;
    WorldToView(ConsoleViewFrame(panel->width(), panel->height()), car0, x, y);
    return std::hypot(x, y);
  };
  ASSERT_GT(centreOffset(), 0.05);  // the first view shows the whole route

  Report(train->id, train->number, 3);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ASSERT_EQ(Rows().size(), 1u);
  ASSERT_TRUE(RightClick(RowPoint(0)));
  ASSERT_TRUE(window->mnJumpToTrain->isVisible());
  window->mnEvents->hide();
  window->mnJumpToTrain->trigger();
  EXPECT_LT(centreOffset(), 1e-4);
  EXPECT_LE(consoleView.scale, 100.0);
  const QImage frame = panel->grabFramebuffer();
  const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
  EXPECT_LT(std::abs(middle.red() - 178) + std::abs(middle.green() - 153) + std::abs(middle.blue() - 0), 24)
      << middle.name().toStdString() << ": the traffic train's point";
}

}  // namespace
