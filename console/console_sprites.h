// The console's seven sprites: their files in the working folder, the cells
// that the map renderer takes from them, and the textured quad that draws one.
// The names and cells need neither Qt nor GL, so the asset generator shares them.
#pragma once

#include <array>
#include <cstdint>

enum ConsoleSprite : std::uint32_t {
  kSpriteSig,     // signal heads: 8 aspect columns by 4 control-mode rows
  kSpriteCircle,  // ring around a hovered signal or train, used whole
  kSpriteArrow,   // direction arrow pointing to the image's top edge (t = 0), used whole
  kSpritePlatf,   // platform in the left half, siding in the right half
  kSpriteFinish,  // end of a train's path, used whole
  kSpritePerson,  // a player, used whole
  kSpritePoints,  // route point start marker top-left, end marker top-right
  kConsoleSpriteCount
};

// Files in the working folder, in the order the console loads them.
inline constexpr std::array<const char16_t*, kConsoleSpriteCount> kConsoleSpriteFiles = {
    u"sig.ace", u"circle.ace", u"arrow.ace", u"platf.ace", u"finish.ace", u"person.ace", u"points.ace"};

// The sounds the system plays from the working folder.
inline constexpr const char16_t* kRingSound = u"Ring.wav";
inline constexpr const char16_t* kDoorbellSound = u"doorbell.wav";

// A rectangle of a texture in texture coordinates; t = 0 is the image's top row.
struct SpriteCell {
  float s0, t0, s1, t1;
};

inline constexpr std::uint32_t kSigColumns = 8;  // aspect 0 STOP .. 7 CLEAR_2
inline constexpr std::uint32_t kSigRows = 4;     // control mode 0 closed, 1 open, 2 automatic; row 3 unused

inline constexpr SpriteCell kWholeSprite = {0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr SpriteCell kPlatformCell = {0.0f, 0.0f, 0.5f, 1.0f};
inline constexpr SpriteCell kSidingCell = {0.5f, 0.0f, 1.0f, 1.0f};
inline constexpr SpriteCell kPointStartCell = {0.0f, 0.0f, 0.5f, 0.5f};
inline constexpr SpriteCell kPointEndCell = {0.5f, 0.0f, 1.0f, 0.5f};

// The sig.ace cell of an aspect and a control mode.
constexpr SpriteCell SignalCell(std::uint32_t aspect, std::uint32_t controlMode) {
  const float s0 = static_cast<float>(aspect) * 0.125f;
  const float t0 = static_cast<float>(controlMode) * 0.25f;
  return {s0, t0, s0 + 0.125f, t0 + 0.25f};
}

// Draws one textured quad in the current colour: texture point (s0, t0) at
// (x, y), (s0, t1) at (x, y + height), (s1, t1) at (x + width, y + height) and
// (s1, t0) at (x + width, y). Blends with source alpha and leaves blending on;
// texturing is switched off again; destination alpha is not written. Needs
// the console's GL context.
void DrawSprite(std::uint32_t texture, float x, float y, float width, float height, float s0, float t0, float s1,
                float t1);
inline void DrawSprite(std::uint32_t texture, float x, float y, float width, float height, const SpriteCell& cell) {
  DrawSprite(texture, x, y, width, height, cell.s0, cell.t0, cell.s1, cell.t1);
}
