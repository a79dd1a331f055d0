// The weather windows as the dispatcher uses them on the sample route, with
// the server on and a driver playing over loopback: an area added (Cancel
// keeps nothing; a radius of 0 is refused and the dialog stays), placed on
// the console's map, edited (a refused save changes nothing), deleted, and
// the list emptied with the session; the driver receives the area, its
// position, its edit and its deletion in that order. Screenshots of both
// windows and of the map are kept in weather_windows/ of the working folder.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "console/application.h"
#include "console/console_form.h"
#include "console/console_panel.h"
#include "console/qt_wait.h"
#include "console/start_dialog.h"
#include "console/state/console_picking_state.h"
#include "console/weather_edit_dialog.h"
#include "console/weather_window.h"
#include "console_walk.h"
#include "loopback_walk.h"
#include "dispatch/weather_areas.h"
#include "net/loopback_client.h"
#include "net/player_tables.h"
#include "net/players.h"
#include "platform/utf16.h"
#include "route/track/track_nodes.h"
#include "route/track/track_sections.h"
#include "support/weather_support.h"

namespace {

using namespace consolewalk;

QStringList Rows(const QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
  return rows;
}

constexpr std::uint16_t kAreaFrame = 0x4634;
constexpr std::uint16_t kAreaMoveFrame = 0x4635;

// An area frame's body: id, deleted, and the text.
struct AreaFrame {
  std::uint32_t id = 0;
  std::uint8_t deleted = 0;
  std::u16string text;
};
AreaFrame ReadAreaFrame(const loopback::Frame& frame) {
  loopback::BodyReader body(frame.body);
  AreaFrame read;
  read.id = body.U32();
  read.deleted = body.U8();
  const std::uint32_t n = body.U32();
  if (n > 0) read.text = body.Units(n);
  EXPECT_FALSE(body.failed);
  return read;
}

bool PlayerReady() {
  PlayerListLock players;
  return activePlayers != nullptr && activePlayers->ready != 0;
}

void SelectRow(QListWidget* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// Typed into an edit from its start, as the dispatcher types over a masked field.
void TypeOver(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->setCursorPosition(0);
  if (edit->inputMask().isEmpty()) edit->clear();
  TypeText(edit, text);
}

class WeatherWindowsWalk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(program_.created); }
  void TearDown() override {
    driver_.reset();
    if (fPult->isVisible()) {
      fPult->close();
      EXPECT_EVENTUALLY(fMenu->isVisible(), 5000);
    }
    RemovePlayers(activePlayers);
    ClearPlayerTables();
    driverQueueOpen = 0;
  }

  // A driver logged in over loopback and given a train from the players
  // window; his startup data read, he plays.
  void AdmitDriver(std::uint16_t port) {
    ASSERT_NE(TrainOnTrack(u"Sample Express", 12, 300), nullptr);
    QTest::mouseClick(fPult->btPlayers, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fPlayers));
    driver_ = LogIn(port, loopback::kDriverLogin, u"Иван");
    ASSERT_EVENTUALLY(fPlayers->Model(kQueueTable)->DataRowCount() == 1, 5000);
    ASSERT_NO_FATAL_FAILURE(AssignTrainFromMenu(fPlayers->tblQueue, 0, 0));
    ASSERT_TRUE(driver_->ReadFrameOfType(0x4601, 5000, Pumping()).has_value());
    ASSERT_TRUE(driver_->SendFrame(0x4608, {}));
    ASSERT_TRUE(driver_->ReadFrameOfType(0x4608, 5000, Pumping()).has_value());
    ASSERT_EVENTUALLY(PlayerReady(), 5000);
    fPlayers->hide();
  }
  // The driver's weather frames, read in order among his other traffic
  // until there are count of them.
  bool WeatherFramesReach(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (weatherFrames_.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::optional<loopback::Frame> frame = driver_->ReadFrame(1000, Pumping());
      if (frame && (frame->type == kAreaFrame || frame->type == kAreaMoveFrame))
        weatherFrames_.push_back(std::move(*frame));
    }
    return weatherFrames_.size() >= count;
  }

  // The dialog's work while it is shown modally by the click that follows.
  void WhileEditing(std::function<void()> work) {
    QTimer::singleShot(0, [work = std::move(work)] {
      EXPECT_TRUE(WeatherEdit->isVisible());
      work();
      // A dialog the work left open is cancelled, so the walk goes on.
      if (WeatherEdit->isVisible()) WeatherEdit->reject();
    });
  }
  void Grab(QWidget* window, const char* screenshot) {
    QTest::qWait(50);
    EXPECT_TRUE(window->grab().save(work_.File(screenshot)));
  }

  testsupport::PrefixEnvironment prefix_{testsupport::SamplePrefix()};
  WorkingFolder work_{"weather_windows"};
  Program program_;
  DialogAnswerer dialogs_;
  testsupport::WeatherListScope weatherList_;
  ConsolePanel* panel_ = nullptr;
  std::unique_ptr<loopback::Client> driver_;
  std::vector<loopback::Frame> weatherFrames_;
};

