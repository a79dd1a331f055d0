// Helpers of the console tests that drive the program as its user does: a
// working folder with the console's sprites (where screenshots are kept),
// the program's forms, an answerer of its modal dialogs, mouse events on the
// map panel and where a world point lies on it.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/application.h"
#include "console/console_camera.h"
#include "console/console_form.h"
#include "console/console_panel.h"
#include "console/start_dialog.h"
#include "console/qt_console_link.h"
#include "route/msts/console_link.h"
#include "support/test_support.h"

namespace consolewalk {

namespace fs = std::filesystem;

// The program's working folder with the console's sprites; the current
// folder while the object lives.
class WorkingFolder {
 public:
  explicit WorkingFolder(const char* name) : old_(fs::current_path()), folder_(old_ / name) {
    fs::create_directories(folder_);
    for (const char* sprite : {"sig.ace", "circle.ace", "arrow.ace", "platf.ace", "finish.ace", "person.ace", "points.ace"})
      fs::copy_file(fs::path(QEL_WORKDIR) / sprite, folder_ / sprite, fs::copy_options::overwrite_existing);
    fs::current_path(folder_);
  }
  ~WorkingFolder() { fs::current_path(old_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  QString File(const char* name) const { return QString::fromStdString((folder_ / name).string()); }

 private:
  fs::path old_;
  fs::path folder_;
};

// The program's twenty forms with the console's own link, for one test.
class Program {
 public:
  Program() {
    SetConsoleLink(&link);
    created = CreateForms();
    QApplication::setQuitOnLastWindowClosed(false);
  }
  ~Program() {
    DestroyForms();
    SetConsoleLink(nullptr);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  bool created = false;
  QtConsoleLink link;
};

// Answers the program's message boxes and input dialogs while it lives,
// remembering the boxes' texts. A box is answered by `answer` (its text to a
// button), by default Yes where there is one, else OK; an input dialog takes
// `input` (none: cancelled), whose prefilled texts are kept; a file dialog
// takes the name `file` gives (none: cancelled).
class DialogAnswerer {
 public:
  DialogAnswerer() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { AnswerOpenDialog(); });
    timer_.start();
  }
  std::vector<QString> texts;
  std::function<QMessageBox::StandardButton(const QString& text)> answer;
  std::function<std::optional<QString>(const QString& caption)> input;
  std::vector<QString> inputTexts;
  std::function<std::optional<QString>(QFileDialog& dialog)> file;

 private:
  void AnswerOpenDialog() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      texts.push_back(box->text());
      QMessageBox::StandardButton wanted = answer ? answer(box->text()) : QMessageBox::NoButton;
      if (wanted == QMessageBox::NoButton) wanted = box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
      if (QAbstractButton* button = box->button(wanted)) button->click();
      else box->reject();
    } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
      const std::optional<QString> chosen = file ? file(*files) : std::nullopt;
      if (!chosen) {
        files->reject();
        return;
      }
      files->selectFile(*chosen);
      static_cast<QDialog*>(files)->accept();  // the file dialog checks the name first
    } else if (auto* dialog = qobject_cast<QInputDialog*>(modal)) {
      inputTexts.push_back(dialog->textValue());
      const std::optional<QString> value = input ? input(dialog->windowTitle()) : std::nullopt;
      if (!value) {
        dialog->reject();
        return;
      }
      dialog->setTextValue(*value);
      dialog->accept();
    }
  }
  QTimer timer_;
};

inline void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
  QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// Typed into a widget key by key, any letters (the test library's own typing
// knows ASCII only).
inline void TypeText(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(widget, &event);
    }
  }
}

// A left click on the map: the pointer moves there, then presses and lets go.
inline void ClickAt(QWidget* panel, QPoint at) {
  SendMouse(panel, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at);
  SendMouse(panel, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
  SendMouse(panel, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
}

// Where a world point lies on the panel, in its pixels (the map is drawn
// inside a 5-pixel margin).
inline QPoint PanelPoint(const QWidget* panel, const WorldPosition& point) {
  const double w = panel->width();
  const double h = panel->height();
  float vx = 0;
  float vy = 0;
  WorldToView(ConsoleViewFrame(w, h), point, vx, vy);
  constexpr double kMargin = 5;
  return QPoint(static_cast<int>(kMargin + (vx + 1) / 2 * (w - 2 * kMargin)),
                static_cast<int>(kMargin + (vy + 1) / 2 * (h - 2 * kMargin)));
}

// A server session of the sample route started from the start dialog; the
// console's panel once the console shows, else null.
inline ConsolePanel* StartSampleSession() {
  fMenu->show();
  fMenu->cbRoute->setCurrentIndex(fMenu->cbRoute->findText(QStringLiteral("Sample Line")));
  QTest::mouseClick(fMenu->btStart, Qt::LeftButton);
  if (!fPult->isVisible() || !QTest::qWaitForWindowExposed(fPult)) return nullptr;
  return fPult->Panel1;
}

// A copy of the sample installation that a test may write into, named by
// WINEPREFIX while it lives.
class SamplePrefixCopy {
 public:
  SamplePrefixCopy() {
    fs::copy(testsupport::SamplePrefix(), dir_.path() / "wineprefix",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    environment_ = std::make_unique<testsupport::PrefixEnvironment>(dir_.path() / "wineprefix");
  }
  fs::path RouteFolder() const {
    return dir_.path() / "wineprefix/drive_c/Program Files/Microsoft Games/Train Simulator/ROUTES/SampleLine";
  }

 private:
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::PrefixEnvironment> environment_;
};

}  // namespace consolewalk
