// Fuzz target of the route data file reader: the input is a route's .qeldb,
// read against the loaded sample route (its track, junctions and signal
// units). A file that reads to its end is saved, and what was saved must
// read back to its end and save to the same bytes again: what the program
// writes it must be able to read without loss.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/files.h"
#include "route/data/route_data.h"
#include "route/data/route_data_file.h"
#include "route/data/route_points.h"
#include "route/msts/route_data_modified.h"
#include "route/signals/signal_units.h"

namespace {

std::filesystem::path DataFile() { return fuzzsupport::WorkFolder() / "route" / "sampleline.qeldb"; }

std::vector<std::uint8_t> SavedBytes() {
  SaveQelDb();
  return platform::ReadFileBytes(platform::FromFsPath(DataFile())).value_or(std::vector<std::uint8_t>{});
}

// The route data and what it set on the world, gone again.
void EmptyRouteData() {
  routePointSnapshot = {};
  ClearRouteData();
  ClearJunctionDefaults();
  BuildSignalUnits();
  routeDataModified = 0;
}

bool Load() {
  const bool read = LoadQelDb();
  TakeRoutePointSnapshot();
  return read;
}

void CheckSaveAndReload() {
  const std::vector<std::uint8_t> saved = SavedBytes();
  EmptyRouteData();
  if (!Load()) fuzzsupport::Fail("the route data file the program saved does not read to its end");
  if (SavedBytes() != saved) {
    // Both saves stay for a look: the folder outlives a failed run.
    fuzzsupport::WriteFile(fuzzsupport::WorkFolder() / "first-save.qeldb", saved.data(), saved.size());
    std::fprintf(stderr, "saves in %s\n", fuzzsupport::WorkFolder().c_str());
    fuzzsupport::Fail("the route data file read back saves to other bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Quiet();
  if (!fuzzsupport::LoadSampleRoute()) fuzzsupport::Fail("the sample route does not load");
  fuzzsupport::MakeRouteFolder({});
  EmptyRouteData();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::WriteFile(DataFile(), data, size);
  if (Load()) CheckSaveAndReload();
  // The world as the next input finds it; libFuzzer takes what a run keeps for a leak.
  EmptyRouteData();
  return 0;
}
