/*
 * Runs the start dialog and the creation of the program's forms against prefix folders: the sample
 * one with three routes, and temporary ones where the train simulator or its folder is missing.
 * The prefix environment has to stand before the dialog is constructed, because construction
 * already looks for the installation and Created() tells how that went. A failure comes up as a
 * modal box that blocks the constructor, so a timer queued beforehand reads and closes it. The
 * route catalogue is global: a failed start leaves it null, and so does DestroyForms().
 */
#include "console/start_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <cstdlib>
#include <filesystem>

#include "console/application.h"
#include "console/message_box.h"
#include "route/msts/console_link.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_catalogue.h"
#include "support/test_support.h"

namespace {

TEST(StartDialog, ListsTheSampleRoutesWhenShown) {
  testsupport::PrefixEnvironment prefix(testsupport::SamplePrefix());
  TfMenu menu;
  ASSERT_TRUE(menu.Created());
  EXPECT_EQ(menu.windowTitle(), QStringLiteral("Подключение к серверу QEL"));
  menu.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  ASSERT_EQ(menu.cbRoute->count(), 3);
  EXPECT_EQ(menu.cbRoute->itemText(0), QStringLiteral("Ветка Северная"));
  EXPECT_EQ(menu.cbRoute->itemText(1), QStringLiteral("Sample Line"));
  EXPECT_EQ(menu.cbRoute->itemText(2), QStringLiteral("Yard"));  // no "name" block: the folder name
  // The user has to choose a route: none is preselected, while season and weather come up with a
  // choice already made.
  EXPECT_EQ(menu.cbRoute->currentIndex(), -1);
  EXPECT_EQ(menu.cbSeason->currentIndex(), 1);
  EXPECT_EQ(menu.cbWeather->currentIndex(), 0);
  EXPECT_EQ(menu.edPort->text(), QStringLiteral("800"));
  EXPECT_EQ(menu.edServPar->text(), QStringLiteral("127.0.0.1:800"));
  EXPECT_EQ(menu.edNick->maxLength(), 11);
  EXPECT_EQ(menu.btStart->text(), QStringLiteral("Подключиться"));
  EXPECT_FALSE(menu.edServPar->isEnabled());
  EXPECT_TRUE(mstsFolder.ends_with(u"Train Simulator\\"));

  // The catalogue entry behind an item index.
  ASSERT_NE(GetRouteDescrAt(1), nullptr);
  EXPECT_EQ(GetRouteDescrAt(1)->routeId, u"SampleLine");
  EXPECT_EQ(GetRouteDescrAt(1)->routeDir, u"SampleLine");

  // click() toggles the box, so the first click enables the connection fields and the second
  // brings back the disabled state they started in.
  menu.chConnect->click();
  EXPECT_TRUE(menu.edServPar->isEnabled());
  EXPECT_TRUE(menu.edNick->isEnabled());
  menu.chConnect->click();
  EXPECT_FALSE(menu.edNick->isEnabled());
}

TEST(StartDialog, WithoutMstsShowsTheErrorAndReportsFailure) {
  testsupport::TempDir dir;
  testsupport::PrefixEnvironment prefix(dir.path());
  QString shownText, shownCaption;
  // Fires inside the box's own event loop. Should no message box be in front by then, the strings
  // stay empty and the expectations below fail.
  QTimer::singleShot(50, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shownText = box->text();
      shownCaption = box->windowTitle();
      box->accept();
    }
  });
  TfMenu menu;
  EXPECT_FALSE(menu.Created());
  EXPECT_EQ(shownText, QStringLiteral("MSTS not installed"));
  EXPECT_EQ(shownCaption, QStringLiteral("Error"));
  EXPECT_EQ(routeCatalogue, nullptr);
}

