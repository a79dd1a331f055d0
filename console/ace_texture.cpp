/*
 * Decodes ACE image files held in memory into 32-bit RGBA words, and reports failures to the user
 * when loading by path. DecodeAce drives the work: it checks the signature, inflates a compressed
 * file into a buffer of its own, parses the header and channel table, then hands over to the
 * planar or the DXT1 decoder. Sizes from the header are bounded before they size a buffer, and the
 * low-level readers rely on those earlier checks instead of testing again. Pixel data that ends
 * early is not an error, since the output is zeroed before decoding starts.
 */
#include "console/ace_texture.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/files.h"
#include "route/msts/console_link.h"

// Pixel puts red in the lowest byte of a word; only on a little-endian machine does that make red
// the first byte in memory.
static_assert(std::endian::native == std::endian::little, "pixel words are built as little-endian RGBA bytes");

namespace {

// The literal has 16 characters plus a terminator; copies and comparisons take at most 16 bytes,
// so the terminator never takes part.
constexpr char kSignature[] = "SIMISA@@@@@@@@@@";
// An inflated texture larger than this is taken for a damaged stream.
constexpr std::size_t kMaxInflatedBytes = 256u << 20;
// Bounds taken before anything is sized from a header.
constexpr std::uint32_t kMaxAceSide = 4096;
constexpr std::uint32_t kMaxAceChannels = 16;
// A channel is at most a 32-bit word a pixel, as the implied size takes it.
constexpr std::uint32_t kMaxChannelBits = 32;

// A power of two from 16 up lets DecodeDxt1Image take log2 of the width by counting trailing zero
// bits, and lets 4-pixel blocks fill each row exactly.
bool Dxt1WidthAccepted(std::uint32_t width) { return width >= 16 && width <= 4096 && std::has_single_bit(width); }

// Zero sides and zero channels pass. At the limits there are 4096 * 4096 = 2^24 pixels, so the
// products of later size sums stay far inside 64 bits.
bool HeaderWithinBounds(const ACEHEADER& header) {
  return header.width <= kMaxAceSide && header.height <= kMaxAceSide && header.channelCount <= kMaxAceChannels;
}

// The most bytes a file of this header can need: the channel table, the
// row offsets of every level and the planes of every level, at 32 bits a
// channel; a DXT1 image needs less.
std::uint64_t ImpliedFileSize(const ACEHEADER& header) {
  // Widened before multiplying. The factor 2 covers the smaller levels, each at most a quarter of
  // the one before, and the 4 is bytes per channel. For 256 x 256 with 4 channels the result is
  // 168 + 64 + 4352 + 2097152 = 2101736 bytes.
  const std::uint64_t pixels = static_cast<std::uint64_t>(header.width) * header.height;
  return kAceHeaderSize + 16ull * header.channelCount + 16ull * (header.height + 16) +
         2 * 4 * pixels * std::max<std::uint32_t>(header.channelCount, 1);
}

// The caller must have checked that four bytes exist at the offset. Each byte is widened to
// unsigned before shifting, because a shift by 24 in a signed int could reach the sign bit.
std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::uint16_t GetU16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8); }

// Each component must be at most 255, or it spills into the next one. Pixel(1, 2, 3, 4) gives
// 0x04030201.
std::uint32_t Pixel(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha) {
  return red | green << 8 | blue << 16 | alpha << 24;
}

// Saturating arithmetic for sizes taken from the header: a sum that would not
// fit is larger than any file anyway.
std::uint64_t AddSat(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
std::uint64_t MulSat(std::uint64_t a, std::uint64_t b) {
  // Dividing the maximum by b detects overflow without causing it; the test for zero comes first
  // to keep the division valid.
  return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                     : a * b;
}

// Where a planar row keeps its alpha: a plane of bytes, a plane of mask bits, or none.
struct AlphaSource {
  enum Kind { kOpaque, kAlphaPlane, kMaskPlane } kind = kOpaque;
  std::uint64_t offset = 0;  // byte offset within a row of the top level
};

// An alpha plane is looked for only among more than four channels, and a mask only as the last of
// exactly four; otherwise the image is opaque. The offset is the total bits of the channels before
// it, times the width, in bytes: channels of 8, 8, 8 and 1 bits at width 64 put the mask at 64 *
// 24 / 8 = 192.
AlphaSource FindAlphaSource(const std::vector<AceChannel>& channels, std::uint32_t width) {
  AlphaSource source;
  std::size_t index = channels.size();
  if (channels.size() > 4) {
    for (std::size_t i = 0; i < channels.size(); ++i) {
      if (channels[i].type == kAceChannelAlpha) {
        source.kind = AlphaSource::kAlphaPlane;
        index = i;
        break;
      }
    }
  }
  if (source.kind == AlphaSource::kOpaque && channels.size() == 4 && channels[3].type == kAceChannelMask) {
    source.kind = AlphaSource::kMaskPlane;
    index = 3;
  }
  if (source.kind != AlphaSource::kOpaque) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < index; ++i) bits = AddSat(bits, channels[i].bits);
    source.offset = MulSat(width, bits) / 8;
  }
  return source;
}

