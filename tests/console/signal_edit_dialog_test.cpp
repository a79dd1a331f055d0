// The signal edit dialog opened for a signal unit's entry: what it shows,
// what OK stores and Cancel leaves; and the head information box.
#include "console/signal_edit_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

#include "console/application.h"
#include "console/signal_commands.h"
#include "route/msts/route_data_modified.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "support/fake_console.h"

namespace {

// The values double as row numbers in the dialog's aspect box: CLEAR_1 stands at index 6 there, so
// the tests compare currentIndex() with these constants directly.
constexpr std::uint32_t kStop = 0, kStopAndProceed = 1, kApproach1 = 3, kClear1 = 6;

// Runs `act` on the modal widget of type W once it is shown; closes it with
// Cancel afterwards should `act` leave it open, so that a fault cannot hang.
// Stops looking when it goes out of scope.
template <typename W>
class WhenModal {
 public:
  // The calls under test block in the dialog's own event loop, so nothing after them runs until it
  // closes. The watcher must therefore exist before the call: its timer fires inside that loop,
  // every 10 ms, and works the dialog from there.
  explicit WhenModal(std::function<void(W*)> act) : act_(std::move(act)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The cast yields null while no modal widget is up or one of another class is in front, so
      // watchers for different classes can wait side by side.
      auto* widget = qobject_cast<W*>(QApplication::activeModalWidget());
      if (!widget) return;
      // Stopped before `act_` runs, since `act_` may itself enter an event loop, as a refused save
      // does; a live timer could then find the widget again and run `act_` twice.
      timer_.stop();
      seen = true;
      act_(widget);
      if (widget->isVisible()) widget->reject();
    });
    timer_.start();
  }

  // Tests assert this after the call: if no dialog came up, the expectations inside `act` never
  // ran and would otherwise go unnoticed.
  bool seen = false;

 private:
  std::function<void(W*)> act_;
  QTimer timer_;
};

// Sets up one signal unit with one head of a four-aspect type, linked by raw pointers between the
// global arrays and the fixture. The arrays must not grow after SetUp, or the addresses held by
// the head and the entry would dangle.
class SignalEditDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    SignalType& type = signalTypes.emplace_back();
    type.name = u"home";
    type.fnType = 1;
    // Each row holds an aspect, its draw state and its speed limit: a unit put at kClear1 gives
    // its head draw state 3 and limit 25, which the save test checks.
    type.aspects = {{kStop, 0, -1}, {kStopAndProceed, 1, -1}, {kApproach1, 2, -1}, {kClear1, 3, 25}};
    type.aspectCount = static_cast<std::uint32_t>(type.aspects.size());
    // A name's position is its draw state number, so state 3 is "green" and the head information
    // box prints "3(green)".
    for (const char16_t* name : {u"red", u"white", u"yellow", u"green"}) type.drawStates.emplace_back().name = name;
    type.drawStateCount = static_cast<std::uint32_t>(type.drawStates.size());
    signalTypeCount = 1;

    signalUnits.assign(1, SignalUnit{});
    signalData.assign(1, SignalData{});
    signalUnitCount = 1;
    head_.kind = kItemSignal;
    head_.signalType = &signalTypes[0];
    head_.signalUnit = &signalUnits[0];
    head_.speedLimit = -1;
    signalUnits[0].mainFunctionType = 1;
    signalUnits[0].heads[0] = &head_;
    signalUnits[0].headCount = 1;
    signalData[0].unit = &signalUnits[0];
    routeDataModified = 0;

    fSigEdit = new TfSigEdit;
  }

  void TearDown() override {
    delete fSigEdit;
    fSigEdit = nullptr;
    signalUnits.clear();
    signalData.clear();
    signalUnitCount = 0;
    signalTypes.clear();
    signalTypeCount = 0;
    routeDataModified = 0;
  }

  SignalUnit& unit() { return signalUnits[0]; }
  SignalData& entry() { return signalData[0]; }

  testsupport::FakeConsole console_;
  SignalItem head_;
};