// A registry "Path" naming a folder that is not there ends the start as a
// missing installation does, with the folder named.
TEST(StartDialog, AMissingMstsFolderIsNamedAndEndsTheStart) {
  const char* const paths[] = {
      "C:\\Program Files\\Microsoft Games\\Train Simulator",  // drive_c is there, the folder is not
      "D:\\Games\\MSTS",                                       // no link for the drive
      "/no/such/msts",                                           // a Linux path
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    testsupport::TempDir dir;
    // Makes the tree exist down to Program Files, so the first path fails at its missing last
    // folders and not for want of a drive.
    std::filesystem::create_directories(dir.path() / "drive_c" / "Program Files");
    testsupport::WriteMstsRegistryPath(dir.path(), path);
    testsupport::PrefixEnvironment prefix(dir.path());
    QString shownText, shownCaption;
    // Starts as NoIcon, so that Critical can only have come from the box.
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QTimer::singleShot(50, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shownText = box->text();
        shownCaption = box->windowTitle();
        shownIcon = box->icon();
        box->accept();
      }
    });
    TfMenu menu;
    EXPECT_FALSE(menu.Created());
    // The path is shown as the registry spells it, with drive letter and backslashes, not as a
    // translated Linux path.
    EXPECT_EQ(shownText, QStringLiteral("MSTS folder not found: ") + QString::fromUtf8(path));
    EXPECT_EQ(shownCaption, QStringLiteral("Error"));
    EXPECT_EQ(shownIcon, QMessageBox::Critical);
    EXPECT_EQ(routeCatalogue, nullptr);
    EXPECT_EQ(menu.cbRoute->count(), 0);
  }
}

TEST(ProgramShell, CreatesTheTwentyFormsByName) {
  testsupport::PrefixEnvironment prefix(testsupport::SamplePrefix());
  ASSERT_TRUE(CreateForms());
  QStringList names;
  // topLevelWidgets() includes hidden windows, so the forms are found although nothing is shown
  // here. Unnamed widgets are skipped, and an additional named window does not fail the test.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (!w->objectName().isEmpty()) names << w->objectName();
  for (const char* name : {"fMenu", "fPult", "fSigTurnOn", "fTrains", "fTrainEdit", "fSetSpeed", "fPlayers",
                           "fTrAssign", "fBan", "fSendMsg", "fBrakes", "fEditor", "fSigEdit", "fLog", "fPlSelect",
                           "Weather", "WeatherEdit", "frmEvents", "frmRoutes", "frmAssembleRoute"})
    EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
  DestroyForms();
  EXPECT_EQ(fMenu, nullptr);
  EXPECT_EQ(routeCatalogue, nullptr);
}

// Under a Russian locale the standard buttons speak Russian; the system's
// own question and caption stay as they are; under an English one they are
// Qt's English.
TEST(ProgramShell, StandardButtonsFollowTheUsersLanguage) {
  struct Case {
    QLocale locale;
    const char* yes;
    const char* no;
  };
  for (const Case& c : {Case{QLocale(QLocale::Russian, QLocale::Russia), "Да", "Нет"},
                        Case{QLocale(QLocale::English, QLocale::UnitedStates), "Yes", "No"}}) {
    SCOPED_TRACE(c.locale.name().toStdString());
    QTranslator* translator = InstallQtTranslations(c.locale);
    QString yes, no, text, caption;
    QTimer::singleShot(50, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        // Button texts can carry an '&' before their shortcut letter, as in "&Yes"; it is stripped
        // so that the comparison rests on the word alone.
        yes = box->button(QMessageBox::Yes)->text().remove(QLatin1Char('&'));
        no = box->button(QMessageBox::No)->text().remove(QLatin1Char('&'));
        text = box->text();
        caption = box->windowTitle();
        // Clicking No closes the box and also decides the result, the mb::kIdNo expected from
        // ShowMessageBox.
        box->button(QMessageBox::No)->click();
      }
    });
    EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("Выйти?"), QStringLiteral("Выход"), mb::kYesNo | mb::kIconQuestion),
              mb::kIdNo);
    EXPECT_EQ(yes, QString::fromUtf8(c.yes));
    EXPECT_EQ(no, QString::fromUtf8(c.no));
    EXPECT_EQ(text, QStringLiteral("Выйти?"));
    EXPECT_EQ(caption, QStringLiteral("Выход"));
    // The translator applies to the whole application and is this test's to delete. Left
    // installed, the Russian texts could still reach the English round and later tests.
    if (translator) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
  }
}

}  // namespace