// Each channel's plane is rounded up to whole bytes by itself. Width 64 with channels of 8, 8, 8
// and 1 bits gives 64 + 64 + 64 + 8 = 200.
std::uint64_t RowSize(const std::vector<AceChannel>& channels, std::uint32_t width) {
  std::uint64_t size = 0;
  for (const AceChannel& channel : channels) size = AddSat(size, AddSat(MulSat(width, channel.bits), 7) / 8);
  return size;
}

// The number of bytes ConvertRow reads from the alpha plane; a mask packs eight pixels a byte, so
// width 10 needs 2.
std::uint64_t AlphaPlaneBytes(const AlphaSource& source, std::uint32_t width) {
  switch (source.kind) {
    case AlphaSource::kAlphaPlane:
      return width;
    case AlphaSource::kMaskPlane:
      return (static_cast<std::uint64_t>(width) + 7) / 8;
    default:
      return 0;
  }
}

// The row must hold three planes of width bytes and the alpha bytes at alphaOffset, as nothing is
// checked here.
void ConvertRow(const std::uint8_t* row, std::uint32_t width, const AlphaSource& source, std::uint64_t alphaOffset,
                std::uint32_t* out) {
  const std::uint8_t* red = row;
  const std::uint8_t* green = row + width;
  const std::uint8_t* blue = row + 2 * static_cast<std::size_t>(width);
  const std::uint8_t* alpha = row + alphaOffset;
  for (std::uint32_t x = 0; x < width; ++x) {
    std::uint32_t a = 255;
    if (source.kind == AlphaSource::kAlphaPlane) a = alpha[x];
    // Mask bits run from the highest down: pixel 10 is bit 5 of byte 1. A set bit means opaque.
    if (source.kind == AlphaSource::kMaskPlane) a = (alpha[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    out[x] = Pixel(red[x], green[x], blue[x], a);
  }
}

// Rows are read one after another from the end of the offset table, whose entries are skipped, not
// followed. Each level takes the top level's channel layout at its own width.
AceError DecodePlanar(std::span<const std::uint8_t> file, const ACEHEADER& header,
                      const std::vector<AceChannel>& channels, std::size_t tableEnd, AceTexture& texture) {
  const AlphaSource source = FindAlphaSource(channels, header.width);
  const std::uint64_t topRowSize = RowSize(channels, header.width);
  // The first three planes are read as 8-bit colour and the alpha plane must lie in the row.
  if (topRowSize < 3 * static_cast<std::uint64_t>(header.width) ||
      AddSat(source.offset, AlphaPlaneBytes(source, header.width)) > topRowSize)
    return AceError::kBadHeader;

  // The longer form fits a square chain: heights 64, 32, down to 1 add up to 127 rows, and 127 * 4
  // = 8 * 64 - 4 bytes. The signed arithmetic and the lower bound of 0 keep a height of 0 from
  // wrapping.
  const std::uint64_t offsetTable = header.flags == kAceFlagsPlanar
                                        ? 4 * static_cast<std::uint64_t>(header.height)
                                        : std::max<std::int64_t>(8 * static_cast<std::int64_t>(header.height) - 4, 0);
  const std::uint64_t dataStart = tableEnd + offsetTable;

  struct Level {
    std::uint32_t width, height;
  };
  std::vector<Level> levels{{header.width, header.height}};
  // Only the width ends the chain, so a wide image gets levels of height 0: 64 x 16 goes on to 4 x
  // 1, 2 x 0 and 1 x 0. Those levels still write their three header words.
  if (header.flags == kAceFlagsMipChain) {
    while (levels.back().width > 1) levels.push_back({levels.back().width / 2, levels.back().height / 2});
  }
  std::size_t words = 0;
  for (const Level& level : levels) words += static_cast<std::size_t>(level.width) * level.height + 3;

  // A chain image of width 1 has a single level and is therefore marked planar.
  texture.format = levels.size() == 1 ? kAceFormatPlanar : kAceFormatMipChain;
  texture.pixels.assign(words, 0);
  std::uint32_t* out = texture.pixels.data();
  std::uint64_t cursor = dataStart;
  std::uint64_t alphaOffset = source.offset;
  std::vector<std::uint8_t> row;
  bool ended = false;
  for (const Level& level : levels) {
    const std::size_t count = static_cast<std::size_t>(level.width) * level.height;
    out[0] = static_cast<std::uint32_t>(count);
    out[1] = level.width;
    out[2] = level.height;
    out += 3;
    const std::uint64_t rowSize = RowSize(channels, level.width);
    if (level.height > 0 && !ended) {
      // Room for every plane read even where a small level's row is shorter.
      const std::uint64_t rowRoom = std::max(
          {rowSize, 3 * static_cast<std::uint64_t>(level.width), alphaOffset + AlphaPlaneBytes(source, level.width)});
      row.assign(static_cast<std::size_t>(rowRoom), 0);
    }
    for (std::uint32_t y = 0; y < level.height && !ended; ++y) {
      if (cursor >= file.size()) {
        ended = true;  // a file cut short leaves the rest transparent black
        break;
      }
      const std::uint64_t got = std::min<std::uint64_t>(rowSize, file.size() - cursor);
      // Clears what the previous row left, so that a row cut short reads zeros in its missing
      // part.
      std::fill(row.begin(), row.end(), 0);
      // A level of width 0 has rows of no bytes (and no row buffer).
      if (got > 0) std::memcpy(row.data(), file.data() + cursor, static_cast<std::size_t>(got));
      cursor += got;
      ConvertRow(row.data(), level.width, source, alphaOffset, out + static_cast<std::size_t>(y) * level.width);
    }
    // Moves on even after the data has ended, so that each later level header lands where a reader
    // steps to it.
    out += count;
    // Plane offsets scale with the width, which halves at each level: 192 becomes 96, then 48.
    alphaOffset /= 2;
  }
  return AceError::kNone;
}

AceError DecodeDxt1Image(std::span<const std::uint8_t> file, const ACEHEADER& header, std::size_t tableEnd,
                         AceTexture& texture) {
  texture.format = kAceFormatDxt1;
  // Skips log2(width) + 2 words after the channel table, for width 256 (8 + 2) * 4 = 40 bytes.
  // This needs the power of two that DecodeAce has already checked.
  const std::uint64_t start = tableEnd + 4 * static_cast<std::uint64_t>(std::countr_zero(header.width) + 2);
  // A file cut short decodes the blocks it has; the rest stays transparent black.
  const std::uint64_t bytes = std::min<std::uint64_t>(static_cast<std::uint64_t>(header.width) * header.height / 2,
                                                      start < file.size() ? file.size() - start : 0);
  texture.pixels.assign(static_cast<std::size_t>(header.width) * header.height, 0);
  if (bytes > 0)
    DecodeDxt1(header, file.data() + start, static_cast<std::size_t>(bytes), texture.pixels.data());
  return AceError::kNone;
}

// Each product is truncated before the sum, so two bytes of 248 at 0.66 and 0.33 give 163 + 81 =
// 244. The cap at 255 stops a carry into the next component. Alpha stays 0 for the caller to set.
std::uint32_t Blend(std::uint32_t a, double weightA, std::uint32_t b, double weightB) {
  std::uint32_t result = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const auto byteA = static_cast<std::uint32_t>(((a >> shift) & 0xFF) * weightA);
    const auto byteB = static_cast<std::uint32_t>(((b >> shift) & 0xFF) * weightB);
    result |= std::min<std::uint32_t>(byteA + byteB, 255) << shift;
  }
  return result;
}

}  // namespace