TEST_F(SignalEditDialog, IsBuiltAsTheFormDescribesIt) {
  EXPECT_EQ(fSigEdit->objectName(), QStringLiteral("fSigEdit"));
  EXPECT_EQ(fSigEdit->windowTitle(), QStringLiteral("Редактирование сигнала"));
  EXPECT_EQ(fSigEdit->edtSigName->maxLength(), 4);
  EXPECT_TRUE(fSigEdit->rbOff->isChecked());
  EXPECT_EQ(fSigEdit->rbOn->text(), QStringLiteral("Включён"));
  EXPECT_EQ(fSigEdit->rbAuto->text(), QStringLiteral("Автоблокировка"));
  QStringList aspects;
  for (int i = 0; i < fSigEdit->cbAspect->count(); ++i) aspects << fSigEdit->cbAspect->itemText(i);
  EXPECT_EQ(aspects, (QStringList{"STOP", "STOP_AND_PROCEED", "RESTRICTING", "APPROACH_1", "APPROACH_2",
                                  "APPROACH_3", "CLEAR_1", "CLEAR_2"}));
  EXPECT_TRUE(fSigEdit->btSave->isDefault());
  EXPECT_EQ(fSigEdit->btSave->text(), QStringLiteral("Сохранить"));
  EXPECT_EQ(fSigEdit->btCancel->text(), QStringLiteral("Отмена"));
}

TEST_F(SignalEditDialog, OpensWithTheEntryAndSavesWhatWasEdited) {
  entry().flags = kSignalDataEntrance | kSignalDataDefaultOpen;
  entry().defaultAspect = kApproach1;
  entry().name = u"Ч1";
  unit().aspect = kClear1;
  unit().controlMode = kSignalModeOpen;

  QString name;
  bool entrance = false, open = false;
  // currentIndex() gives -1 for no selection, so -2 can only mean that the dialog was never read.
  int aspect = -2;
  WhenModal<TfSigEdit> modal([&](TfSigEdit* dialog) {
    name = dialog->edtSigName->text();
    entrance = dialog->chSigEntr->isChecked();
    open = dialog->rbOn->isChecked();
    aspect = dialog->cbAspect->currentIndex();
    // setText replaces the whole name, then the typed keys append up to the limit of four: "Н"
    // takes 1, 2 and 3 while 4 and 5 are dropped, hence "Н123" below.
    dialog->edtSigName->setText(QStringLiteral("Н"));
    QTest::keyClicks(dialog->edtSigName, QStringLiteral("12345"));  // four characters at most
    // A click toggles: the box came up ticked from the entrance flag, so this unticks it. With Off
    // chosen as well, both flag bits go and the entry ends at 0.
    dialog->chSigEntr->click();
    dialog->rbOff->click();
    dialog->cbAspect->setCurrentIndex(static_cast<int>(kClear1));
    dialog->btSave->click();
  });
  EditSignalUnitProperties(&unit());
  ASSERT_TRUE(modal.seen);
  EXPECT_EQ(name, QStringLiteral("Ч1"));
  EXPECT_TRUE(entrance);
  EXPECT_TRUE(open);
  EXPECT_EQ(aspect, static_cast<int>(kApproach1)) << "an open unit offers its default aspect";

  EXPECT_EQ(entry().name, u"Н123");
  EXPECT_EQ(entry().flags, 0u);
  EXPECT_EQ(entry().defaultAspect, kClear1);
  EXPECT_EQ(routeDataModified, 1);
  EXPECT_EQ(console_.modifiedChanges, std::vector<bool>{true});
  // Closed by default: the unit is closed at once and shows its default aspect.
  EXPECT_EQ(unit().controlMode, kSignalModeClosed);
  EXPECT_EQ(unit().aspect, kClear1);
  EXPECT_EQ(unit().manual, 0);
  EXPECT_EQ(head_.drawState, 3.0f);
  EXPECT_FLOAT_EQ(head_.speedLimit, 25.0f);
}

// The default aspect (0) and the shown one (1) differ, so the index read tells which of them the
// dialog offers. Saving without touching the aspect box then writes 1 over the default 0.
TEST_F(SignalEditDialog, AClosedUnitOffersWhatItShowsAndEnterSaves) {
  entry().flags = 0;
  entry().defaultAspect = kStop;
  unit().aspect = kStopAndProceed;
  int aspect = -2;
  WhenModal<TfSigEdit> modal([&](TfSigEdit* dialog) {
    aspect = dialog->cbAspect->currentIndex();
    EXPECT_TRUE(dialog->rbOff->isChecked());
    EXPECT_TRUE(dialog->edtSigName->text().isEmpty());
    dialog->rbAuto->click();
    QTest::keyClick(dialog, Qt::Key_Return);  // the default button
  });
  EditSignalUnitProperties(&unit());
  ASSERT_TRUE(modal.seen);
  EXPECT_EQ(aspect, static_cast<int>(kStopAndProceed));
  EXPECT_EQ(entry().flags, kSignalDataDefaultAutomatic);
  EXPECT_EQ(entry().defaultAspect, kStopAndProceed);
  EXPECT_TRUE(entry().name.empty());
  EXPECT_EQ(unit().controlMode, kSignalModeAutomatic);
  EXPECT_EQ(routeDataModified, 1);
}

