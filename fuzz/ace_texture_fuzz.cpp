// Fuzz target of the ACE texture loader's decoding (no GL is needed for it):
// the input is an ACE file, plain or compressed. A texture that decodes must
// hold the top level that the upload reads, and every level it lists.
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/ace_texture.h"
#include "fuzz/fuzz_support.h"
#include "platform/files.h"

namespace {

void CheckLevels(const AceTexture& texture) {
  const std::size_t words = texture.pixels.size();
  const std::size_t top = static_cast<std::size_t>(texture.width) * texture.height;
  if (texture.format == kAceFormatDxt1) {
    if (words != top) fuzzsupport::Fail("a DXT1 texture does not hold its top level");
    return;
  }
  std::size_t at = 0;
  bool first = true;
  while (at < words) {
    if (words - at < 3) fuzzsupport::Fail("a level header is cut short");
    const std::size_t count = texture.pixels[at];
    if (count != static_cast<std::size_t>(texture.pixels[at + 1]) * texture.pixels[at + 2])
      fuzzsupport::Fail("a level's pixel count is not its width times its height");
    if (first && count != top) fuzzsupport::Fail("the first level is not the top level");
    if (words - at - 3 < count) fuzzsupport::Fail("a level's pixels run past the texture");
    at += 3 + count;
    first = false;
  }
  if (first) fuzzsupport::Fail("a planar texture without levels");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  AceTexture texture;
  if (DecodeAce(std::span<const std::uint8_t>(data, size), texture) == AceError::kNone) CheckLevels(texture);
  return 0;
}
