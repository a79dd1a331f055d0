// The console's save, open and auto save buttons in a server session of the
// sample route: the dialogs start in "SAVES" beside the program and offer a
// save's name, the chosen file is written and read back, opening is refused
// while the server runs, and the auto save asks for its interval.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTest>
#include <filesystem>

#include "console/console_form.h"
#include "console_walk.h"
#include "dispatch/session_state.h"
#include "dispatch/weather_areas.h"
#include "platform/utf16.h"
#include "session/auto_save.h"
#include "support/test_support.h"
#include "support/weather_support.h"

namespace {

using namespace consolewalk;
namespace fs = std::filesystem;

// Clicks the console's real buttons and judges the outcome by widget state, global session
// variables and files on disk. A click that opens a dialog is answered by the callback in
// dialogs_.file or dialogs_.input, so a test installs the callback before the click and swaps it
// to play another answer. The texts shown and the input texts offered pile up in dialogs_ for
// later comparison. Each test starts its own session, and TearDown puts the globals back.
class SavedSessionButtons : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(program_.created); }
  // These globals outlive the fixture object, so a value left here would reach the next test in
  // the same process. The session check covers a test that stopped before one was open.
  void TearDown() override {
    serverOn = 0;
    autoSaveOn = 0;
    autoSaveInterval = 0;
    if (fPult->SessionOpen()) fPult->CloseSession();
  }

  // Members are built in this order and destroyed in reverse: the prefix is in place before
  // program_ is created and stays until program_ is gone.
  testsupport::PrefixEnvironment prefix_{testsupport::SamplePrefix()};
  WorkingFolder work_{"saved_session_dialogs"};
  Program program_;
  DialogAnswerer dialogs_;
  testsupport::WeatherListScope weatherList_;
  testsupport::TempDir saves_;
};

TEST_F(SavedSessionButtons, SaveAndOpenThroughTheirDialogs) {
  ASSERT_NE(StartSampleSession(), nullptr);
  auto* area = new MultWeatherArea;
  WeatherAreaInit(*area);
  area->id = 3;
  area->name = "rain";
  AddWeatherArea(area);

  const QString file = QString::fromStdString((saves_.path() / "mine.savmult").string());
  const QString savesFolder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("SAVES"));
  QString offered, startFolder;
  QStringList filters;
  // Serves both the save and the open click below. It captures locals by reference while dialogs_
  // outlives them, so it must not be called after the test body ends.
  dialogs_.file = [&](QFileDialog& dialog) -> std::optional<QString> {
    offered = dialog.selectedFiles().value(0);
    startFolder = dialog.directory().absolutePath();
    filters = dialog.nameFilters();
    return file;
  };
  const QString before = QDir::currentPath();
  QTest::mouseClick(fPult->btSaveAll, Qt::LeftButton);
  EXPECT_EQ(QDir::currentPath(), before);
  EXPECT_EQ(startFolder, savesFolder);
  EXPECT_TRUE(fs::is_directory(savesFolder.toStdString())) << "made when missing";
  EXPECT_TRUE(QFileInfo(offered).fileName().startsWith(QStringLiteral("sampleline 2")));
  EXPECT_TRUE(offered.endsWith(QStringLiteral(".savmult")));
  EXPECT_EQ(filters, QStringList{QStringLiteral("Multiplayer saves (*.savmult)")});
  ASSERT_TRUE(fs::exists(file.toStdString()));
  EXPECT_TRUE(dialogs_.texts.empty());

  // With the list emptied first, the area with id 3 found after opening can only have come from
  // the file.
  ClearWeatherAreas();
  QTest::mouseClick(fPult->btOpenAll, Qt::LeftButton);
  EXPECT_EQ(startFolder, savesFolder);
  ASSERT_NE(weatherAreas, nullptr);
  EXPECT_EQ(weatherAreas->id, 3u);
  EXPECT_TRUE(dialogs_.texts.empty());

  // Cancelled, nothing happens; a file that is no save says so.
  dialogs_.file = [](QFileDialog&) { return std::optional<QString>(); };
  QTest::mouseClick(fPult->btOpenAll, Qt::LeftButton);
  EXPECT_TRUE(dialogs_.texts.empty());
  testsupport::WriteText(saves_.path() / "other.savmult", "not a save");
  dialogs_.file = [&](QFileDialog&) {
    return std::optional<QString>(QString::fromStdString((saves_.path() / "other.savmult").string()));
  };
  QTest::mouseClick(fPult->btOpenAll, Qt::LeftButton);
  EXPECT_EQ(dialogs_.texts, std::vector<QString>{QStringLiteral("Failed to open file")});
  // Cleared so that the single text counted below is the refusal's.
  dialogs_.texts.clear();

  // While the server runs, only the message.
  serverOn = 1;
  bool asked = false;
  dialogs_.file = [&](QFileDialog&) {
    asked = true;
    return std::optional<QString>();
  };
  QTest::mouseClick(fPult->btOpenAll, Qt::LeftButton);
  // The refusal comes before the file dialog is shown, not after a file was chosen.
  EXPECT_FALSE(asked);
  ASSERT_EQ(dialogs_.texts.size(), 1u);
  EXPECT_EQ(dialogs_.texts[0], QStringLiteral("Can't load situation while server is running"));
}

TEST_F(SavedSessionButtons, TheAutoSaveButtonAsksForItsInterval) {
  ASSERT_NE(StartSampleSession(), nullptr);
  dialogs_.input = [](const QString& caption) -> std::optional<QString> {
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
    // this lambda returns a value.
    EXPECT_EQ(caption, QStringLiteral("Автосохранение"));
    return QStringLiteral("120");
  };
  QTest::mouseClick(fPult->btAutoSave, Qt::LeftButton);
  EXPECT_TRUE(fPult->btAutoSave->isChecked());
  EXPECT_EQ(autoSaveOn, 1);
  // The typed 120 is stored multiplied by 1000.
  EXPECT_EQ(autoSaveInterval, 120000u);
  // Switching off asks nothing: four clicks in this test leave three entries in inputTexts.
  QTest::mouseClick(fPult->btAutoSave, Qt::LeftButton);
  EXPECT_FALSE(fPult->btAutoSave->isChecked());
  EXPECT_EQ(autoSaveOn, 0);
  // The next press offers the interval set; a refused answer leaves it off.
  dialogs_.input = [](const QString&) { return std::optional<QString>(QStringLiteral("0")); };
  QTest::mouseClick(fPult->btAutoSave, Qt::LeftButton);
  EXPECT_FALSE(fPult->btAutoSave->isChecked());
  EXPECT_EQ(autoSaveOn, 0);
  dialogs_.input = [](const QString&) { return std::optional<QString>(); };
  QTest::mouseClick(fPult->btAutoSave, Qt::LeftButton);
  EXPECT_FALSE(fPult->btAutoSave->isChecked());
  // The first click offers 500. The third and fourth both offer 120, that is 120000 / 1000, so
  // neither switching off nor the refused 0 changed the stored interval.
  EXPECT_EQ(dialogs_.inputTexts,
            (std::vector<QString>{QStringLiteral("500"), QStringLiteral("120"), QStringLiteral("120")}));
}

}  // namespace
