#include "console/state/console_view.h"

ConsoleView consoleView;

void ResetConsoleView() { consoleView = ConsoleView{}; }
