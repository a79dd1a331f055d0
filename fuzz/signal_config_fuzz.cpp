// Fuzz target of the sigcfg.dat reader: the input is a route's sigcfg.dat,
// read behind the sample's global track sections and a small track database
// made of the sample route's (its first eight nodes and items, signals among
// them), with the sample's signal scripts beside it; when it loads, the
// signal units are built on it as a session does.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

std::filesystem::path RouteFolder() { return fuzzsupport::WorkFolder() / "route"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Quiet();
  // The sample's sigcfg.dat until the first input replaces it: the route must load with it.
  fuzzsupport::MakeRouteFolder({"sigscr.dat", "sigcfg.dat"});
  std::ifstream in(fuzzsupport::SampleMstsFolder() / "ROUTES" / "SampleLine" / "SampleLine.tdb", std::ios::binary);
  const std::vector<std::uint8_t> tdb{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::vector<std::uint8_t> small = fuzzsupport::ThinBlocks(tdb, 8, false);
  fuzzsupport::WriteFile(RouteFolder() / "fuzz.tdb", small.data(), small.size());
  if (!fuzzsupport::LoadRoute(u"fuzz")) fuzzsupport::Fail("the sample route with its small track database does not load");
  fuzzsupport::UnloadRoute();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::WriteFile(RouteFolder() / "sigcfg.dat", data, size);
  fuzzsupport::LoadRoute(u"fuzz");
  fuzzsupport::UnloadRoute();
  return 0;
}
