/*
 * Checks the ACE texture decoder against files built byte by byte in memory, then the real sprites
 * and sounds of the working folder. Small writers lay out a header, a channel table and pixel rows
 * or blocks, and the decoded 32-bit pixels are compared with the formulas that produced them.
 * Damaged, shortened and compressed variants are made by altering such a file, so each test
 * depends on the writers' exact offsets. The loader tests go through real files and a fake console
 * that keeps the message boxes. The asset tests at the end need QEL_WORKDIR to hold the sprites
 * and WAV files, and sample chosen pixels rather than whole pictures.
 */
#include "console/ace_texture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/console_sprites.h"
#include "support/fake_console.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the lowest byte first whatever the host's byte order: 0x0000000E becomes 0E 00 00 00. The
// 16-bit writer below keeps the same order.
void PutU32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void PutU16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
std::uint32_t GetU32(const Bytes& bytes, std::size_t offset) {
  // The top byte is widened to unsigned before its shift, because a byte of 0x80 or more moved up
  // 24 places would not fit a signed int. The caller must have checked that offset + 3 lies inside
  // the buffer.
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Packs a pixel the way the decoder returns it, red in the lowest byte and alpha in the highest,
// so >> 24 gives the alpha. The arguments are not masked: a value above 255 would spill into the
// next component.
std::uint32_t Rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

// One channel table entry without its filler words. Types 3, 4 and 5 are the colour planes, 2 is
// the one-bit mask and 6 the alpha plane; the order in the table is also the order of the planes
// in a row.
struct Channel {
  std::uint32_t bits, type;
};

// The 168-byte header and the channel table, field by field.
Bytes AceHead(std::uint32_t flags, std::uint32_t width, std::uint32_t height, const std::vector<Channel>& channels,
              const char* signature = "SIMISA@@@@@@@@@@") {
  Bytes out(signature, signature + 16);
  // Six 32-bit fields follow the signature, and other tests patch them by offset: flags at 20,
  // width at 24, height at 28 and the channel count at 36. Inserting a field here would shift
  // those patches onto the wrong values.
  PutU32(out, 1);
  PutU32(out, flags);
  PutU32(out, width);
  PutU32(out, height);
  PutU32(out, 0x0E);
  PutU32(out, static_cast<std::uint32_t>(channels.size()));
  out.resize(kAceHeaderSize, 0xCD);  // not interpreted
  for (const Channel& channel : channels) {
    // An entry takes 16 bytes, with the bits at +0 and the type at +8. The two filler words differ
    // from any valid bits or type, so a reader that took the wrong word would show up.
    PutU32(out, channel.bits);
    PutU32(out, 0xAAAAAAAA);
    PutU32(out, channel.type);
    PutU32(out, 0xBBBBBBBB);
  }
  return out;
}

const std::vector<Channel> kRgb = {{8, 3}, {8, 4}, {8, 5}};
const std::vector<Channel> kRgbMask = {{8, 3}, {8, 4}, {8, 5}, {1, 2}};
const std::vector<Channel> kRgbAlpha4 = {{8, 3}, {8, 4}, {8, 5}, {8, 6}};
const std::vector<Channel> kRgbMaskAlpha = {{8, 3}, {8, 4}, {8, 5}, {1, 2}, {8, 6}};

// One planar row: each channel's plane of w pixels (8-bit planes take the
// byte, 1-bit planes the top bit of the byte, most significant bit first).
using PlaneValue = std::function<std::uint8_t(std::size_t channel, std::uint32_t x)>;
// Appends the planes one after another, not pixel by pixel: a row of width 16 in kRgb is 16 red,
// 16 green and 16 blue bytes, 48 in all. A channel whose width is not 8 is written as a one-bit
// plane.
void AppendRow(Bytes& out, const std::vector<Channel>& channels, std::uint32_t width, const PlaneValue& value) {
  for (std::size_t c = 0; c < channels.size(); ++c) {
    if (channels[c].bits == 8) {
      for (std::uint32_t x = 0; x < width; ++x) out.push_back(value(c, x));
    } else {
      // One-bit planes are padded to whole bytes: 24 pixels take 3 bytes, and a single pixel still
      // takes one. The buffer starts at zero, so only set pixels need writing.
      Bytes bits((width + 7) / 8, 0);
      for (std::uint32_t x = 0; x < width; ++x)
        if (value(c, x) & 0x80) bits[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      out.insert(out.end(), bits.begin(), bits.end());
    }
  }
}

// A plain one-level planar file; rows of value(channel, x, y).
Bytes PlanarFile(std::uint32_t width, std::uint32_t height, const std::vector<Channel>& channels,
                 const std::function<std::uint8_t(std::size_t, std::uint32_t, std::uint32_t)>& value) {
  Bytes out = AceHead(kAceFlagsPlanar, width, height, channels);
  // The table holds one 32-bit entry per row. Its filler is no usable offset, so the test passes
  // only if rows are read in sequence.
  out.insert(out.end(), 4 * static_cast<std::size_t>(height), 0xEE);  // row offsets, skipped
  for (std::uint32_t y = 0; y < height; ++y)
    AppendRow(out, channels, width, [&](std::size_t c, std::uint32_t x) { return value(c, x, y); });
  return out;
}

// The compressed form: "SIMISA@F", the inflated size, "@@@@", then a zlib
// stream of everything after the plain signature.
Bytes Compress(const Bytes& plain) {
  // compressBound gives the largest size the stream can need, and compress2 then replaces it with
  // the real length; the resize below drops the unused tail. The 16 signature bytes stay out of
  // the stream, so the input must be at least that long.
  uLongf size = compressBound(static_cast<uLong>(plain.size() - 16));
  Bytes stream(size);
  EXPECT_EQ(compress2(stream.data(), &size, plain.data() + 16, static_cast<uLong>(plain.size() - 16), 9), Z_OK);
  stream.resize(size);
  const char* head = "SIMISA@F";
  Bytes out(head, head + 8);
  // The size field leaves out the signature too. A plain file of 2424 bytes therefore announces
  // 2408. With the four filler characters the head is again 16 bytes, and the zlib stream starts
  // at offset 16.
  PutU32(out, static_cast<std::uint32_t>(plain.size() - 16));
  for (int i = 0; i < 4; ++i) out.push_back('@');
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// A decoding error is recorded but does not stop the test, and the texture is returned either way.
// Callers therefore assert the pixel count before they index into it.
AceTexture Decoded(const Bytes& file) {
  AceTexture texture;
  const AceError error = DecodeAce(file, texture);
  EXPECT_EQ(error, AceError::kNone) << AceErrorText(error);
  return texture;
}

// Red changes only with x and green only with y, and their offsets 1 and 2 differ, so swapped axes
// or swapped planes give wrong colours. Up to 64 pixels a side nothing wraps: 4 * 63 + 2 = 254.
std::uint8_t Red(std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(4 * x + 1); }
std::uint8_t Green(std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(4 * y + 2); }
std::uint8_t Blue(std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(x ^ y); }

// Channels after the third are zero here. Tests that need a mask or an alpha plane wrap this
// function and supply their own values for those channels.
std::uint8_t TestPlanes(std::size_t c, std::uint32_t x, std::uint32_t y) {
  switch (c) {
    case 0:
      return Red(x, y);
    case 1:
      return Green(x, y);
    case 2:
      return Blue(x, y);
    default:
      return 0;
  }
}

TEST(AceTexture, PlainThreeChannelImageIsOpaqueWithOneLevelHeader) {
  const AceTexture texture = Decoded(PlanarFile(64, 64, kRgb, TestPlanes));
  EXPECT_EQ(texture.format, kAceFormatPlanar);
  EXPECT_EQ(texture.width, 64u);
  EXPECT_EQ(texture.height, 64u);
  ASSERT_EQ(texture.pixels.size(), 3u + 4096u);
  // A planar level starts with three words, its pixel count, width and height, and its pixels
  // follow. That is why the sizes below count 3 extra words and TopLevel points 3 words in.
  EXPECT_EQ(texture.pixels[0], 4096u);
  EXPECT_EQ(texture.pixels[1], 64u);
  EXPECT_EQ(texture.pixels[2], 64u);
  EXPECT_EQ(texture.TopLevel(), texture.pixels.data() + 3);
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 64; ++x)
      ASSERT_EQ(texture.TopLevel()[y * 64 + x], Rgba(Red(x, y), Green(x, y), Blue(x, y), 255)) << x << "," << y;
}

// Where the alpha comes from: a mask only as the fourth of exactly four
// channels, an alpha plane only when there are more than four.
TEST(AceTexture, AlphaSourceFollowsTheChannelTable) {
  constexpr std::uint32_t kWidth = 24;  // three mask bytes
  // Stays within a byte over the 24 columns: the last is 10 * 23 + 5 = 235. No value equals 0 or
  // 255, so this alpha cannot be mistaken for a mask's result or for the opaque default.
  auto alphaOf = [](std::uint32_t x) { return static_cast<std::uint8_t>(10 * x + 5); };
  auto maskOf = [](std::uint32_t x) { return (0xB5A3C1u >> (23 - x)) & 1; };  // bits of bytes B5 A3 C1
  // The fourth channel is filled with mask values even where the table calls it an alpha plane.
  // With kRgbAlpha4 it holds 0x80 and 0x00, so the expected 255 everywhere shows that the plane
  // was not used.
  auto planes = [&](std::size_t c, std::uint32_t x, std::uint32_t y) -> std::uint8_t {
    if (c < 3) return TestPlanes(c, x, y);
    if (c == 3) return maskOf(x) ? 0x80 : 0x00;
    return alphaOf(x);
  };
  struct Case {
    const char* name;
    std::vector<Channel> channels;
    std::function<std::uint32_t(std::uint32_t)> alpha;
  };
  // Each case names the alpha expected at column x. The same plane values go into all the files,
  // so only the channel table can cause a difference.
  const std::vector<Case> cases = {
      {"mask fourth of four", kRgbMask, [&](std::uint32_t x) { return maskOf(x) ? 255u : 0u; }},
      {"alpha plane beside a mask", kRgbMaskAlpha, [&](std::uint32_t x) { return std::uint32_t{alphaOf(x)}; }},
      {"alpha fourth of four is not read", kRgbAlpha4, [](std::uint32_t) { return 255u; }},
      {"three channels", kRgb, [](std::uint32_t) { return 255u; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AceTexture texture = Decoded(PlanarFile(kWidth, 2, c.channels, planes));
    ASSERT_EQ(texture.pixels.size(), 3u + 2 * kWidth);
    for (std::uint32_t y = 0; y < 2; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x)
        ASSERT_EQ(texture.TopLevel()[y * kWidth + x], Rgba(Red(x, y), Green(x, y), Blue(x, y), c.alpha(x))) << x;
  }
  // The mask's bit order, most significant first: byte 0xB5 = 1011 0101.
  const AceTexture masked = Decoded(PlanarFile(kWidth, 1, kRgbMask, planes));
  // Read from the top bit down, 0xB5 sets pixels 0, 2, 3, 5 and 7. Reading from the lowest bit
  // would give 1010 1101 and differ already at pixel 3.
  const std::uint32_t expected[8] = {255, 0, 255, 255, 0, 255, 0, 255};
  for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(masked.TopLevel()[x] >> 24, expected[x]) << x;
}

TEST(AceTexture, MipChainReadsEveryLevelDownToWidthOne) {
  const std::vector<Channel>& channels = kRgbMaskAlpha;
  Bytes file = AceHead(kAceFlagsMipChain, 16, 16, channels);
  // The levels have 16 + 8 + 4 + 2 + 1 = 31 rows, and 31 entries of 4 bytes are 124 bytes, which
  // is 8 * 16 - 4.
  file.insert(file.end(), 8 * 16 - 4, 0xEE);    // offsets of every level's rows, skipped
  // Starts at 50, the 48 colour bytes plus 2 mask bytes, and halves to 25, 12, 6 and 3. The real
  // alpha plane starts at 50, 25, 13, 7 and 4, so from width 4 down the halved offset falls on the
  // mask byte before it.
  std::uint32_t alphaOffset = 16 * 3 + 16 / 8;  // halved with each level, as the reader does
  std::vector<std::uint32_t> alphaOffsets;
  // The size is unsigned and halves from 1 to 0, which ends the loop after the level of width 1.
  for (std::uint32_t size = 16, level = 0; size >= 1; size /= 2, ++level) {
    alphaOffsets.push_back(alphaOffset);
    for (std::uint32_t y = 0; y < size; ++y) {
      Bytes row;
      AppendRow(row, channels, size, [&](std::size_t c, std::uint32_t x) -> std::uint8_t {
        // The colours encode channel, level and column, so a pixel taken from the wrong level or
        // plane is recognisable. The largest is 200 + 40 for the last level, or 215 at the top
        // level's right edge, so nothing wraps.
        if (c < 3) return static_cast<std::uint8_t>(100 * c + 10 * level + x);
        return c == 3 ? 0x80 : static_cast<std::uint8_t>(200 + level);
      });
      file.insert(file.end(), row.begin(), row.end());
    }
    alphaOffset /= 2;
  }
  const AceTexture texture = Decoded(file);
  EXPECT_EQ(texture.format, kAceFormatMipChain);
  // Five levels of three header words each, followed by 256, 64, 16, 4 and 1 pixels: 356 words in
  // one array.
  ASSERT_EQ(texture.pixels.size(), 5u * 3 + 256 + 64 + 16 + 4 + 1);
  std::size_t at = 0;
  for (std::uint32_t size = 16, level = 0; size >= 1; size /= 2, ++level) {
    SCOPED_TRACE(size);
    EXPECT_EQ(texture.pixels[at], size * size);
    EXPECT_EQ(texture.pixels[at + 1], size);
    EXPECT_EQ(texture.pixels[at + 2], size);
    const std::uint32_t first = texture.pixels[at + 3];
    EXPECT_EQ(first & 0xFFFFFF, Rgba(10 * level, 100 + 10 * level, 200 + 10 * level, 0));
    // The levels are stored back to back, so the next header begins right after this level's
    // pixels: at 0, 259, 326, 345 and 352.
    at += 3 + size * size;
  }
  // The alpha of the top level comes from its alpha plane.
  EXPECT_EQ(texture.pixels[3] >> 24, 200u);
  // Level 1 (width 1): the halved offset 3 lands on the mask byte, not the alpha plane.
  EXPECT_EQ(alphaOffsets.back(), 3u);
  // 0x80 is the mask's byte, while the alpha plane holds 204 at this level. The test pins this
  // result, so a reader that worked out the true plane offset for each level would fail here.
  EXPECT_EQ(texture.pixels.back() >> 24, 0x80u);
}

TEST(AceTexture, MipChainCutShortKeepsTheTopLevelAndLeavesTheRestTransparent) {
  Bytes file = AceHead(kAceFlagsMipChain, 16, 16, kRgb);
  file.insert(file.end(), 8 * 16 - 4, 0);
  for (std::uint32_t y = 0; y < 16; ++y)
    AppendRow(file, kRgb, 16, [&](std::size_t c, std::uint32_t x) { return TestPlanes(c, x, y); });
  // A row of the 8-pixel level is 24 bytes in kRgb, so these 72 bytes end exactly on a row
  // boundary.
  file.insert(file.end(), 8 * 3 * 3, 0x77);  // three of level 8's rows
  const AceTexture texture = Decoded(file);
  EXPECT_EQ(texture.format, kAceFormatMipChain);
  ASSERT_EQ(texture.pixels.size(), 5u * 3 + 341);
  EXPECT_EQ(texture.TopLevel()[255], Rgba(Red(15, 15), Green(15, 15), Blue(15, 15), 255));
  // Skips the first level's three header words and 256 pixels, then the second level's own three
  // words. Pixel 23 is the last one with data and pixel 24 the first without; the level headers
  // are present even where the pixels are missing.
  const std::uint32_t* level8 = texture.pixels.data() + 3 + 256 + 3;
  EXPECT_EQ(texture.pixels[3 + 256 + 1], 8u);
  EXPECT_EQ(level8[3 * 8 - 1], Rgba(0x77, 0x77, 0x77, 255));
  EXPECT_EQ(level8[3 * 8], 0u);
  EXPECT_EQ(texture.pixels.back(), 0u);
}

TEST(AceTexture, CompressedFileDecodesAsItsPlainForm) {
  auto planes = [](std::size_t c, std::uint32_t x, std::uint32_t y) -> std::uint8_t {
    // The alpha plane gets its own pattern, so the comparison covers all five planes. The largest
    // value is 31 * 7 = 217, which fits a byte.
    return c == 4 ? static_cast<std::uint8_t>(x * 7) : TestPlanes(c, x, y);
  };
  const Bytes plain = PlanarFile(32, 16, kRgbMaskAlpha, planes);
  const Bytes compressed = Compress(plain);
  ASSERT_LT(compressed.size(), plain.size());
  const AceTexture fromPlain = Decoded(plain);
  const AceTexture fromCompressed = Decoded(compressed);
  EXPECT_EQ(fromCompressed.pixels, fromPlain.pixels);
  EXPECT_EQ(fromCompressed.format, kAceFormatPlanar);

  Bytes inflated;
  ASSERT_TRUE(InflateSimisFile(compressed, inflated));
  // Comparing the raw bytes as well as the pixels shows that the skipped filler survives too,
  // which the decoded image alone could not tell.
  EXPECT_EQ(inflated, plain);  // the plain signature, then the stream's bytes
}

TEST(AceTexture, DamagedCompressedFilesFail) {
  const Bytes compressed = Compress(PlanarFile(32, 16, kRgb, TestPlanes));
  Bytes garbled = compressed;
  // These eight bytes start with the two-byte zlib header, so the stream is refused at its
  // beginning and not merely at the checksum.
  for (std::size_t i = 16; i < 24; ++i) garbled[i] ^= 0x5A;
  AceTexture texture;
  EXPECT_EQ(DecodeAce(garbled, texture), AceError::kInflate);
  EXPECT_TRUE(texture.pixels.empty());
  // No stream at all inflates to the bare signature: a header cut short.
  Bytes noStream(compressed.begin(), compressed.begin() + 16);
  Bytes inflated;
  ASSERT_TRUE(InflateSimisFile(noStream, inflated));
  const char* bare = "SIMISA@@@@@@@@@@";
  EXPECT_EQ(inflated, Bytes(bare, bare + 16));
  EXPECT_EQ(DecodeAce(noStream, texture), AceError::kBadHeader);
}

// A file cut short reads what it has; the missing pixels are transparent black.
TEST(AceTexture, ShortFilesReadAsZeros) {
  const Bytes plain = PlanarFile(16, 4, kRgb, TestPlanes);
  // 168 header bytes, 48 of channel table and 16 of row offsets put the first row at 232. The cut
  // below ends at 288: one full row of 48 bytes and 8 bytes more.
  const std::size_t rowsStart = kAceHeaderSize + 16 * 3 + 4 * 4;
  // Half of row 1's red plane is there; the rest of the image is not.
  const Bytes cut(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(rowsStart + 48 + 8));
  // Shows the difference between a row that has begun and one that has not. Row 1 has some data,
  // so its missing colours are zero but its alpha is 255; rows 2 and 3 have none and stay zero
  // throughout, alpha included.
  auto checkCut = [&](const AceTexture& texture) {
    EXPECT_EQ(texture.format, kAceFormatPlanar);
    ASSERT_EQ(texture.pixels.size(), 3u + 64);
    EXPECT_EQ(texture.pixels[0], 64u);
    const std::uint32_t* p = texture.TopLevel();
    for (std::uint32_t x = 0; x < 16; ++x) ASSERT_EQ(p[x], Rgba(Red(x, 0), Green(x, 0), Blue(x, 0), 255)) << x;
    for (std::uint32_t x = 0; x < 8; ++x) ASSERT_EQ(p[16 + x], Rgba(Red(x, 1), 0, 0, 255)) << x;
    for (std::uint32_t x = 8; x < 16; ++x) ASSERT_EQ(p[16 + x], Rgba(0, 0, 0, 255)) << x;
    for (std::uint32_t i = 32; i < 64; ++i) ASSERT_EQ(p[i], 0u) << i;
  };
  {
    SCOPED_TRACE("plain");
    checkCut(Decoded(cut));
  }
  {
    // A compressed stream cut short keeps what it inflated.
    SCOPED_TRACE("compressed");
    const Bytes whole = Compress(plain);
    // Dropping six bytes removes the four-byte checksum that ends a zlib stream and two bytes of
    // data before it. The output may be short, so below it is only required to be a prefix of the
    // plain file.
    const Bytes compressedCut(whole.begin(), whole.end() - 6);
    const AceTexture texture = Decoded(compressedCut);
    ASSERT_EQ(texture.pixels.size(), 3u + 64);
    EXPECT_EQ(texture.TopLevel()[0], Rgba(Red(0, 0), Green(0, 0), Blue(0, 0), 255));
    Bytes inflated;
    ASSERT_TRUE(InflateSimisFile(compressedCut, inflated));
    ASSERT_LE(inflated.size(), plain.size());
    EXPECT_TRUE(std::equal(inflated.begin(), inflated.end(), plain.begin()));
  }
  {
    // Rows beyond the file entirely: every pixel transparent black.
    SCOPED_TRACE("no rows");
    // Ends at 228, inside the row offset table, with its last entry missing. Even so the level
    // header and all 64 pixel slots are expected.
    const Bytes headOnly(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(rowsStart - 4));
    const AceTexture texture = Decoded(headOnly);
    ASSERT_EQ(texture.pixels.size(), 3u + 64);
    EXPECT_EQ(texture.pixels[1], 16u);
    for (std::uint32_t i = 0; i < 64; ++i) ASSERT_EQ(texture.TopLevel()[i], 0u) << i;
  }
}

TEST(AceTexture, AnImageOfWidthZeroHasLevelsWithoutPixels) {
  // Bytes behind the row offsets: the rows are read, each of them empty.
  Bytes file = PlanarFile(0, 4, kRgb, TestPlanes);
  file.insert(file.end(), 8, 0x5A);
  const AceTexture texture = Decoded(file);
  // The whole result is one level header: no pixels, width 0, height 4. The mip chain below gives
  // the same three words, as a width of zero yields no further levels.
  EXPECT_EQ(texture.pixels, (std::vector<std::uint32_t>{0, 0, 4}));

  Bytes chain = AceHead(kAceFlagsMipChain, 0, 4, kRgb);
  chain.insert(chain.end(), 40, 0x5A);
  EXPECT_EQ(Decoded(chain).pixels, (std::vector<std::uint32_t>{0, 0, 4}));
}

TEST(AceTexture, Rgb565LeavesTheLowBitsZero) {
  EXPECT_EQ(Rgb565ToRgba(0xFFFF), Rgba(248, 252, 248, 0));
  EXPECT_EQ(Rgb565ToRgba(0xF800), Rgba(248, 0, 0, 0));
  EXPECT_EQ(Rgb565ToRgba(0x07E0), Rgba(0, 252, 0, 0));
  EXPECT_EQ(Rgb565ToRgba(0x001F), Rgba(0, 0, 248, 0));
  // 0x0821 has the lowest bit of each field set, so it gives the smallest steps: 8 for the
  // five-bit red and blue, 4 for the six-bit green. The alpha stays 0 here and is left to the
  // caller.
  EXPECT_EQ(Rgb565ToRgba(0x0821), Rgba(8, 4, 8, 0));
}

// A DXT1 file of w x h with the given 8-byte blocks, top level only.
Bytes Dxt1File(std::uint32_t width, std::uint32_t height, const Bytes& blocks, std::uint32_t flags = kAceFlagsDxt1) {
  Bytes out = AceHead(flags, width, height, kRgbMask);
  std::uint32_t levels = 0;
  // The offset table has an entry per halving of the width down to 1: a width of 16 needs five,
  // for 16, 8, 4, 2 and 1. One size field follows, then the blocks, since the top level is all
  // that is written.
  for (std::uint32_t w = width; w >= 1; w /= 2) ++levels;
  for (std::uint32_t i = 0; i < levels; ++i) PutU32(out, 0xEEEEEEEE);  // level offsets, skipped
  PutU32(out, static_cast<std::uint32_t>(blocks.size()));              // the level's size field
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

// A block is 8 bytes and covers 4 x 4 pixels. The codes take two bits a pixel, starting from the
// lowest bits, with one byte per row. Which colour comes first matters, because their order
// selects the palette.
void PutBlock(Bytes& out, std::uint16_t colour0, std::uint16_t colour1, std::uint32_t codes) {
  PutU16(out, colour0);
  PutU16(out, colour1);
  PutU32(out, codes);
}

TEST(AceTexture, Dxt1BlocksDecodeWithTheirTwoPalettes) {
  // 16 x 8: two rows of four blocks.
  Bytes blocks;
  // Block 0: colour0 > colour1, codes 0..3 across row 0, 3..0 across row 1.
  const std::uint32_t codes0 = 0b00011011'11100100'00011011'11100100;
  // The lowest byte of the codes is 0xE4, or 11 10 01 00, and read from its low end it gives codes
  // 0, 1, 2, 3 for row 0. The next byte, 0x1B, gives them in reverse for row 1.
  PutBlock(blocks, 0xF800, 0x001F, codes0);
  PutBlock(blocks, 0x07E0, 0x07E0, 0xFFFFFFFF);                     // equal colours: code 3 transparent black
  PutBlock(blocks, 0x001F, 0xF800, 0xAAAAAAAA);                     // colour0 < colour1: code 2 is the half mix
  PutBlock(blocks, 0xFFFF, 0x0000, 0x55555555);                     // all code 1
  for (int i = 0; i < 4; ++i) PutBlock(blocks, 0x8410, 0x8410, 0);  // second block row
  const AceTexture texture = Decoded(Dxt1File(16, 8, blocks));
  EXPECT_EQ(texture.format, kAceFormatDxt1);
  // Unlike the planar formats, the result has no level header: 128 pixels and nothing else, so
  // TopLevel is the start of the array.
  ASSERT_EQ(texture.pixels.size(), 16u * 8);
  EXPECT_EQ(texture.TopLevel(), texture.pixels.data());
  const std::uint32_t* p = texture.pixels.data();
  const std::uint32_t red = Rgba(248, 0, 0, 255);
  const std::uint32_t blue = Rgba(0, 0, 248, 255);
  // 248 * 0.66 = 163.68 and 248 * 0.33 = 81.84, each truncated.
  const std::uint32_t twoThirdsRed = Rgba(163, 0, 81, 255);
  const std::uint32_t twoThirdsBlue = Rgba(81, 0, 163, 255);
  const std::uint32_t row0[4] = {red, blue, twoThirdsRed, twoThirdsBlue};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(p[c], row0[c]) << c;
    EXPECT_EQ(p[16 + c], row0[3 - c]) << c;
    EXPECT_EQ(p[32 + c], row0[c]) << c;
  }
  // Pixels 4 to 7 of the first four rows belong to block 1; its first and last pixel are checked.
  // Transparent black is the whole word 0, not black with an alpha of 255 as at p[12].
  EXPECT_EQ(p[4], 0u);
  EXPECT_EQ(p[16 * 3 + 7], 0u);
  // The half mix of 248 and 0 is 124 in both red and blue. Pixel 8 of row 0 and pixel 11 of row 2
  // both lie in block 2.
  EXPECT_EQ(p[8], Rgba(124, 0, 124, 255));
  EXPECT_EQ(p[16 * 2 + 11], Rgba(124, 0, 124, 255));
  EXPECT_EQ(p[12], Rgba(0, 0, 0, 255));
  // 0x8410 has red 16, green 32 and blue 16, which scale to 128 each. Row 4 is the first of the
  // second block row, so this also checks the step from one block row to the next.
  EXPECT_EQ(p[16 * 4], Rgba(128, 128, 128, 255));
  EXPECT_EQ(p[16 * 8 - 1], Rgba(128, 128, 128, 255));
}

TEST(AceTexture, Dxt1WidthsAndDataLengthsAreChecked) {
  Bytes blocks;
  for (int i = 0; i < 8; ++i) PutBlock(blocks, 0xFFFF, 0xFFFF, 0);
  AceTexture texture;
  EXPECT_EQ(DecodeAce(Dxt1File(16, 8, blocks, kAceFlagsDxt1Mips), texture), AceError::kNone);
  for (std::uint32_t width : {8u, 100u}) {
    EXPECT_EQ(DecodeAce(Dxt1File(width, 8, blocks), texture), AceError::kDxt1Width) << width;
  }
  // Refused silently even above the largest side the reader takes.
  EXPECT_EQ(DecodeAce(Dxt1File(8192, 8, blocks), texture), AceError::kDxt1Width);
  // The width is tested before the size limits, so this value too gives the width error and not
  // kBadHeader.
  EXPECT_EQ(DecodeAce(Dxt1File(0x80000000u, 8, blocks), texture), AceError::kDxt1Width);
  // Data cut short: the whole blocks there are decoded, the rest stays transparent black.
  Bytes fewer(blocks.begin(), blocks.end() - 1);
  ASSERT_EQ(DecodeAce(Dxt1File(16, 8, fewer), texture), AceError::kNone);
  ASSERT_EQ(texture.pixels.size(), 16u * 8);
  // At four blocks to a row, block 6 is the third of the second row and covers columns 8 to 11
  // from row 4 down. 63 bytes hold seven whole blocks, and the incomplete eighth is not decoded at
  // all.
  EXPECT_EQ(texture.pixels[16 * 4 + 8], Rgba(248, 252, 248, 255));  // block 6
  EXPECT_EQ(texture.pixels[16 * 4 + 12], 0u);                       // block 7, one byte short
  ASSERT_EQ(DecodeAce(Dxt1File(16, 4096, blocks), texture), AceError::kNone);
  ASSERT_EQ(texture.pixels.size(), 16u * 4096);
  // The eight blocks fill two block rows, that is pixel rows 0 to 7. The remaining rows of the
  // 4096 keep their initial zeros.
  EXPECT_EQ(texture.pixels[16 * 8 - 1], Rgba(248, 252, 248, 255));
  EXPECT_EQ(texture.pixels[16 * 8], 0u);
  EXPECT_EQ(texture.pixels.back(), 0u);
  // 16 * 0x40000000 is 2 to the 34th, which wraps to 0 in 32 bits. The height must be refused
  // before such a product is used as a size.
  EXPECT_EQ(DecodeAce(Dxt1File(16, 0x40000000, blocks), texture), AceError::kBadHeader);
  // A height that is not a whole number of blocks keeps its rows only.
  EXPECT_EQ(DecodeAce(Dxt1File(16, 6, Bytes(blocks.begin(), blocks.begin() + 48)), texture), AceError::kNone);
  // Six rows need two block rows, and the 48 bytes hold only six of their eight blocks. The output
  // still has 96 pixels: rows 4 and 5 are kept from the second block row and its last two rows are
  // dropped.
  EXPECT_EQ(texture.pixels.size(), 16u * 6);
}

TEST(AceTexture, DamagedHeadersFailClearly) {
  const Bytes good = PlanarFile(16, 4, kRgb, TestPlanes);
  // Overwrites one 32-bit field of a good file, lowest byte first, leaving the rest valid so that
  // only that field can be the cause of the error.
  auto with = [&](std::size_t offset, std::uint32_t value) {
    Bytes file = good;
    for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return file;
  };
  auto head = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
  struct Case {
    const char* name;
    Bytes file;
    AceError error;
  };
  const std::vector<Case> cases = {
      {"empty", {}, AceError::kBadSignature},
      {"five bytes", head(5), AceError::kBadSignature},
      {"other signature",
       [&] {
         Bytes f = good;
         f[3] = 'X';
         return f;
       }(),
       AceError::kBadSignature},
      {"signature only", head(16), AceError::kBadHeader},
      {"header cut", head(100), AceError::kBadHeader},
      {"channel table cut", head(kAceHeaderSize + 40), AceError::kBadHeader},
      {"channel count beyond the file", with(36, 0xFFFFFFFF), AceError::kBadHeader},
      {"height above 4096", with(28, 0x7FFFFFFF), AceError::kBadHeader},
      {"width above 4096", with(24, 4097), AceError::kBadHeader},
      {"more than 16 channels", with(36, 17), AceError::kBadHeader},
      {"colour planes too narrow", with(kAceHeaderSize + 16, 1), AceError::kBadHeader},
      {"channel bits overflow", with(kAceHeaderSize, 0xFFFFFFFF), AceError::kBadHeader},
      {"channel wider than 32 bits", with(kAceHeaderSize + 16 * 2, 33), AceError::kBadHeader},
  };
  // An error must also leave no pixels behind, so a caller cannot draw half an image from a file
  // that was refused.
  for (const Case& c : cases) {
    AceTexture texture;
    EXPECT_EQ(DecodeAce(c.file, texture), c.error) << c.name;
    EXPECT_TRUE(texture.pixels.empty()) << c.name;
  }
  // The widest image with no rows has nothing to read: 13 empty levels.
  Bytes empty = AceHead(kAceFlagsMipChain, 4096, 0, kRgb);
  AceTexture texture;
  EXPECT_EQ(DecodeAce(empty, texture), AceError::kNone);
  // Halving 4096 down to 1 gives 13 widths, and each level is three header words with no pixels:
  // 39 words. A height of zero is therefore valid, and needs no row offsets either.
  EXPECT_EQ(texture.pixels.size(), 3u * 13);
  // A compressed file may not inflate beyond what its header implies.
  Bytes bomb = good;
  // The 8388608 added zeros compress to very little, but inflate far past the 408 bytes that the
  // header, the table, the offsets and the rows account for.
  bomb.resize(bomb.size() + (8u << 20), 0);
  EXPECT_EQ(DecodeAce(Compress(bomb), texture), AceError::kInflate);
  // In a plain file a width above 4096 is a bad header. In the compressed form the same fault is
  // reported as an inflate error, because the allowed size is taken from the header while
  // inflating.
  Bytes oversized = with(24, 8192);
  EXPECT_EQ(DecodeAce(Compress(oversized), texture), AceError::kInflate);
}

TEST(AceTexture, LoadTextureShowsTheSystemsMessages) {
  testsupport::TempDir dir;
  const Bytes good = PlanarFile(16, 4, kRgb, TestPlanes);
  Bytes badSignature = good;
  badSignature[0] = 'X';
  Bytes cut(good.begin(), good.begin() + 100);
  Bytes damaged = Compress(good);
  for (std::size_t i = 16; i < 24; ++i) damaged[i] ^= 0x5A;
  // 64 bytes are the blocks of a 16 x 8 image. The file says 100 wide, and the width is what gets
  // it refused.
  Bytes blocks(16 * 8 / 2, 0);
  testsupport::WriteBytes(dir.path() / "Good.ace", good);
  testsupport::WriteBytes(dir.path() / "bad.ace", badSignature);
  testsupport::WriteBytes(dir.path() / "cut.ace", cut);
  testsupport::WriteBytes(dir.path() / "damaged.ace", damaged);
  testsupport::WriteBytes(dir.path() / "narrow.ace", Dxt1File(100, 8, blocks));
  const std::u16string folder = testsupport::U16(dir.path().string()) + u"/";

  // Must exist before the first load, because the test depends on which loads leave a box behind
  // and in what order.
  testsupport::FakeConsole console;
  // Names are matched without regard to case, as in a tree copied from Windows.
  const std::optional<AceTexture> loaded = LoadTexture(folder + u"GOOD.ACE");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->width, 16u);
  EXPECT_FALSE(LoadTexture(folder + u"missing.ace").has_value());
  EXPECT_FALSE(LoadTexture(folder).has_value());  // a folder
  EXPECT_FALSE(LoadTexture(folder + u"narrow.ace").has_value());
  // A missing file, a folder and an unsupported DXT1 width all return nothing without a message.
  // Checking here, before the damaged files, keeps their boxes at indexes 0 to 2.
  EXPECT_TRUE(console.boxes.empty());

  EXPECT_FALSE(LoadTexture(folder + u"bad.ace").has_value());
  EXPECT_FALSE(LoadTexture(folder + u"cut.ace").has_value());
  EXPECT_FALSE(LoadTexture(folder + u"damaged.ace").has_value());
  ASSERT_EQ(console.boxes.size(), 3u);
  // A bad signature and a cut header share one general message that does not name the file; its
  // trailing space is part of the expected text.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(console.boxes[i].text, u"Ошибка при загрузке ");
    EXPECT_EQ(console.boxes[i].caption, u"Error");
    EXPECT_EQ(console.boxes[i].flags, mb::kIconInformation);
  }
  // For a failed inflate the roles are swapped: the file's path is the text and the message is the
  // caption.
  EXPECT_EQ(console.boxes[2].text, folder + u"damaged.ace");
  EXPECT_EQ(console.boxes[2].caption, u"Ошибка при расжатии");
  EXPECT_EQ(console.boxes[2].flags, mb::kIconInformation);
}

// ---- The working folder's sprites, as the generator draws them ----

std::u16string WorkFile(const char16_t* name) { return testsupport::U16(QEL_WORKDIR) + u"/" + name; }

// A loaded sprite with pixel access by column and row of its top level. Coordinates are not
// checked, so callers derive them from the texture's own width and height.
struct Image {
  AceTexture texture;
  std::uint32_t At(std::uint32_t x, std::uint32_t y) const { return texture.TopLevel()[y * texture.width + x]; }
  std::uint32_t Alpha(std::uint32_t x, std::uint32_t y) const { return At(x, y) >> 24; }
  // c is 0 for red, 1 for green and 2 for blue. The result is an int so that it compares with
  // plain numbers.
  int Channel(std::uint32_t x, std::uint32_t y, int c) const { return static_cast<int>((At(x, y) >> (8 * c)) & 0xFF); }
  // Opaque pixels of a rectangle.
  int Opaque(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) const {
    // Counts an alpha of exactly 255, while Transparent below wants exactly 0; soft edge pixels
    // satisfy neither. In both, the right and bottom bounds are exclusive.
    int count = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) count += Alpha(x, y) == 255 ? 1 : 0;
    return count;
  }
  bool Transparent(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) const {
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x)
        if (Alpha(x, y) != 0) return false;
    return true;
  }
};

