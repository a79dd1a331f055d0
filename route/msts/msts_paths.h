// The path buffers of the installation and of the open route, each a
// Windows-style path with a trailing backslash (resolved case-insensitively
// when a file is opened).
#pragma once

#include <string>

extern std::u16string mstsFolder;   // the MSTS folder
extern std::u16string routeFolder;  // mstsFolder + "ROUTES\" + route folder + "\"
extern std::u16string pathBuffer;   // the .trk path, later the route's tsection name
extern std::u16string scratchPath;  // work path of the route loader