TEST_F(WeatherWindowsWalk, AnAreaIsAddedPlacedEditedAndDeleted) {
  const std::uint16_t port = StartSampleSessionWithServer();
  ASSERT_NE(port, 0);
  panel_ = fPult->Panel1;
  ASSERT_NO_FATAL_FAILURE(AdmitDriver(port));
  QTest::mouseClick(fPult->btWeather, Qt::LeftButton);
  ASSERT_TRUE(Weather->isVisible());
  EXPECT_EQ(Weather->windowTitle(), QStringLiteral("Погода"));

  // Add, then Cancel: nothing stays and no id is used.
  const std::uint32_t nextId = weatherAreaIdCounter;
  WhileEditing([] { QTest::mouseClick(WeatherEdit->btCancel, Qt::LeftButton); });
  QTest::mouseClick(Weather->btAdd, Qt::LeftButton);
  EXPECT_EQ(Weather->WeatherList->count(), 0);
  EXPECT_EQ(weatherAreas, nullptr);
  EXPECT_EQ(weatherAreaIdCounter, nextId);

  // Add: saved without a radius it is refused and the dialog stays; then saved.
  WhileEditing([this] {
    EXPECT_EQ(WeatherEdit->windowTitle(), QStringLiteral("Редактирование погоды"));
    QStringList env;
    for (int i = 0; i < WeatherEdit->cbEnv->count(); ++i) env << WeatherEdit->cbEnv->itemText(i);
    EXPECT_EQ(env, (QStringList{QStringLiteral("Не менять"), QStringLiteral("rain.env"), QStringLiteral("sun.env")}));
    EXPECT_EQ(WeatherEdit->cbEnv->currentIndex(), 0);
    EXPECT_EQ(WeatherEdit->edtAreaRadius->text(), QStringLiteral("0.000")) << "a new area's radius";
    TypeOver(WeatherEdit->edtName, QStringLiteral("Гроза"));
    QTest::mouseClick(WeatherEdit->btSave, Qt::LeftButton);
    ASSERT_FALSE(dialogs_.texts.empty());
    EXPECT_EQ(dialogs_.texts.back(), QStringLiteral("Введите радиус области"));
    EXPECT_TRUE(WeatherEdit->isVisible()) << "the dialog stays open";

    TypeOver(WeatherEdit->edtAreaRadius, QStringLiteral("0.3"));
    TypeOver(WeatherEdit->edtAreaFadeRadius, QStringLiteral("0.2"));
    TypeOver(WeatherEdit->edtPrecipC, QStringLiteral("005"));
    TypeOver(WeatherEdit->edtTemperature, QStringLiteral("-12"));
    TypeOver(WeatherEdit->edtFogDist, QStringLiteral("250"));
    TypeOver(WeatherEdit->edtFogColour1, QStringLiteral("ff"));
    TypeOver(WeatherEdit->edtConditionFade, QStringLiteral("123000"));
    WeatherEdit->cpPrecip->setCurrentIndex(2);
    WeatherEdit->cbEnv->setCurrentIndex(1);
    Grab(WeatherEdit, "weather_edit_dialog.png");
    QTest::mouseClick(WeatherEdit->btSave, Qt::LeftButton);
  });
  QTest::mouseClick(Weather->btAdd, Qt::LeftButton);
  ASSERT_NE(weatherAreas, nullptr);
  MultWeatherArea& area = *weatherAreas;
  EXPECT_EQ(Rows(Weather->WeatherList), QStringList{QStringLiteral("Гроза")});
  EXPECT_EQ(area.id, nextId);
  EXPECT_EQ(area.name, platform::ToWindows1251(u"Гроза"));
  EXPECT_EQ(area.radius, 0.3f);
  EXPECT_EQ(area.fadeRadius, 0.2f);
  EXPECT_EQ(area.precipitationDensity, 0.05f) << "the typed zero stays";
  EXPECT_EQ(area.airTemperature, -12);
  EXPECT_EQ(area.fogDistance, 250);
  EXPECT_EQ(area.fogColour1, 0xFF000000u) << "the mask's blanks are zeros";
  EXPECT_EQ(area.fogColour2, 0u);
  EXPECT_EQ(area.fadeInTime, u"12:30:00");
  EXPECT_EQ(area.precipitationKind, 2);
  EXPECT_EQ(area.environment, u"rain.env");
  EXPECT_FALSE(IsWeatherAreaPlaced(area));

  // Place: the window hides while the console places the area.
  SelectRow(Weather->WeatherList, 0);
  QTest::mouseClick(Weather->btPlace, Qt::LeftButton);
  EXPECT_FALSE(Weather->isVisible());
  EXPECT_FALSE(fPult->btWeather->isEnabled());
  EXPECT_TRUE(fPult->btSave->isVisible());
  EXPECT_TRUE(fPult->btCancel->isVisible());
  // Beside the three-way points, to the east.
  WorldPosition spot = SectionLocation(trackNodes.at(7).sections.at(0));
  spot.x -= 150;
  const QPoint at = PanelPoint(panel_, spot);
  ASSERT_TRUE(panel_->rect().contains(at));
  ClickAt(panel_, at);
  QTest::qWait(150);
  EXPECT_TRUE(panel_->grabFramebuffer().save(work_.File("console_weather_area.png")));
  QTest::mouseClick(fPult->btSave, Qt::LeftButton);
  ASSERT_TRUE(IsWeatherAreaPlaced(area));
  WorldPosition placed;
  placed.tileX = area.tileX;
  placed.tileZ = area.tileZ;
  placed.x = area.x;
  placed.z = area.z;
  const double metresPerPixel = 128 * consoleView.scale / panel_->width();
  EXPECT_LT(std::sqrt(PlaneDistanceSq(placed, spot)), 2 * metresPerPixel);
  // The driver receives the area whole, then where it is.
  ASSERT_TRUE(WeatherFramesReach(2));
  const std::uint32_t id = area.id;
  const AreaFrame sent = ReadAreaFrame(weatherFrames_[0]);
  EXPECT_EQ(weatherFrames_[0].type, kAreaFrame);
  EXPECT_EQ(sent.id, id);
  EXPECT_EQ(sent.deleted, 0);
  EXPECT_NE(sent.text.find(u"arearadius ( 0.3 "), std::u16string::npos);
  EXPECT_NE(sent.text.find(u"changeweathertype ( 2 "), std::u16string::npos);
  {
    ASSERT_EQ(weatherFrames_[1].type, kAreaMoveFrame);
    loopback::BodyReader body(weatherFrames_[1].body);
    EXPECT_EQ(body.U32(), id);
    EXPECT_EQ(static_cast<std::int16_t>(body.U16()), area.tileX);
    EXPECT_EQ(static_cast<std::int16_t>(body.U16()), area.tileZ);
    EXPECT_EQ(body.F32(), area.x);
    EXPECT_EQ(body.F32(), area.z);
    EXPECT_EQ(body.Remaining(), 0u);
  }
  EXPECT_TRUE(Weather->isVisible()) << "back when the placement ends";
  EXPECT_TRUE(fPult->btWeather->isEnabled());
  EXPECT_FALSE(fPult->btSave->isVisible());

  // Edit: a refused save changes nothing, even what was changed before the radius.
  WhileEditing([this] {
    EXPECT_EQ(WeatherEdit->edtAreaRadius->text(), QStringLiteral("0.300"));
    EXPECT_EQ(WeatherEdit->edtPrecipC->displayText(), QStringLiteral("0.05"));
    EXPECT_EQ(WeatherEdit->edtFogColour1->displayText(), QStringLiteral("FF000000"));
    TypeOver(WeatherEdit->edtName, QStringLiteral("Ливень"));
    WeatherEdit->cbType->setCurrentIndex(0);
    WeatherEdit->cpPrecip->setCurrentIndex(1);
    TypeOver(WeatherEdit->edtAreaRadius, QStringLiteral("0"));
    QTest::mouseClick(WeatherEdit->btSave, Qt::LeftButton);
    EXPECT_EQ(dialogs_.texts.back(), QStringLiteral("Введите радиус области"));
    QTest::mouseClick(WeatherEdit->btCancel, Qt::LeftButton);
  });
  SelectRow(Weather->WeatherList, 0);
  QTest::mouseClick(Weather->btEdit, Qt::LeftButton);
  EXPECT_EQ(area.name, platform::ToWindows1251(u"Гроза"));
  EXPECT_EQ(area.precipitationKind, 2);
  EXPECT_EQ(area.radius, 0.3f);

  WhileEditing([] {
    TypeOver(WeatherEdit->edtName, QStringLiteral("Ливень"));
    QTest::mouseClick(WeatherEdit->btSave, Qt::LeftButton);
  });
  SelectRow(Weather->WeatherList, 0);
  QTest::mouseClick(Weather->btEdit, Qt::LeftButton);
  EXPECT_EQ(Rows(Weather->WeatherList), QStringList{QStringLiteral("Ливень")});
  EXPECT_EQ(area.fogColour1, 0xFF000000u) << "saving without a change keeps the colour";
  EXPECT_EQ(area.precipitationDensity, 0.05f);
  Grab(Weather, "weather_window.png");
  // The refused edit sent nothing; the saved one sends the area again, the
  // same text (the name is not sent).
  ASSERT_TRUE(WeatherFramesReach(3));
  EXPECT_EQ(weatherFrames_[2].type, kAreaFrame);
  const AreaFrame edited = ReadAreaFrame(weatherFrames_[2]);
  EXPECT_EQ(edited.id, id);
  EXPECT_EQ(edited.deleted, 0);
  EXPECT_EQ(edited.text, sent.text);

  // Delete, answered Yes.
  SelectRow(Weather->WeatherList, 0);
  QTest::mouseClick(Weather->btrDelete, Qt::LeftButton);
  EXPECT_EQ(dialogs_.texts.back(), QStringLiteral("Удалить погодную область?"));
  EXPECT_EQ(Weather->WeatherList->count(), 0);
  EXPECT_EQ(weatherAreas, nullptr);
  ASSERT_TRUE(WeatherFramesReach(4));
  EXPECT_EQ(weatherFrames_[3].type, kAreaFrame);
  EXPECT_EQ(loopback::Framed(weatherFrames_[3].type, weatherFrames_[3].body),
            loopback::Framed(kAreaFrame, loopback::BodyWriter().U32(id).U8(1).U32(0).bytes));
  EXPECT_EQ(loopback::Framed(weatherFrames_[3].type, weatherFrames_[3].body).size(), 15u);

  // A global area is sent at once and goes with the session.
  WhileEditing([] {
    WeatherEdit->cbType->setCurrentIndex(1);
    QTest::mouseClick(WeatherEdit->btSave, Qt::LeftButton);
  });
  QTest::mouseClick(Weather->btAdd, Qt::LeftButton);
  ASSERT_NE(weatherAreas, nullptr);
  EXPECT_EQ(weatherAreas->startMode, kWeatherStartOnTime);
  EXPECT_EQ(Weather->WeatherList->count(), 1);
  ASSERT_TRUE(WeatherFramesReach(5));
  EXPECT_EQ(weatherFrames_[4].type, kAreaFrame);
  const AreaFrame global = ReadAreaFrame(weatherFrames_[4]);
  EXPECT_EQ(global.id, weatherAreas->id);
  EXPECT_NE(global.text.find(u"startmode ( ontime "), std::u16string::npos);
  // Nothing more over two ticks of the server.
  for (const loopback::Frame& frame : driver_->ReadFramesFor(1200, Pumping()))
    EXPECT_TRUE(frame.type != kAreaFrame && frame.type != kAreaMoveFrame) << frame.type;
  EXPECT_EQ(loopback::FrameTypes(weatherFrames_),
            (std::vector<std::uint16_t>{kAreaFrame, kAreaMoveFrame, kAreaFrame, kAreaFrame, kAreaFrame}));
  driver_->Close();
  fPult->close();
  EXPECT_EVENTUALLY(fMenu->isVisible(), 3000);
  EXPECT_EQ(weatherAreas, nullptr);
  EXPECT_EQ(Weather->WeatherList->count(), 0);
  EXPECT_FALSE(Weather->isVisible());
}

}  // namespace
