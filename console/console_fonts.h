// Bitmap fonts of the console: one GL display list per character code from 32
// on, built from glyphs that Qt rasterises from the nearest installed face
// (Windows face names such as "Arial" map to DejaVu). Creating, printing and
// deleting need the console's GL context to be current.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Font3D {
 public:
  // Reserves count lists and fills them with the glyphs of codes 32 to
  // 32 + count - 1. height: pixels (positive: cell height, negative:
  // character height, as Windows fonts take it); weight: 100-900, 0 normal.
  Font3D(std::int32_t height, std::int32_t weight, std::uint32_t italic, std::uint32_t count, std::u16string_view face);
  // Deletes the display lists.
  ~Font3D();
  Font3D(const Font3D&) = delete;
  Font3D& operator=(const Font3D&) = delete;

  // False when no display lists could be reserved (no current context).
  bool IsValid() const { return firstList != 0; }

  // Draws the text at the raster position (x, y, z). A carriage return is
  // drawn as a blank; each line feed starts a line at the same x and z with y
  // lower by 0.004 * height. Codes without a list of this font are skipped.
  void PrintW(std::u16string_view text, float x, float y, float z) const;
  // The same for 8-bit text in one line (the bytes are the codes); line feeds
  // are not treated specially.
  void PrintA(std::string_view text, float x, float y, float z) const;

  std::uint32_t firstList = 0;  // first display list of the glyphs
  std::uint32_t listCount = 0;  // one list per code from 32 on
  std::uint32_t height = 0;     // magnitude of the height given at creation
};

// The console's four fonts, made with 2048 glyph lists (codes 32 to 2079).
inline constexpr std::uint32_t kConsoleFontGlyphs = 2048;
