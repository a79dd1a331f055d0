#include "console/console_panel.h"

#include <GL/gl.h>

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include "console/console_camera.h"
#include "console/map_renderer.h"

namespace {
ConsolePanel* activePanel = nullptr;
}  // namespace

ConsolePanel::ConsolePanel(QWidget* parent) : QOpenGLWidget(parent) {
  // The map's track layer keeps the order of its strips and points with a depth buffer.
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setDepthBufferSize(24);
  setFormat(format);
  activePanel = this;
}

ConsolePanel::~ConsolePanel() {
  if (activePanel == this) activePanel = nullptr;
  QObject::disconnect(contextGoing_);
  FreeResources();
}

void ConsolePanel::FreeResources() {
  if (!context()) return;
  makeCurrent();
  FreeConsoleResources();
  doneCurrent();
}

void ConsolePanel::initializeGL() {
  // A context made again (the panel moved to another window) gets its own textures and lists.
  QObject::disconnect(contextGoing_);
  contextGoing_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { FreeResources(); });
  glClearColor(0.8f, 0.8f, 0.8f, 1);
  missingSprite_ = LoadConsoleResources();
}

void ConsolePanel::paintGL() {
  // QOpenGLWidget resets the viewport before each paint.
  SetupConsoleViewport(width(), height(), devicePixelRatioF());
  const bool ctrl = (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) != 0;
  DrawConsoleFrame(MakeMapFrame(width(), height(), ctrl));
}

ConsolePanel* ActiveConsolePanel() { return activePanel; }

bool ActiveConsolePanelSize(int& width, int& height) {
  if (!activePanel) return false;
  width = activePanel->width();
  height = activePanel->height();
  return true;
}