const char* AceErrorText(AceError error) {
  switch (error) {
    case AceError::kNone:
      return "no error";
    case AceError::kBadSignature:
      return "not a SIMISA file";
    case AceError::kBadHeader:
      return "ACE header or channel table damaged";
    case AceError::kInflate:
      return "compressed ACE data damaged";
    case AceError::kInflatedSignature:
      return "inflated ACE file has no plain signature";
    case AceError::kDxt1Width:
      return "DXT1 width not supported";
  }
  return "unknown ACE error";
}

// The signature is copied but not compared, and a false result leaves the header untouched.
// InflateSimisFile relies on that false to wait until 168 bytes have arrived.
bool ParseAceHeader(std::span<const std::uint8_t> bytes, ACEHEADER& header) {
  if (bytes.size() < kAceHeaderSize) return false;
  std::memcpy(header.signature, bytes.data(), sizeof header.signature);
  header.flags = GetU32(bytes, 20);
  header.width = GetU32(bytes, 24);
  header.height = GetU32(bytes, 28);
  header.channelCount = GetU32(bytes, 36);
  return true;
}

bool InflateSimisFile(std::span<const std::uint8_t> compressed, std::vector<std::uint8_t>& plain) {
  plain.clear();
  // zlib counts its input in a uInt, so a longer input would be truncated by the cast below.
  if (compressed.size() < 16 || compressed.size() - 16 > std::numeric_limits<uInt>::max()) return false;
  plain.assign(kSignature, kSignature + 16);
  std::memcpy(plain.data(), compressed.data(), 6);

  // Zeroed members make zlib use its default allocator, and inflateInit reads them.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(compressed.data() + 16);
  stream.avail_in = static_cast<uInt>(compressed.size() - 16);
  std::uint8_t chunk[65536];
  std::size_t limit = kMaxInflatedBytes;
  bool bounded = false;
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = sizeof chunk - stream.avail_out;
    // Tested before the insert, so the buffer never grows past the limit; the 16 signature bytes
    // count towards it.
    if (plain.size() + produced > limit) {
      result = Z_MEM_ERROR;
      break;
    }
    plain.insert(plain.end(), chunk, chunk + produced);
    // Once the header is in, it bounds what the rest may inflate to.
    ACEHEADER header;
    if (!bounded && ParseAceHeader(plain, header)) {
      bounded = true;
      if (!HeaderWithinBounds(header)) {
        result = Z_DATA_ERROR;
        break;
      }
      limit = static_cast<std::size_t>(std::min<std::uint64_t>(limit, ImpliedFileSize(header)));
    }
  }
  inflateEnd(&stream);
  // A stream cut short (Z_BUF_ERROR with all input used) keeps what it
  // inflated: the image reads it as a short file.
  if (result == Z_BUF_ERROR && stream.avail_in == 0) result = Z_STREAM_END;
  if (result != Z_STREAM_END) {
    plain.clear();
    return false;
  }
  return true;
}

