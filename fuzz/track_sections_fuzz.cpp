// Fuzz target of the tsection.dat reader: the input is read as the global
// tsection.dat, then as a route's own behind whatever the global reading
// left (a route's file read as a global one fails early, and the route's
// reader needs nothing of the global tables but their counts).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "route/msts/msts_paths.h"
#include "route/track/track_sections.h"

namespace {

std::filesystem::path GlobalFile() { return fuzzsupport::WorkFolder() / "msts" / "GLOBAL" / "tsection.dat"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Quiet();
  fuzzsupport::WriteFile(GlobalFile(), nullptr, 0);
  // One file written per input serves as both.
  const std::filesystem::path route = fuzzsupport::MakeRouteFolder({});
  std::filesystem::create_symlink(GlobalFile(), route / "tsection.dat");
  mstsFolder = fuzzsupport::Wide(GlobalFile().parent_path().parent_path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::WriteFile(GlobalFile(), data, size);
  LoadGlobalTrackSections(u"tsection.dat");
  LoadRouteTrackSections();
  FreeTrackSections();
  return 0;
}
