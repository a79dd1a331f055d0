// The route data editors as the dispatcher uses them, on a copy of the sample
// installation: the console's editor mode with the junction and signal
// defaults stored, restored, saved and read back; the train routes editor
// placing route points on the map, adding routes with paths, deleting a
// track that two routes use; and the generators. Screenshots are kept in
// route_editors/ of the working folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <string>

#include "console/application.h"
#include "console/console_camera.h"
#include "console/console_form.h"
#include "console/console_panel.h"
#include "console/qt_wait.h"
#include "console/route_data_editor.h"
#include "console/start_dialog.h"
#include "console/state/console_picking_state.h"
#include "console/state/console_view.h"
#include "console/train_routes_editor.h"
#include "console_walk.h"
#include "dispatch/session_state.h"
#include "route/data/route_data.h"
#include "route/msts/route_data_modified.h"
#include "route/signals/signal_control.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "route/track/track_position.h"

namespace {

using namespace consolewalk;

// Junctions by node index: J3 2 (main route 1), J6 5 (main 0), J8 7 (main 1).
constexpr std::uint32_t kJ3 = 2, kJ6 = 5, kJ8 = 7;

// Pixels within a few units of a colour on every channel.
int CountColour(const QImage& image, QRgb colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      count += std::abs(qRed(p) - qRed(colour)) <= 3 && std::abs(qGreen(p) - qGreen(colour)) <= 3 &&
               std::abs(qBlue(p) - qBlue(colour)) <= 3;
    }
  }
  return count;
}

SignalUnit* UnitOfItem(std::uint32_t item) {
  return static_cast<SignalItem*>(trackItems.at(item).get())->signalUnit;
}
SignalData& DataOfItem(std::uint32_t item) { return *GetSignalData(UnitOfItem(item)); }

TrackPosition At(std::uint32_t nodeId, float offset) {
  TrackPosition position;
  position.node = &trackNodes.at(nodeId - 1);
  position.nodeOffset = offset;
  EXPECT_TRUE(RebaseTrackPosition(position));
  return position;
}

QString SavedFile(const SamplePrefixCopy& prefix) {
  const std::vector<std::uint8_t> bytes = testsupport::ReadBytes(prefix.RouteFolder() / "SampleLine.qeldb");
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), static_cast<qsizetype>(bytes.size() / 2));
}

// The section of the saved file that a keyword opens, up to the next section.
QString Section(const QString& file, const QString& keyword) {
  const qsizetype start = file.indexOf(keyword);
  if (start < 0) return {};
  const qsizetype end = file.indexOf(QStringLiteral("\r\n)"), start);
  return file.mid(start, end < 0 ? -1 : end - start + 3);
}

