/*
 * Defines the four shared path strings, which start out empty.
 */
#include "route/msts/msts_paths.h"

std::u16string mstsFolder;
std::u16string routeFolder;
std::u16string pathBuffer;
std::u16string scratchPath;
