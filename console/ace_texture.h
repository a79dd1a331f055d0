// MSTS ACE textures: the 168-byte header, the channel table, plain and
// zlib-compressed files, planar images (with or without a chain of smaller
// levels) and DXT1 images, decoded to 32-bit RGBA words. The decoding works on
// bytes and needs no GL; LoadGLTexture (ace_texture_gl.cpp) uploads the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

inline constexpr std::size_t kAceHeaderSize = 168;
inline constexpr std::size_t kAceChannelRecordSize = 16;

// Values of the header's flags word.
inline constexpr std::uint32_t kAceFlagsPlanar = 0;
inline constexpr std::uint32_t kAceFlagsMipChain = 5;
inline constexpr std::uint32_t kAceFlagsDxt1 = 0x11;
inline constexpr std::uint32_t kAceFlagsDxt1Mips = 0x15;

// Channel types of the channel table; colour channels go by position.
inline constexpr std::uint32_t kAceChannelMask = 2;   // 1-bit mask
inline constexpr std::uint32_t kAceChannelAlpha = 6;  // 8-bit alpha

// Format codes of a decoded texture.
inline constexpr std::uint8_t kAceFormatMipChain = 0;  // planar, several levels
inline constexpr std::uint8_t kAceFormatDxt1 = 1;
inline constexpr std::uint8_t kAceFormatPlanar = 2;  // planar, one level

// The fields of the 168-byte header that are interpreted.
struct ACEHEADER {
  std::uint8_t signature[16] = {};
  std::uint32_t flags = 0;         // at 20
  std::uint32_t width = 0;         // at 24
  std::uint32_t height = 0;        // at 28
  std::uint32_t channelCount = 0;  // at 36
};

// One 16-byte record of the channel table (u32 bits at +0, u32 type at +8).
struct AceChannel {
  std::uint32_t bits = 0;
  std::uint32_t type = 0;
};

enum class AceError {
  kNone,
  kBadSignature,       // bytes 0-5 are not "SIMISA"
  kBadHeader,          // header or channel table cut short, or planes that cannot hold the image
  kInflate,            // the zlib stream is damaged or too large
  kInflatedSignature,  // the inflated file does not start "SIMISA@@@@@@@@@@"
  kDxt1Width,          // DXT1 width not a power of two from 16 to 4096
};

// English description of a failure, for logs and test output.
const char* AceErrorText(AceError error);

// A decoded texture. For a planar image, pixels holds for every level read a
// level header of three words (width * height, width, height) and then its
// pixels, top row first; for DXT1 just the top level's pixels. A pixel word
// holds the bytes red, green, blue, alpha in memory order.
struct AceTexture {
  std::vector<std::uint32_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t format = kAceFormatPlanar;

  // The top level's width * height pixels.
  const std::uint32_t* TopLevel() const { return pixels.data() + (format == kAceFormatDxt1 ? 0 : 3); }
};

// Reads the interpreted fields of the first 168 bytes; false when fewer.
bool ParseAceHeader(std::span<const std::uint8_t> bytes, ACEHEADER& header);

// Turns a compressed file ("SIMISA" and ten other bytes, then a zlib stream)
// into the plain file: "SIMISA@@@@@@@@@@" followed by the inflated stream.
// Done in memory; fails on a damaged stream, keeps what a cut one gave.
bool InflateSimisFile(std::span<const std::uint8_t> compressed, std::vector<std::uint8_t>& plain);

// Decodes the whole 8-byte blocks of byteCount bytes of a DXT1 top level into
// output (header.width * header.height words); pixels of blocks past the
// image's height are dropped. Returns true.
bool DecodeDxt1(const ACEHEADER& header, const std::uint8_t* data, std::size_t byteCount, std::uint32_t* output);

// RGB565 to a pixel word with alpha 0; the low bits stay zero (248, 252, 248 at most).
std::uint32_t Rgb565ToRgba(std::uint16_t colour);

// Decodes the bytes of a whole ACE file, plain or compressed; pixel data cut
// short reads as zeros (transparent black). Shows nothing.
AceError DecodeAce(std::span<const std::uint8_t> file, AceTexture& texture);

// Reads an ACE file (through the case-insensitive resolver) and decodes it.
// A file that does not open gives nullopt silently; a bad signature or header
// shows "Ошибка при загрузке " (caption "Error"), a failed decompression the
// path with the caption "Ошибка при расжатии"; a DXT1 width outside the list
// fails silently.
std::optional<AceTexture> LoadTexture(std::u16string_view path);

// LoadTexture, then a new 2D texture (GL name in textureName) holding the top
// level. Needs a current GL context; false and no texture on failure.
bool LoadGLTexture(std::u16string_view path, std::uint32_t& textureName);

// Uploads the top level of a decoded texture as a new 2D texture (repeat wrap,
// nearest magnification, linear minification, no smaller levels).
bool UploadGLTexture(const AceTexture& texture, std::uint32_t& textureName);