class RouteEditorsWalk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(program_.created); }

  void StartSampleRoute() {
    panel_ = StartSampleSession();
    ASSERT_NE(panel_, nullptr);
  }
  void CloseConsole() {
    fPult->close();
    EXPECT_EVENTUALLY(fMenu->isVisible(), 3000);
  }

  // The map close around a position, a few metres to the pixel.
  void ViewAround(const TrackPosition& position) {
    CenterViewOn(position.position);
    SetZoomAnchor(0.5f, 0.5f);
    ZoomView(consoleView.scale / 2.0);
    CenterViewOn(position.position);
    ASSERT_LE(consoleView.scale, 40);
  }
  // A click on the map at a track position, as the routes editor's point edit takes it.
  void ClickOnTrack(const TrackPosition& position) {
    ViewAround(position);
    const QPoint at = PanelPoint(panel_, position.position);
    ASSERT_TRUE(panel_->rect().contains(at));
    ClickAt(panel_, at);
  }
  // The map as it stands, and a window once its layout has settled.
  void Save(const char* screenshot) {
    QTest::qWait(150);
    EXPECT_TRUE(panel_->grabFramebuffer().save(work_.File(screenshot)));
  }
  void Grab(QWidget* window, const char* screenshot) {
    QTest::qWait(50);
    EXPECT_TRUE(window->grab().save(work_.File(screenshot)));
  }

  static void ClickRow(QListWidget* list, const QString& text, Qt::KeyboardModifiers keys = {}) {
    const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, keys, list->visualItemRect(items[0]).center());
  }
  static QStringList Rows(const QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
  }
  static void Choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
  }

  // A new route point of the routes editor placed on the map and saved.
  void AddPoint(QPushButton* add, const char* name, const TrackPosition& first, const TrackPosition* second = nullptr) {
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(frmRoutes->panEditPoint->isVisible());
    TypeText(frmRoutes->edtPointName, QString::fromUtf8(name));
    ClickOnTrack(first);
    ASSERT_NE(consoleEditState.editedRoutePoint, nullptr);
    ASSERT_EQ(consoleEditState.editedRoutePoint->point1.node, first.node) << name;
    if (second) {
      ClickOnTrack(*second);
      ASSERT_EQ(consoleEditState.editedRoutePoint->point2.node, second->node) << name;
    }
  }
  // A new route between two points of the station, and a path the console
  // builds for it; with screenshots of both panels and the path on the map.
  void AddRoute(const QString& start, const QString& end, const char* pathName, bool screenshots = false) {
    QTest::mouseClick(frmRoutes->btRouteAdd, Qt::LeftButton);
    ASSERT_TRUE(frmRoutes->panEditRoute->isVisible());
    Choose(frmRoutes->cbRouteStart, start);
    Choose(frmRoutes->cbRouteEnd, end);
    if (screenshots) Grab(frmRoutes, "routes_editor_route_panel.png");
    QTest::mouseClick(frmRoutes->btRouteSave, Qt::LeftButton);
    ASSERT_FALSE(frmRoutes->panEditRoute->isVisible());
    ClickRow(frmRoutes->lbRoutes, start + QStringLiteral(" => ") + end);
    QTest::mouseClick(frmRoutes->btPathAdd, Qt::LeftButton);
    ASSERT_TRUE(frmRoutes->panEditPath->isVisible());
    ASSERT_NE(consoleEditState.editedRoutePath, nullptr);
    ASSERT_FALSE(consoleEditState.editedRoutePath->points.empty()) << "the console built the path";
    TypeText(frmRoutes->edtPathName, QString::fromUtf8(pathName));
    if (screenshots) {
      Grab(frmRoutes, "routes_editor_path_panel.png");
      Save("console_route_path.png");
      EXPECT_GT(CountColour(panel_->grabFramebuffer(), qRgb(255, 0, 230)), 200) << "the edited path shows";
    }
    QTest::mouseClick(frmRoutes->btPathSave, Qt::LeftButton);
    ASSERT_FALSE(frmRoutes->panEditPath->isVisible());
    EXPECT_EQ(Rows(frmRoutes->lbPaths), QStringList{QString::fromUtf8(pathName)});
  }

  SamplePrefixCopy prefix_;
  WorkingFolder work_{"route_editors"};
  Program program_;
  DialogAnswerer dialogs_;
  ConsolePanel* panel_ = nullptr;
};