// Goes through LoadTexture, so the sprite must be found, decode and raise no message box. A failed
// load is recorded and gives a default Image.
Image LoadSprite(ConsoleSprite sprite) {
  testsupport::FakeConsole console;
  std::optional<AceTexture> texture = LoadTexture(WorkFile(kConsoleSpriteFiles[sprite]));
  EXPECT_TRUE(texture.has_value()) << testsupport::U8(kConsoleSpriteFiles[sprite]);
  EXPECT_TRUE(console.boxes.empty());
  if (!texture) return {};
  return {std::move(*texture)};
}

TEST(ConsoleAssets, EverySpriteIsAPlainPowerOfTwoTexture) {
  for (std::uint32_t i = 0; i < kConsoleSpriteCount; ++i) {
    SCOPED_TRACE(testsupport::U8(kConsoleSpriteFiles[i]));
    const Bytes file = testsupport::ReadBytes(testsupport::U8(WorkFile(kConsoleSpriteFiles[i])));
    // Stops the test before the signature is copied out of a file that may be shorter than 16
    // bytes.
    ASSERT_GE(file.size(), kAceHeaderSize);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 16), "SIMISA@@@@@@@@@@");
    const Image image = LoadSprite(static_cast<ConsoleSprite>(i));
    EXPECT_EQ(image.texture.format, kAceFormatPlanar);
    // A power of two has a single bit set, so 32, 64 and 128 pass while 96 does not.
    EXPECT_TRUE(std::has_single_bit(image.texture.width) && image.texture.width >= 32);
    EXPECT_TRUE(std::has_single_bit(image.texture.height) && image.texture.height >= 32);
    EXPECT_GT(image.Opaque(0, 0, image.texture.width, image.texture.height), 0);
  }
}