// The route data file cannot hold a double quote in a name: the dialog
// refuses one with a message and stays open until the name is mended.
TEST_F(SignalEditDialog, ANameWithADoubleQuoteIsRefusedAndTheDialogStays) {
  entry().name = u"Н1";
  QString refusal;
  QWidget* refusalOwner = nullptr;
  bool stayed = false;
  // Waits beside the dialog's watcher and matches only once the refused save puts a message box in
  // front; unless it is closed, the click on btSave does not return.
  WhenModal<QMessageBox> box([&](QMessageBox* message) {
    refusal = message->text();
    refusalOwner = message->parentWidget();
    message->accept();
  });
  WhenModal<TfSigEdit> modal([&](TfSigEdit* dialog) {
    dialog->edtSigName->setText(QStringLiteral("A\"B"));
    dialog->btSave->click();  // the refusal's box runs and is closed inside the click
    stayed = dialog->isVisible();
    dialog->edtSigName->setText(QStringLiteral("AB"));
    QTest::keyClick(dialog, Qt::Key_Return);
  });
  EditSignalUnitProperties(&unit());
  ASSERT_TRUE(modal.seen);
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(refusal, QStringLiteral("Название не может содержать кавычки (\")"));
  EXPECT_EQ(refusalOwner, fSigEdit);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(entry().name, u"AB");
  EXPECT_EQ(routeDataModified, 1);
}

// Each value edited differs from the stored one, and the unit shows an aspect other than its
// default, so both a stray store and a stray change to the unit would show up.
TEST_F(SignalEditDialog, CancelChangesNothing) {
  entry().flags = kSignalDataDefaultAutomatic;
  entry().defaultAspect = kApproach1;
  entry().name = u"М7";
  unit().controlMode = kSignalModeAutomatic;
  unit().aspect = kClear1;
  WhenModal<TfSigEdit> modal([&](TfSigEdit* dialog) {
    EXPECT_TRUE(dialog->rbAuto->isChecked());
    dialog->edtSigName->setText(QStringLiteral("X"));
    dialog->rbOn->click();
    dialog->cbAspect->setCurrentIndex(0);
    dialog->btCancel->click();
  });
  EditSignalUnitProperties(&unit());
  ASSERT_TRUE(modal.seen);
  EXPECT_EQ(entry().name, u"М7");
  EXPECT_EQ(entry().flags, kSignalDataDefaultAutomatic);
  EXPECT_EQ(entry().defaultAspect, kApproach1);
  EXPECT_EQ(unit().controlMode, kSignalModeAutomatic);
  EXPECT_EQ(unit().aspect, kClear1);
  EXPECT_EQ(routeDataModified, 0);
  EXPECT_TRUE(console_.modifiedChanges.empty());
}

TEST_F(SignalEditDialog, NothingOpensWithoutAUnitOrItsEntry) {
  // Watching for QDialog matches message boxes too, so an error box would also count as something
  // opening.
  WhenModal<QDialog> modal([](QDialog* dialog) { dialog->reject(); });
  EditSignalUnitProperties(nullptr);
  SignalUnit stray;  // not in the unit array: it has no entry
  EditSignalUnitProperties(&stray);
  // Runs the event loop for five timer periods, so that a dialog shown without blocking the call
  // would be noticed as well.
  QTest::qWait(50);
  EXPECT_FALSE(modal.seen);
}

TEST_F(SignalEditDialog, TheHeadInfoBoxIsOwnedByTheWindowAndHasOnlyOk) {
  head_.aspectState = kClear1;
  head_.drawState = 3;
  // The head's limit is in metres per second and the box shows km/h: 25 * 3.6 = 90, the "Limit 90"
  // expected below.
  head_.speedLimit = 25;
  QWidget owner;
  QString text, caption;
  QWidget* parent = nullptr;
  QMessageBox::StandardButtons buttons;
  WhenModal<QMessageBox> modal([&](QMessageBox* box) {
    text = box->text();
    caption = box->windowTitle();
    parent = box->parentWidget();
    buttons = box->standardButtons();
    box->accept();
  });
  ShowSignalHeadInfo(&owner, &unit());
  ASSERT_TRUE(modal.seen);
  EXPECT_EQ(caption, QStringLiteral("Signal head info"));
  EXPECT_EQ(text, QStringLiteral("Сигнал состоит из 1 сигнальных голов типов:\r\nhome, тип NORMAL,Asp CLEAR_1, DS "
                                 "3(green), Limit 90\r\n"));
  EXPECT_EQ(parent, &owner);
  EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

}  // namespace