std::uint32_t Rgb565ToRgba(std::uint16_t colour) {
  return Pixel(static_cast<std::uint32_t>(colour >> 11) << 3, static_cast<std::uint32_t>((colour >> 5) & 63) << 2,
               static_cast<std::uint32_t>(colour & 31) << 3, 0);
}

// Output must already hold header.width * header.height words, and pixels no block covers keep
// their old value. A tail of fewer than 8 bytes is ignored, and a width below 4 returns early
// because the block position divides by blocksPerRow.
bool DecodeDxt1(const ACEHEADER& header, const std::uint8_t* data, std::size_t byteCount, std::uint32_t* output) {
  const std::uint32_t blocksPerRow = header.width / 4;
  if (blocksPerRow == 0) return true;
  const std::size_t blocks = byteCount / 8;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::uint8_t* block = data + 8 * b;
    const std::uint16_t colour0 = GetU16(block);
    const std::uint16_t colour1 = GetU16(block + 2);
    const std::uint32_t codes = GetU32(std::span<const std::uint8_t>(block, 8), 4);
    const std::uint32_t pixel0 = Rgb565ToRgba(colour0);
    const std::uint32_t pixel1 = Rgb565ToRgba(colour1);
    constexpr std::uint32_t kOpaque = 0xFF000000u;
    std::uint32_t palette[4];
    palette[0] = pixel0 | kOpaque;
    palette[1] = pixel1 | kOpaque;
    // The order of the two raw 16-bit colours selects the block's mode: first larger gives two
    // blends between them, otherwise one midpoint and a transparent black entry.
    if (colour0 > colour1) {
      palette[2] = Blend(pixel0, 0.66, pixel1, 0.33) | kOpaque;
      palette[3] = Blend(pixel0, 0.33, pixel1, 0.66) | kOpaque;
    } else {
      palette[2] = Blend(pixel0, 0.5, pixel1, 0.5) | kOpaque;
      palette[3] = 0;
    }
    // Blocks run left to right, then down. At width 256 there are 64 a row, so block 70 starts at
    // row 4, column 24.
    const std::uint64_t top = 4 * static_cast<std::uint64_t>(b / blocksPerRow);
    const std::uint64_t left = 4 * static_cast<std::uint64_t>(b % blocksPerRow);
    for (std::uint32_t r = 0; r < 4; ++r) {
      if (top + r >= header.height) break;
      for (std::uint32_t c = 0; c < 4; ++c) {
        // Two bits a pixel, lowest first: row 1, column 2 is at bit 12.
        const std::uint32_t code = (codes >> (2 * (4 * r + c))) & 3;
        output[(top + r) * header.width + left + c] = palette[code];
      }
    }
  }
  return true;
}