TEST(ConsoleAssets, SignalSheetHasACellPerAspectAndControlMode) {
  const Image sig = LoadSprite(kSpriteSig);
  // The division drops a remainder, so the two assertions multiply back: a sheet that does not
  // split evenly into columns and rows fails before any cell is sampled.
  const std::uint32_t cellW = sig.texture.width / kSigColumns;
  const std::uint32_t cellH = sig.texture.height / kSigRows;
  ASSERT_EQ(cellW * kSigColumns, sig.texture.width);
  ASSERT_EQ(cellH * kSigRows, sig.texture.height);
  // The renderer's texture coordinates of a cell are its pixel rectangle.
  const SpriteCell cell = SignalCell(5, 2);
  EXPECT_FLOAT_EQ(cell.s0 * sig.texture.width, 5.0f * cellW);
  EXPECT_FLOAT_EQ(cell.t0 * sig.texture.height, 2.0f * cellH);
  EXPECT_FLOAT_EQ((cell.s1 - cell.s0) * sig.texture.width, static_cast<float>(cellW));
  EXPECT_FLOAT_EQ((cell.t1 - cell.t0) * sig.texture.height, static_cast<float>(cellH));

  enum Lamp { kRedLamp, kYellowLamp, kGreenLamp, kWhiteLamp };
  auto lampAt = [&](std::uint32_t x, std::uint32_t y) {
    const int r = sig.Channel(x, y, 0), g = sig.Channel(x, y, 1), b = sig.Channel(x, y, 2);
    // The order of the tests matters: white would also pass as yellow, and yellow as red. With
    // (255, 255, 255) the first test matches, with (255, 220, 0) the second, and with (255, 0, 0)
    // the third.
    if (r > 200 && g > 200 && b > 200) return kWhiteLamp;
    if (r > 200 && g > 150) return kYellowLamp;
    if (r > 200) return kRedLamp;
    EXPECT_GT(g, 150) << x << "," << y;
    return kGreenLamp;
  };
  // The lamp colours of aspects 0 STOP to 7 CLEAR_2: the single lamp's, or
  // the top and bottom of two.
  const std::vector<std::vector<Lamp>> aspects = {{kRedLamp},    {kRedLamp, kWhiteLamp},     {kRedLamp, kYellowLamp},
                                                  {kYellowLamp}, {kYellowLamp, kYellowLamp}, {kYellowLamp, kGreenLamp},
                                                  {kGreenLamp},  {kGreenLamp, kGreenLamp}};
  // Holds one rim colour per mode, taken at aspect 0 and so added before the first comparison
  // reads it. The blank row is mode 3, after the filled ones, so skipping it keeps mode valid as
  // an index.
  std::vector<std::uint32_t> rims;
  for (std::uint32_t mode = 0; mode < kSigRows; ++mode) {
    for (std::uint32_t aspect = 0; aspect < kSigColumns; ++aspect) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " aspect " << aspect);
      const std::uint32_t x0 = aspect * cellW, y0 = mode * cellH;
      if (mode == 3) {
        EXPECT_TRUE(sig.Transparent(x0, y0, x0 + cellW, y0 + cellH));
        continue;
      }
      // Nothing reaches the cell's corners: the linear filter does not bleed into neighbours.
      EXPECT_TRUE(sig.Transparent(x0, y0, x0 + 2, y0 + 2));
      EXPECT_TRUE(sig.Transparent(x0 + cellW - 2, y0 + cellH - 2, x0 + cellW, y0 + cellH));
      const std::uint32_t cx = x0 + cellW / 2, cy = y0 + cellH / 2;
      const std::vector<Lamp>& lamps = aspects[aspect];
      if (lamps.size() == 1) {
        EXPECT_EQ(lampAt(cx, cy), lamps[0]);
      } else {
        // The two lamp centres lie at 11/32 and 22/32 of the cell's height, rows 22 and 44 in a
        // cell of 64. The multiplication comes first so that the division loses as little as
        // possible.
        EXPECT_EQ(lampAt(cx, y0 + cellH * 11 / 32), lamps[0]);
        EXPECT_EQ(lampAt(cx, y0 + cellH * 22 / 32), lamps[1]);
      }
      // Samples just inside the left edge at half height, 3 pixels in for a cell 64 wide. The
      // colour must be the same for all aspects of a mode, and the comparisons after the loop
      // require the three modes to differ.
      const std::uint32_t rim = sig.At(x0 + 1 + cellW / 32, cy);
      if (aspect == 0) rims.push_back(rim);
      EXPECT_EQ(rim, rims[mode]);  // one rim colour per control mode
    }
  }
  ASSERT_EQ(rims.size(), 3u);
  EXPECT_NE(rims[0], rims[1]);
  EXPECT_NE(rims[1], rims[2]);
  EXPECT_NE(rims[0], rims[2]);
}