TEST_F(RouteEditorsWalk, DefaultsOfJunctionsAndSignalsAreStoredRestoredSavedAndReadBack) {
  StartSampleRoute();
  QTest::mouseClick(fPult->btEdit, Qt::LeftButton);
  ASSERT_TRUE(fEditor->isVisible());
  EXPECT_EQ(editorMode, 1);
  EXPECT_FALSE(fPult->btTurnServOn->isEnabled());
  EXPECT_TRUE(fPult->btPause->isChecked());
  EXPECT_FALSE(fPult->btPause->isEnabled());
  EXPECT_FALSE(fEditor->btSaveAll->isEnabled()) << "nothing changed yet";
  // The file's defaults are in place: J6 to platform 2, J8 at its main route.
  ASSERT_EQ(trackNodes[kJ6].selectedBranch, 1u);

  // J3 thrown to platform 2, J6 back at its main route: stored as the defaults.
  trackNodes[kJ3].selectedBranch = 0;
  trackNodes[kJ6].selectedBranch = 0;
  QTest::mouseClick(fEditor->btJunctionSetDef, Qt::LeftButton);
  EXPECT_TRUE(fEditor->btSaveAll->isEnabled());
  ASSERT_EQ(junctionDefaultCount, 3u);
  // Thrown elsewhere, then put back.
  SwitchJunction(&trackNodes[kJ3], 1, nullptr);
  SwitchJunction(&trackNodes[kJ6], 1, nullptr);
  SwitchJunction(&trackNodes[kJ8], 2, nullptr);
  QTest::mouseClick(fEditor->btJunctionResetDef, Qt::LeftButton);
  EXPECT_EQ(trackNodes[kJ3].selectedBranch, 0u);
  EXPECT_EQ(trackNodes[kJ6].selectedBranch, 0u);
  EXPECT_EQ(trackNodes[kJ8].selectedBranch, 1u);
  EXPECT_EQ(UnitOfItem(5)->next, UnitOfItem(14)) << "the home signal reads platform 2's";

  // Ч1 (closed by default) opened, Ч2 (automatic by default) closed at STOP: stored as the defaults.
  SetSignalUnitMode(UnitOfItem(10), kSignalCommandOpen, false, false);
  SetSignalUnitAspect(UnitOfItem(14), 0, 1);
  QTest::mouseClick(fEditor->btSetSigDef, Qt::LeftButton);
  ASSERT_FALSE(dialogs_.texts.empty());
  EXPECT_EQ(dialogs_.texts.back(), QStringLiteral("Заменить начальное состояние для всех сигналов?"));
  EXPECT_EQ(DataOfItem(10).flags & (kSignalDataDefaultOpen | kSignalDataDefaultAutomatic), kSignalDataDefaultOpen);
  EXPECT_EQ(DataOfItem(14).flags & (kSignalDataDefaultOpen | kSignalDataDefaultAutomatic), 0u);
  EXPECT_EQ(DataOfItem(5).flags & kSignalDataEntrance, kSignalDataEntrance) << "the entrance flag stays";
  SetSignalUnitAspect(UnitOfItem(10), 0, 1);
  SetSignalUnitMode(UnitOfItem(14), kSignalCommandAutomatic, false, false);
  QTest::mouseClick(fEditor->btSigRestoreDef, Qt::LeftButton);
  EXPECT_EQ(UnitOfItem(10)->controlMode, kSignalModeOpen);
  EXPECT_EQ(UnitOfItem(14)->controlMode, kSignalModeClosed);
  Grab(fEditor, "editor_window.png");
  Grab(fPult, "console_editor_mode.png");

  dialogs_.texts.clear();
  QTest::mouseClick(fEditor->btSaveAll, Qt::LeftButton);
  EXPECT_EQ(dialogs_.texts, std::vector<QString>{QStringLiteral("Сохранить все изменения маршрута?")});
  EXPECT_FALSE(fEditor->btSaveAll->isEnabled()) << "saved";
  EXPECT_EQ(routeDataModified, 0);
  const QString file = SavedFile(prefix_);
  EXPECT_EQ(Section(file, QStringLiteral("JunctionDefaultStates")),
            QStringLiteral("JunctionDefaultStates ( \r\n\tJunction ( 2 0 )\r\n\tJunction ( 5 0 )\r\n\tJunction ( 7 1 )\r\n)"));
  EXPECT_TRUE(file.contains(QStringLiteral("Name ( \"Ч1\")\r\n\t\tUnitFlags ( 00000002 )")));
  EXPECT_TRUE(file.contains(QStringLiteral("Name ( \"Ч2\")\r\n\t\tUnitFlags ( 00000000 )\r\n\t\tDefaultAspect ( STOP )")));

  // Closing the editor window ends the editor mode; the route read again shows the defaults.
  fEditor->close();
  EXPECT_FALSE(fPult->btEdit->isChecked());
  EXPECT_EQ(editorMode, 0);
  EXPECT_TRUE(fPult->btTurnServOn->isEnabled());
  CloseConsole();
  StartSampleRoute();
  EXPECT_EQ(trackNodes[kJ3].selectedBranch, 0u);
  EXPECT_EQ(trackNodes[kJ6].selectedBranch, 0u);
  EXPECT_EQ(trackNodes[kJ8].selectedBranch, 1u);
  EXPECT_EQ(UnitOfItem(10)->controlMode, kSignalModeOpen);
  EXPECT_EQ(UnitOfItem(14)->controlMode, kSignalModeClosed);
  EXPECT_EQ(UnitOfItem(14)->aspect, 0);
  EXPECT_EQ(DataOfItem(10).name, u"Ч1");
  fPult->CloseSession();
}

