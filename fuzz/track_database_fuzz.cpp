// Fuzz target of the track database reader: the input is a route's .tdb,
// read behind the sample route's track sections (the global file and the
// route's own); when it loads, the signal units and station markers are
// built on it as a session does (without a sigcfg.dat, so no scripts run).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Quiet();
  fuzzsupport::MakeRouteFolder({"tsection.dat"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::WriteFile(fuzzsupport::WorkFolder() / "route" / "fuzz.tdb", data, size);
  fuzzsupport::LoadRoute(u"fuzz");
  fuzzsupport::UnloadRoute();
  return 0;
}