TEST(ConsoleAssets, SheetsHaveTheirCellsWhereTheRendererTakesThem) {
  const Image platf = LoadSprite(kSpritePlatf);
  const std::uint32_t pw = platf.texture.width, ph = platf.texture.height;
  // Platform (left half) and siding (right half): each filled, and told apart.
  EXPECT_GT(platf.Opaque(0, 0, pw / 2, ph), static_cast<int>(pw * ph / 4));
  // A quarter of the whole sheet is half of one cell, so more than half of each cell must be
  // opaque.
  EXPECT_GT(platf.Opaque(pw / 2, 0, pw, ph), static_cast<int>(pw * ph / 4));
  EXPECT_NE(platf.At(pw / 4, ph / 2), platf.At(3 * pw / 4, ph / 2));
  EXPECT_TRUE(platf.Transparent(pw / 2 - 1, 0, pw / 2 + 1, ph));  // a gap between the cells

  const Image points = LoadSprite(kSpritePoints);
  // The sheet is a 2 x 2 grid whose lower row stays empty, so each cell takes a quarter of the
  // texture. The start cell is at the top left and the end cell beside it.
  const std::uint32_t qw = points.texture.width / 2, qh = points.texture.height / 2;
  EXPECT_EQ(points.Alpha(qw / 2, qh / 2), 255u);
  EXPECT_EQ(points.Alpha(qw + qw / 2, qh / 2), 255u);
  // Compares the same spot in both cells, left of the centre, since the centre itself is only
  // required to be opaque.
  EXPECT_NE(points.At(qw / 8 + 4, qh / 2), points.At(qw + qw / 8 + 4, qh / 2));  // start and end differ
  EXPECT_TRUE(points.Transparent(0, qh, 2 * qw, 2 * qh));
  EXPECT_TRUE(points.Transparent(qw - 1, 0, qw + 1, qh));
  EXPECT_FLOAT_EQ(kPointStartCell.s1 * points.texture.width, static_cast<float>(qw));
  EXPECT_FLOAT_EQ(kPointEndCell.t1 * points.texture.height, static_cast<float>(qh));

  // The hover ring is open in the middle; the arrow points to the top edge.
  const Image circle = LoadSprite(kSpriteCircle);
  const std::uint32_t cw = circle.texture.width, ch = circle.texture.height;
  EXPECT_TRUE(circle.Transparent(cw / 2 - 4, ch / 2 - 4, cw / 2 + 4, ch / 2 + 4));
  // Row 2 * ch / 64 + 1 is row 3 in a texture 64 high, so the ring has to reach close to the top
  // edge.
  EXPECT_EQ(circle.Alpha(cw / 2, 2 * ch / 64 + 1), 255u);

  const Image arrow = LoadSprite(kSpriteArrow);
  const std::uint32_t aw = arrow.texture.width, ah = arrow.texture.height;
  // Counts the opaque pixels of three strips one pixel high. The tip must be narrower than the
  // head, and so must the shaft below it; an arrow drawn upside down would not fit this pattern.
  const int nearTop = arrow.Opaque(0, ah / 8, aw, ah / 8 + 1);
  const int atHead = arrow.Opaque(0, ah / 2, aw, ah / 2 + 1);
  const int atShaft = arrow.Opaque(0, 7 * ah / 8, aw, 7 * ah / 8 + 1);
  EXPECT_GT(nearTop, 0);
  EXPECT_LT(nearTop, atHead);
  EXPECT_LT(atShaft, atHead);
  // Light enough for the current colour to tint it.
  EXPECT_EQ(arrow.At(aw / 2, ah / 2), Rgba(255, 255, 255, 255));
}

