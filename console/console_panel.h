// The console's drawing panel Panel1: a GL widget that hands its work to the
// camera and the map renderer. The panel made last is the one that
// DrawConsole repaints and whose size the camera reads.
#pragma once

#include <QMetaObject>
#include <QOpenGLWidget>
#include <string>

class ConsolePanel : public QOpenGLWidget {
  Q_OBJECT

 public:
  explicit ConsolePanel(QWidget* parent = nullptr);
  ~ConsolePanel() override;

  // The first sprite file that did not load when the context was made; empty when all did.
  const std::u16string& MissingSprite() const { return missingSprite_; }

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  void FreeResources();

  std::u16string missingSprite_;
  QMetaObject::Connection contextGoing_;
};

// The active panel, or null.
ConsolePanel* ActiveConsolePanel();
// Its size in pixels; false without a panel.
bool ActiveConsolePanelSize(int& width, int& height);
