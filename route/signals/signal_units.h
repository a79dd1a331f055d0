// Signal units: the signals as the dispatcher sees them, each the heads that
// stand at one place on one vector node facing one way; their defaults
// (SignalData), their links to the next unit ahead, and the per-tick run of
// the signal scripts of the open and automatic units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SignalItem;
struct TDBNode;

inline constexpr std::uint32_t kMaxSignalUnitHeads = 32;

inline constexpr float kSignalModeClosed = 0.0f;
inline constexpr float kSignalModeOpen = 1.0f;
inline constexpr float kSignalModeAutomatic = 2.0f;

// A unit's heads: slots for as many heads as are added (most units have one
// or two), up to the 32 of a unit; a slot not written reads as null. Keeps
// the unit table small on routes of tens of thousands of units.
class SignalHeadArray {
 public:
  SignalHeadArray() = default;
  SignalHeadArray(const SignalHeadArray& other);
  SignalHeadArray& operator=(const SignalHeadArray& other);
  SignalHeadArray(SignalHeadArray&& other) noexcept = default;
  SignalHeadArray& operator=(SignalHeadArray&& other) noexcept = default;

  // The 32 slots of a unit, as the head array has them.
  static constexpr std::size_t size() { return kMaxSignalUnitHeads; }
  // The slots made so far, from the first head on.
  SignalItem* const* begin() const { return slots_.get(); }
  SignalItem* operator[](std::size_t i) const { return i < room_ ? slots_[i] : nullptr; }
  SignalItem*& operator[](std::size_t i) {
    if (i >= room_) Grow(i + 1);
    return slots_[i];
  }

 private:
  void Grow(std::size_t needed);

  std::unique_ptr<SignalItem*[]> slots_;
  std::size_t room_ = 0;
};

struct SignalUnit {
  std::uint16_t aspect = 0;            // aspect code shown, 0 STOP .. 7 CLEAR_2
  std::uint16_t mainFunctionType = 5;  // smallest function type of its heads' types
  float controlMode = kSignalModeClosed;
  float distance = 0;    // metres from the unit that links to this one; first its 0-based number
  float signalMode = 0;  // interpreter's signal mode
  std::uint8_t manual = 0;  // the aspect was set by hand
  SignalHeadArray heads;
  std::uint32_t headCount = 0;
  SignalUnit* next = nullptr;  // the next signal ahead in the direction the unit faces
  SignalUnit* prev = nullptr;  // a unit whose next is this one
};

inline constexpr std::uint32_t kSignalDataEntrance = 1;
inline constexpr std::uint32_t kSignalDataDefaultOpen = 2;
inline constexpr std::uint32_t kSignalDataDefaultAutomatic = 4;

struct SignalData {
  std::uint32_t flags = 0;
  float displayAngle = 0;  // degrees, for the unit's sprite
  std::uint32_t defaultAspect = 0;
  std::u16string name;     // up to 4 characters; empty when unnamed
  SignalUnit* unit = nullptr;
};

// The units of the loaded route; the array grows by 256 records while it is
// built, so unit addresses change only then. signalData[i] belongs to unit i.
extern std::vector<SignalUnit> signalUnits;
extern std::uint32_t signalUnitCount;
extern std::vector<SignalData> signalData;

// Builds the units of the loaded track database with their data and links,
// runs every head's script once, builds the station list and sets the
// console's first view. More than 32 heads at one place go on in a further
// unit at that place.
bool BuildSignalUnits();
// The next record of the array (zeroed), growing it by 256 when full.
SignalUnit* AllocSignalUnit();
// Appends the head and writes itemId into its head index; a full unit takes nothing.
void AddSignalUnitHead(SignalUnit* unit, SignalItem* item, std::uint32_t itemId);
void LinkAllSignalUnits();
// The unit of the first signal within 50,000 m ahead of the unit's first head,
// facing the same way; its distance becomes the distance found.
SignalUnit* FindNextSignalUnit(SignalUnit* unit);
// After the junction's branch changed: relinks every unit whose way ahead
// passes it from its trunk (within 50,000 m by the shortest way). The walk
// takes each node once in each direction.
void RelinkSignalsAtJunction(TDBNode* junction);
// The per-tick script run of the open and automatic units, sending what
// changed; nothing on a dispatcher client, which shows the server's states.
// Each head keeps the track walks of its "block_state" and "route_set"
// between runs (see SignalHeadWalks); they are made with the units.
void UpdateAllSignalUnits();
// Recomputes one unit from its heads' scripts; sends nothing.
void UpdateSignalUnit(SignalUnit* unit);
SignalData* GetSignalData(const SignalUnit* unit);
// The 0-based index of a unit in the array, -1 for null or a pointer outside it.
std::int32_t SignalUnitIndex(const SignalUnit* unit);
// Frees the units, their data and their heads' kept walks (the session's close).
void FreeSignalUnits();
