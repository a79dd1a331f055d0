/*
 * Keeps one global view; resetting assigns a freshly constructed one.
 */
#include "route/console_view.h"

ConsoleView consoleView;

void ResetConsoleView() { consoleView = ConsoleView{}; }
