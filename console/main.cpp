// The entry point: the platform's start-up is Qt's, then the program shell.
#include "console/application.h"

int main(int argc, char** argv) { return WinMain(argc, argv); }
