// A console panel for the frame tests, shown with the console's sprites, and
// the loading of a route as a console session has it.
#pragma once

#include <filesystem>
#include <memory>

#include "console/console_panel.h"

namespace testsupport {

// A panel of width x height pixels, shown and drawn once, its context made in
// the build's working folder, where the sprites are; null when no window was
// exposed. The current folder stays as it was.
std::unique_ptr<ConsolePanel> ShowConsolePanel(int width, int height);

// Loads the route that the route globals name, with its signal units and
// the console's first view; the layer buttons as the form starts them and
// nothing highlighted. Fails the test (fatally) when the route does not load.
void LoadConsoleRoute();

// artefacts/ of the current folder, made when missing: where the frame tests keep their pictures.
std::filesystem::path ArtefactFolder();

}  // namespace testsupport
