// Fuzz target of the route .trk reader: the input is a .trk file. It goes
// into the route catalogue as the start dialog builds it (route id, file
// name, display name), and a session is then opened on it, which reads the
// session's values (route id, file name, "usetsection", "speedlimit",
// "temprestrictedspeed") before it fails for want of a track: the
// installation holds nothing but the .trk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/utf16.h"
#include "route/msts/msts_paths.h"
#include "route/msts/route_catalogue.h"
#include "session/route_session.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path msts = fuzzsupport::WorkFolder() / "Train Simulator";
  fuzzsupport::WriteFile(msts / "ROUTES" / "Fuzz" / "fuzz.trk", data, size);
  mstsFolder = fuzzsupport::Wide(msts);

  const std::vector<std::u16string> names = BuildRouteCatalogue(mstsFolder);
  if (names.size() != 1 || routeCatalogue == nullptr) __builtin_trap();
  FindRouteDescr(routeCatalogue->routeId);

  RouteSessionStart start;
  start.routeIndex = 0;
  start.displayName = names[0];
  if (LoadRoute(start)) __builtin_trap();  // there is no track to load
  ClearRouteCatalogue();

  const std::u16string lower = platform::ToLowerCopy(fuzzsupport::Utf16Of(data, size));
  TrkSpeedLimit(lower);
  TrkTempRestrictedSpeed(lower);
  return 0;
}