TEST_F(RouteEditorsWalk, TheRoutesEditorAddsPointsRoutesAndPathsDeletesATrackAndGenerates) {
  StartSampleRoute();
  QTest::mouseClick(fPult->btEdit, Qt::LeftButton);
  QTest::mouseClick(fEditor->btEditRoutes, Qt::LeftButton);
  ASSERT_TRUE(frmRoutes->isVisible());
  EXPECT_FALSE(fEditor->isVisible());
  EXPECT_FALSE(fPult->btEdit->isEnabled()) << "the editor mode stays while routes are edited";
  EXPECT_EQ(frmRoutes->size(), QSize(576, 572));
  EXPECT_EQ(frmRoutes->cbStation->currentIndex(), -1);
  EXPECT_TRUE(frmRoutes->lbExits->selectedItems().isEmpty());

  // A station of its own: two exits on the south approach, one on the throat, a track on platform 1,
  // each away from the signals (which the pointer would pick first).
  QTest::keyClicks(frmRoutes->cbStation->lineEdit(), QStringLiteral("Westgate"));
  EXPECT_EQ(frmRoutes->lbExits->count(), 0);
  AddPoint(frmRoutes->btExitAdd, "West", At(2, 400));
  QTest::mouseClick(frmRoutes->cbCheckOpp, Qt::LeftButton);
  EXPECT_TRUE(frmRoutes->cbCheckOpp->isVisible());
  EXPECT_FALSE(frmRoutes->cbTrackPass->isVisible());
  Save("console_route_point_exit.png");
  QTest::mouseClick(frmRoutes->btPointSave, Qt::LeftButton);
  ASSERT_FALSE(frmRoutes->panEditPoint->isVisible()) << (dialogs_.texts.empty() ? "" : dialogs_.texts.back().toStdString());
  EXPECT_NE(FindRouteStationInList(routeStations, u"Westgate"), nullptr) << "the station came with its first point";
  AddPoint(frmRoutes->btExitAdd, "Mid", At(2, 480));
  QTest::mouseClick(frmRoutes->btPointSave, Qt::LeftButton);
  AddPoint(frmRoutes->btExitAdd, "East", At(7, 100));
  QTest::mouseClick(frmRoutes->btPointSave, Qt::LeftButton);
  const TrackPosition platformEnd = At(4, 200);
  AddPoint(frmRoutes->btTrackAdd, "Platform", At(4, 100), &platformEnd);
  EXPECT_FALSE(frmRoutes->cbCheckOpp->isVisible());
  QTest::mouseClick(frmRoutes->cbTrackPass, Qt::LeftButton);
  Save("console_route_point_track.png");
  Grab(frmRoutes, "routes_editor_point_panel.png");
  QTest::mouseClick(frmRoutes->btPointSave, Qt::LeftButton);
  ASSERT_FALSE(frmRoutes->panEditPoint->isVisible());
  EXPECT_EQ(Rows(frmRoutes->lbExits), (QStringList{QStringLiteral("West"), QStringLiteral("Mid"), QStringLiteral("East")}));
  EXPECT_EQ(Rows(frmRoutes->lbTracks), QStringList{QStringLiteral("Platform")});
  EXPECT_EQ(frmRoutes->cbRouteStart->count(), 4);

  // A route between two exits, and two routes to the track, each with a path.
  AddRoute(QStringLiteral("West"), QStringLiteral("East"), "основной", true);
  AddRoute(QStringLiteral("West"), QStringLiteral("Platform"), "1");
  AddRoute(QStringLiteral("Mid"), QStringLiteral("Platform"), "2");
  EXPECT_EQ(frmRoutes->lbRoutes->count(), 3);

  // The track goes with both routes and their paths; each question comes once.
  dialogs_.texts.clear();
  ClickRow(frmRoutes->lbTracks, QStringLiteral("Platform"));
  QTest::mouseClick(frmRoutes->btTrackDelete, Qt::LeftButton);
  EXPECT_EQ(dialogs_.texts, (std::vector<QString>{QStringLiteral("Удалить точку(и) маршрута?"),
                                                  QStringLiteral("Удалить маршруты, содержащие точку?")}));
  EXPECT_EQ(frmRoutes->lbTracks->count(), 0);
  EXPECT_EQ(Rows(frmRoutes->lbRoutes), QStringList{QStringLiteral("West => East")});
  EXPECT_EQ(frmRoutes->lbPaths->count(), 0);
  EXPECT_EQ(frmRoutes->cbRouteStart->count(), 3);
  Grab(frmRoutes, "routes_editor_after_delete.png");

  // Closing hands back to the route data editor, which saves.
  frmRoutes->close();
  EXPECT_TRUE(fEditor->isVisible());
  EXPECT_TRUE(fPult->btEdit->isEnabled());
  EXPECT_EQ(consoleEditState.highlightedRoutePath, nullptr);
  QTest::mouseClick(fEditor->btSaveAll, Qt::LeftButton);
  QString file = SavedFile(prefix_);
  EXPECT_TRUE(file.contains(QStringLiteral("Name ( \"West\" )\r\n\t\tPointType ( 1 )\r\n\t\tFlags ( 00000002 )\r\n"
                                           "\t\tStationName ( \"Westgate\" )")));
  EXPECT_FALSE(file.contains(QStringLiteral("\"Platform\"")));
  EXPECT_TRUE(file.contains(QStringLiteral("ID ( 9 )\r\n\t\tStationName ( \"Westgate\" )\r\n\t\tStart ( \"West\" )\r\n"
                                           "\t\tEnd ( \"East\" )")));
  EXPECT_TRUE(file.contains(QStringLiteral("RouteID ( 9 )\r\n\t\tName ( \"основной\" )\r\n\t\tPriority ( 1 )")));
  EXPECT_FALSE(file.contains(QStringLiteral("RouteID ( 10 )")));

  // The generators: tracks near an exit, routes from two exits to them, a missing path.
  QTest::mouseClick(fEditor->btEditRoutes, Qt::LeftButton);
  ASSERT_TRUE(frmRoutes->isVisible());
  EXPECT_EQ(frmRoutes->cbStation->currentText(), QStringLiteral("Westgate")) << "the station stays chosen";
  ASSERT_EQ(frmRoutes->lbExits->count(), 3);
  ClickRow(frmRoutes->lbExits, QStringLiteral("West"));
  dialogs_.texts.clear();
  dialogs_.input = [](const QString& caption) -> std::optional<QString> {
    if (caption != QStringLiteral("Радиус для поиска(м)")) return std::nullopt;
    return QStringLiteral("500");
  };
  QTest::mouseClick(frmRoutes->btPointAddTracks, Qt::LeftButton);
  ASSERT_EQ(dialogs_.texts.size(), 1u);
  const int tracks = frmRoutes->lbTracks->count();
  ASSERT_GT(tracks, 0);
  EXPECT_EQ(dialogs_.texts[0], QStringLiteral("Добавлено %1 путей").arg(tracks));

  dialogs_.texts.clear();
  const std::uint32_t routesBefore = trainRoutes.count;
  ClickRow(frmRoutes->lbExits, QStringLiteral("West"));
  ClickRow(frmRoutes->lbExits, QStringLiteral("Mid"), Qt::ControlModifier);
  for (int i = 0; i < tracks; ++i) frmRoutes->lbTracks->item(i)->setSelected(true);
  QTest::mouseClick(frmRoutes->btPointGenerate, Qt::LeftButton);
  ASSERT_EQ(dialogs_.texts.size(), 2u);
  EXPECT_EQ(dialogs_.texts[0], QStringLiteral("Добавить только маршруты, для которых найден путь?"));
  const std::uint32_t added = trainRoutes.count - routesBefore;
  EXPECT_EQ(added, 2u * static_cast<std::uint32_t>(tracks)) << "from both exits to every track";
  EXPECT_EQ(dialogs_.texts[1], QStringLiteral("Добавлено %1 маршрутов, %1 путей").arg(added));
  EXPECT_EQ(frmRoutes->lbRoutes->count(), static_cast<int>(1 + added));
  Grab(frmRoutes, "routes_editor_generated.png");

  // West => East loses its path; generating gives it one again.
  ClickRow(frmRoutes->lbRoutes, QStringLiteral("West => East"));
  ASSERT_EQ(frmRoutes->lbPaths->count(), 1);
  ClickRow(frmRoutes->lbPaths, QStringLiteral("основной"));
  QTest::mouseClick(frmRoutes->btPathDelete, Qt::LeftButton);
  EXPECT_EQ(frmRoutes->lbPaths->count(), 0);
  dialogs_.texts.clear();
  QTest::mouseClick(frmRoutes->btRouteGenerate, Qt::LeftButton);
  EXPECT_EQ(dialogs_.texts, std::vector<QString>{QStringLiteral("Сгенерировано 1 путей, исправлено 0")});
  EXPECT_EQ(Rows(frmRoutes->lbPaths), QStringList{QStringLiteral("1")});
  Save("console_generated_path.png");

  frmRoutes->close();
  QTest::mouseClick(fEditor->btSaveAll, Qt::LeftButton);
  file = SavedFile(prefix_);
  EXPECT_EQ(file.count(QStringLiteral("StationName ( \"Westgate\" )")),
            3 + tracks + static_cast<int>(added) + 1);
  fPult->CloseSession();
}