struct Wav {
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  std::vector<std::int16_t> samples;
};

Wav ReadWav(const char16_t* name) {
  const Bytes file = testsupport::ReadBytes(testsupport::U8(WorkFile(name)));
  Wav wav;
  // The size is tested first, so the comparisons stay inside the file. Only the plain 44-byte
  // layout is accepted, with the format chunk at 12 and the data chunk at 36; a file with further
  // chunks in between fails.
  if (file.size() < 44 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVEfmt ", 8) != 0 || std::memcmp(file.data() + 36, "data", 4) != 0) {
    ADD_FAILURE() << "not a canonical WAV file";
    return wav;
  }
  // The RIFF size leaves out the 8 bytes of its own tag and size field, and the data size at
  // offset 40 leaves out the whole 44-byte header.
  EXPECT_EQ(GetU32(file, 4), file.size() - 8);
  wav.format = static_cast<std::uint16_t>(file[20] | file[21] << 8);
  wav.channels = static_cast<std::uint16_t>(file[22] | file[23] << 8);
  wav.rate = GetU32(file, 24);
  wav.bits = static_cast<std::uint16_t>(file[34] | file[35] << 8);
  const std::uint32_t dataBytes = GetU32(file, 40);
  EXPECT_EQ(dataBytes, file.size() - 44);
  // Joins two bytes, low one first, into a signed sample: FF FF becomes -1. The bound i + 1
  // ignores an odd last byte.
  for (std::size_t i = 44; i + 1 < file.size(); i += 2)
    wav.samples.push_back(static_cast<std::int16_t>(file[i] | file[i + 1] << 8));
  return wav;
}

TEST(ConsoleAssets, SoundsAreShortPcmTones) {
  for (const char16_t* name : {kRingSound, kDoorbellSound}) {
    SCOPED_TRACE(testsupport::U8(name));
    const Wav wav = ReadWav(name);
    // Format 1 is uncompressed PCM. ReadWav takes every two bytes as one sample, which is right
    // only together with the 16 bits checked below.
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bits, 16);
    // A file that ReadWav refused has a rate of 0, so this assertion also ends the test before the
    // division by it.
    ASSERT_GT(wav.rate, 8000u);
    // Samples divided by rate are seconds only because there is one channel; with two, the count
    // would be twice as high.
    const double seconds = static_cast<double>(wav.samples.size()) / wav.rate;
    EXPECT_GT(seconds, 0.3);
    EXPECT_LT(seconds, 3.0);
    int peak = 0;
    // Widened to int before abs, since 32768 does not fit in 16 bits. A sample of -32768 therefore
    // counts as a peak of 32768 and fails the upper limit just as 32767 does.
    for (std::int16_t s : wav.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 8000);
    EXPECT_LT(peak, 32767);  // not clipped
  }
}

}  // namespace