AceError DecodeAce(std::span<const std::uint8_t> file, AceTexture& texture) {
  texture = AceTexture{};
  if (file.size() < 6 || std::memcmp(file.data(), kSignature, 6) != 0) return AceError::kBadSignature;
  if (file.size() < 16) return AceError::kBadHeader;
  std::vector<std::uint8_t> inflated;
  // Ten bytes other than '@' after "SIMISA" mark a compressed file.
  if (std::memcmp(file.data() + 6, kSignature + 6, 10) != 0) {
    if (!InflateSimisFile(file, inflated)) return AceError::kInflate;
    if (std::memcmp(inflated.data(), kSignature, 16) != 0) return AceError::kInflatedSignature;
    // The span now points into inflated, which must outlive every read below.
    file = inflated;
  }
  ACEHEADER header;
  if (!ParseAceHeader(file, header)) return AceError::kBadHeader;
  const bool dxt1 = header.flags == kAceFlagsDxt1 || header.flags == kAceFlagsDxt1Mips;
  // A DXT1 width outside the list is refused silently, however large.
  if (dxt1 && !Dxt1WidthAccepted(header.width)) {
    texture.format = kAceFormatDxt1;
    return AceError::kDxt1Width;
  }
  if (!HeaderWithinBounds(header)) return AceError::kBadHeader;
  texture.width = header.width;
  texture.height = header.height;
  // Dividing the remaining size avoids a product that could overflow, and the subtraction cannot
  // wrap because ParseAceHeader required 168 bytes. This check also covers the GetU32 reads in the
  // loop.
  if (header.channelCount > (file.size() - kAceHeaderSize) / kAceChannelRecordSize) return AceError::kBadHeader;
  std::vector<AceChannel> channels(header.channelCount);
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const std::size_t record = kAceHeaderSize + kAceChannelRecordSize * i;
    channels[i].bits = GetU32(file, record);
    channels[i].type = GetU32(file, record + 8);
    if (channels[i].bits > kMaxChannelBits) return AceError::kBadHeader;
  }
  const std::size_t tableEnd = kAceHeaderSize + kAceChannelRecordSize * channels.size();
  AceError error = dxt1 ? DecodeDxt1Image(file, header, tableEnd, texture)
                       : DecodePlanar(file, header, channels, tableEnd, texture);
  // After an error pixels is empty, though width, height or format may already be set, so callers
  // must go by the returned code.
  if (error != AceError::kNone) texture.pixels.clear();
  return error;
}

// The texture owns its pixels, so the file bytes can go when this returns. Every failure gives the
// caller the same nullopt.
std::optional<AceTexture> LoadTexture(std::u16string_view path) {
  const std::optional<std::vector<std::uint8_t>> bytes = platform::ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  AceTexture texture;
  switch (DecodeAce(*bytes, texture)) {
    case AceError::kNone:
      return texture;
    case AceError::kBadSignature:
    case AceError::kBadHeader:
      Console().MessageBox(u"Ошибка при загрузке ", u"Error", mb::kIconInformation);
      return std::nullopt;
    case AceError::kInflate:
    case AceError::kInflatedSignature:
      Console().MessageBox(path, u"Ошибка при расжатии", mb::kIconInformation);
      return std::nullopt;
    case AceError::kDxt1Width:
      return std::nullopt;
  }
  return std::nullopt;
}