// The editor window's hide is no close: the routes editor's close handling
// runs when the editor mode ends under it and when the console closes.
TEST_F(RouteEditorsWalk, LeavingTheEditorModeWhileRoutesAreEditedClosesTheRoutesEditorFirst) {
  StartSampleRoute();
  QTest::mouseClick(fPult->btEdit, Qt::LeftButton);
  QTest::mouseClick(fEditor->btEditRoutes, Qt::LeftButton);
  ASSERT_TRUE(frmRoutes->isVisible());
  fPult->btEdit->setChecked(false);
  fPult->btEditClick();
  EXPECT_FALSE(frmRoutes->isVisible());
  EXPECT_FALSE(fEditor->isVisible()) << "the routes editor's close brings back no editor window";
  EXPECT_TRUE(fPult->btEdit->isEnabled());
  EXPECT_EQ(editorMode, 0);

  QTest::mouseClick(fPult->btEdit, Qt::LeftButton);
  QTest::mouseClick(fEditor->btEditRoutes, Qt::LeftButton);
  ASSERT_TRUE(frmRoutes->isVisible());
  QTest::keyClicks(frmRoutes->cbStation->lineEdit(), QStringLiteral("Central"));
  ClickRow(frmRoutes->lbRoutes, QStringLiteral("Сквозной"));
  EXPECT_NE(consoleEditState.highlightedRoutePath, nullptr);
  QTest::mouseClick(frmRoutes->btPathAdd, Qt::LeftButton);
  ASSERT_NE(consoleEditState.editedRoutePath, nullptr);
  dialogs_.answer = [](const QString& text) {
    return text == QStringLiteral("Сохранить изменения маршрута?") ? QMessageBox::No : QMessageBox::NoButton;
  };
  CloseConsole();
  EXPECT_FALSE(frmRoutes->isVisible());
  EXPECT_FALSE(fEditor->isVisible());
  EXPECT_EQ(consoleEditState.editedRoutePath, nullptr);
  EXPECT_EQ(editorMode, 0);
  EXPECT_TRUE(frmRoutes->editor.tracks.rows.empty()) << "nothing of the closed session stays listed";
}

}  // namespace
