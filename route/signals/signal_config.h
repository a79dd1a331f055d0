// The signal configuration of the loaded route (its sigcfg.dat): light
// textures and colours, signal types with their lights, draw states, aspects
// and compiled scripts, and the signal shapes with their sub-objects.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct SignalScriptCode;  // the compiled script of a type

struct LightTexture {
  std::u16string name;  // cleared once loading ends
  std::u16string textureFile;
  float uFrom = 0, vFrom = 0, uTo = 0, vTo = 0;
};

struct LightTab {
  std::u16string name;  // cleared once loading ends
  std::array<std::uint8_t, 4> colour{};  // in the order of the file's "colour" values
};

struct SignalLight {
  float x = 0;  // the file's x negated
  float y = 0;
  float z = 0;  // the file's z negated, less 0.05
  float radius = 0;
  LightTab* lightTab = nullptr;
};

inline constexpr std::uint32_t kDrawLightFlashing = 1;
inline constexpr std::uint32_t kDrawLightSemaphoreChange = 2;

struct SignalDrawLight {
  std::uint32_t lightIndex = 0;
  std::uint32_t flags = 0;
};

struct SignalDrawState {
  std::u16string name;
  std::uint32_t drawLightCount = 0;
  std::vector<SignalDrawLight> drawLights;
  std::int32_t semaphorePos = -1;
};

struct SignalAspectEntry {
  std::uint32_t aspect = 0;     // aspect code (keyword tables)
  std::uint32_t drawState = 0;  // index into the type's draw states
  float speed = -1;             // m/s; -1 when none
};

inline constexpr std::uint16_t kSignalTypeSemaphore = 0x0001;
inline constexpr std::uint16_t kSignalTypeShownAsNormal = 0x0100;

struct SignalType {
  std::u16string name;  // lower-case
  std::uint16_t fnType = 5;
  std::uint16_t flags = 0;
  LightTexture* lightTexture = nullptr;
  float flashOn = 0;
  float flashOff = 0;
  std::uint32_t numClearAhead = 0;
  std::uint32_t lightCount = 0;
  std::uint32_t drawStateCount = 0;
  std::uint32_t aspectCount = 0;
  std::vector<SignalLight> lights;
  std::vector<SignalDrawState> drawStates;
  std::vector<SignalAspectEntry> aspects;
  std::unique_ptr<SignalScriptCode> script;  // null until the compiler attaches one

  SignalType();
  ~SignalType();
  SignalType(SignalType&&) noexcept;
  SignalType& operator=(SignalType&&) noexcept;
};

struct SignalSubObj {
  std::u16string name;
  std::uint32_t type = 0;   // 1 head, 2 decor, 3 user object (number in the high 16 bits), 4 number plate, 5 gradient plate
  std::uint32_t flags = 0;  // 1 optional, 2 junction link, 4 default
  SignalType* signalType = nullptr;
};

struct SignalShape {
  std::u16string shapeFile;
  std::uint32_t subObjCount = 0;
  std::vector<SignalSubObj> subObjs;
};

// The tables of the loaded route; each count equals its table's size.
extern std::vector<LightTexture> lightTextures;
extern std::uint32_t lightTextureCount;
extern std::vector<LightTab> lightTabs;
extern std::uint32_t lightTabCount;
extern std::vector<SignalType> signalTypes;
extern std::uint32_t signalTypeCount;
extern std::vector<SignalShape> signalShapes;
extern std::uint32_t signalShapeCount;

// Set when sigcfg.dat holds "qel_shuntingautomode" with the value 0.
extern std::uint8_t shuntingAutoModeOff;

// Reads routeFolder + "sigcfg.dat", links the signal items to their types and
// compiles the script files it names. A missing file is no failure (true,
// nothing loaded); false when the route load must fail. loadBufferBytes is
// the size of the route loader's read buffer (10,000,000 bytes, or the
// largest file read into it before); the compiler gets what is left of it
// behind the sigcfg text.
bool LoadSignalConfig(std::uint32_t loadBufferBytes = 10'000'000);
void FreeSignalConfig();

// An exact match of the whole name (without regard to case) first; else the
// first type whose name's first n characters equal the text's.
SignalType* FindSignalTypeByName(const char16_t* text, std::uint32_t n);
