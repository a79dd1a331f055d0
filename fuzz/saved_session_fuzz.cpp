// Fuzz target of the saved-session reader: the input is a .savmult file,
// loaded into a server session of the sample route as the console's open
// button does. A file that loads is saved, and what was saved must load
// again with every record it holds: what the program writes it must be able
// to read without loss. A load may still settle a value as it restores it
// (a train's path length left of 0 comes back as none, its authority not
// rebuilt), so the second save may differ in such fields, but a third must
// then repeat the second byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/files.h"
#include "session/saved_sessions.h"

namespace {

std::filesystem::path File(const char* name) { return fuzzsupport::WorkFolder() / name; }

std::vector<std::uint8_t> Saved(const char* name) {
  if (!SaveSituation(platform::FromFsPath(File(name)))) fuzzsupport::Fail("a loaded session does not save");
  std::ifstream in(File(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Load(const char* name) {
  fuzzsupport::ClearSituation();
  return LoadSituation(platform::FromFsPath(File(name)));
}

// The type of each record at the file's top level, in order.
std::vector<std::uint16_t> RecordTypes(const std::vector<std::uint8_t>& file) {
  std::vector<std::uint16_t> types;
  for (std::size_t at = 8; at + 6 <= file.size();) {
    const std::uint32_t length = file[at + 2] | file[at + 3] << 8 | file[at + 4] << 16 |
                                 static_cast<std::uint32_t>(file[at + 5]) << 24;
    if (length < 6) break;
    types.push_back(static_cast<std::uint16_t>(file[at] | file[at + 1] << 8));
    at += length;
  }
  return types;
}

void CheckSaveAndReload() {
  const std::vector<std::uint8_t> first = Saved("first.savmult");
  if (!Load("first.savmult")) fuzzsupport::Fail("the session the program saved does not load");
  const std::vector<std::uint8_t> second = Saved("second.savmult");
  if (RecordTypes(second) != RecordTypes(first)) {
    std::fprintf(stderr, "saves in %s\n", fuzzsupport::WorkFolder().c_str());
    fuzzsupport::Fail("the session read back lost or gained records");
  }
  if (!Load("second.savmult")) fuzzsupport::Fail("the session the program saved twice does not load");
  if (Saved("third.savmult") != second) {
    std::fprintf(stderr, "saves in %s\n", fuzzsupport::WorkFolder().c_str());
    fuzzsupport::Fail("the session read back twice saves to other bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Quiet();
  if (!fuzzsupport::OpenSampleSession()) fuzzsupport::Fail("the sample session does not open");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::WriteFile(File("input.savmult"), data, size);
  if (Load("input.savmult")) CheckSaveAndReload();
  // What a load set up, gone: libFuzzer takes what a run keeps for a leak.
  fuzzsupport::ClearSituation();
  return 0;
}
