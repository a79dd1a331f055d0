// Reading consists and vehicle files into a train's cars.
#include "dispatch/consist_files.h"

#include <optional>
#include <string_view>
#include <utility>

#include "dispatch/trains.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "route/msts/block_values.h"
#include "route/msts/console_link.h"
#include "route/msts/keyword_tables.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/msts_tokenizer.h"
#include "route/msts/string_utils.h"

namespace {

// Floor for the maximum velocity. It also takes effect when the consist has no "maxvelocity"
// block, since ReadConsist starts from 0.
constexpr float kMinMaxVelocity = 1.0f;
constexpr float kDecelerationPerAcceleration = 2.0f;
// A car id holds the train number from bit 18 up and the low ten bits of the entry's uid below.
// Train 3 with uid 5 gives 3 * 262144 + 5 = 786437; a uid of 1029 keeps only 1029 & 1023 = 5.
constexpr std::uint32_t kCarIdNumberShift = 18;
constexpr std::uint32_t kCarIdUidMask = 0x3FF;
constexpr std::uint32_t kReportFreightAnimSkipped = 152;
constexpr std::uint32_t kFreightPathCodeKind12 = 1;
constexpr std::uint32_t kFreightPathCodeKind0 = 2;

// The block functions take 32-bit positions, so the size is narrowed here once.
std::uint32_t Length(const std::u16string& text) { return static_cast<std::uint32_t>(text.size()); }

BlockRange Whole(const std::u16string& text) { return {0, Length(text)}; }

// The length test comes first, so a word shorter than the prefix is simply no match.
bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The block's content without trimming: its end is the closing bracket, so
// that a search behind it starts past the block.
std::optional<BlockRange> Block(const std::u16string& text, std::u16string_view keyword, BlockRange within) {
  return FindBlockIn(text, keyword, within, false);
}

// A value with an MSTS unit suffix, converted to SI units.
float ValueWithUnits(BlockValues& values) {
  // The word is passed with its length because a view need not end in a null character.
  const std::u16string_view word = values.String();
  return ParseValueWithUnits(word.data(), static_cast<std::uint32_t>(word.size()));
}

// A coupler's length (the first value of its "r0", 0 without one) and rigid byte.
bool ReadCoupler(const std::u16string& text, BlockRange coupling, float& length, std::uint8_t& rigid) {
  // Cleared before the search, so a coupler without "r0" counts as read with length 0. Only an
  // "r0" that is there but holds too few values fails.
  length = 0;
  if (std::optional<BlockRange> r0 = Block(text, u"r0", coupling)) {
    BlockValues values(text.data(), *r0);
    length = ValueWithUnits(values);
    if (values.Overrun()) return false;
  }
  // The keyword's presence decides; what its brackets hold is not read.
  rigid = Block(text, u"couplinghasrigidconnection", coupling) ? 1 : 0;
  return true;
}

// The blocks of a vehicle file; false when one that is needed is missing or short.
bool ReadVehicleBlocks(const std::u16string& text, MultWagon& car) {
  const BlockRange whole = Whole(text);
  const std::optional<BlockRange> size = Block(text, u"size", whole);
  const std::optional<BlockRange> mass = Block(text, u"mass", whole);
  const std::optional<BlockRange> coupling = Block(text, u"coupling", whole);
  const std::optional<BlockRange> friction = Block(text, u"friction", whole);
  // The four needed blocks are checked before any field of the car is written. Later failures can
  // leave the car partly filled, so a car for which this returns false must not be used.
  if (!size || !mass || !coupling || !friction) return false;

  // The values are taken in file order: width, height, length. Overrun is asked once after the
  // reads, as it tells of a shortage at any of them.
  BlockValues sizeValues(text.data(), *size);
  car.width = sizeValues.Float();
  car.height = sizeValues.Float();
  car.length = sizeValues.Float();
  BlockValues massValues(text.data(), *mass);
  car.mass = massValues.Float() * 1000.0f;  // tonnes, whatever the suffix
  if (sizeValues.Overrun() || massValues.Overrun()) return false;

  if (!ReadCoupler(text, *coupling, car.coupler1Length, car.coupler1Rigid)) return false;
  // The search for the other end's coupler starts at the end of the first "coupling" block,
  // otherwise it would find the same block again. A vehicle with one block gets the same coupler
  // at both ends.
  if (std::optional<BlockRange> second = Block(text, u"coupling", {coupling->end, Length(text)})) {
    if (!ReadCoupler(text, *second, car.coupler2Length, car.coupler2Rigid)) return false;
  } else {
    car.coupler2Length = car.coupler1Length;
    car.coupler2Rigid = car.coupler1Rigid;
  }

  BlockValues frictionValues(text.data(), *friction);
  for (std::size_t i = 0; i < kFrictionValues; ++i) {
    // The third value is a plain number; the others carry units.
    car.friction[i] = i == 2 ? frictionValues.Float() : ValueWithUnits(frictionValues);
  }
  if (frictionValues.Overrun()) return false;

  // Wagons keep their kind. For an engine, only a type beginning with "electric" or "diesel"
  // changes it; with another word, or without the blocks, the kind set by the caller stays, which
  // for ReadEntry is electric.
  if (car.kind != kCarWagon) {
    if (std::optional<BlockRange> engine = Block(text, u"engine", whole)) {
      if (std::optional<BlockRange> type = Block(text, u"type", *engine)) {
        const std::u16string_view word = BlockValues(text.data(), *type).String();
        if (StartsWith(word, u"electric")) car.kind = kCarElectricEngine;
        if (StartsWith(word, u"diesel")) car.kind = kCarDieselEngine;
      }
    }
  }
  return true;
}

// The vehicle path of an entry's data block: folder\name.eng or .wag.
std::optional<std::u16string> VehiclePathOf(const std::u16string& text, BlockRange data, bool engine) {
  // The file name comes first and the folder second, the reverse of their order in the path: the
  // words "loco fleet" of an engine give fleet\loco.eng.
  BlockValues values(text.data(), data);
  const std::u16string name(values.String());
  const std::u16string folder(values.String());
  if (name.empty() || folder.empty()) return std::nullopt;
  return folder + u"\\" + name + (engine ? u".eng" : u".wag");
}

// Goes through the entry's "freightanim" blocks in order, each search starting at the end of the
// block before. A block without usable content is reported with the car's path and id and skipped;
// it does not fail the load.
void ReadFreightAnims(const std::u16string& text, BlockRange entry, MultWagon& car) {
  BlockRange within = entry;
  while (std::optional<BlockRange> block = Block(text, u"freightanim", within)) {
    FreightAnimDscr descriptor;
    if (ReadFreightAnimDscr(descriptor, text.data(), block->start, block->end, &car.vehiclePath))
      CarAddFreightAnim(car, descriptor);
    else
      ReportError(kReportFreightAnimSkipped, car.vehiclePath, car.id);
    within.start = block->end;
  }
}

// One engine or wagon entry of "traincfg"; false ends the load.
bool ReadEntry(MultTrain& train, const std::u16string& text, BlockRange entry, bool engine) {
  // The car joins the train before anything of it is read. The train thus owns it on every early
  // return, and LoadConsist frees it with the others when the entry fails.
  auto fresh = std::make_unique<MultWagon>();
  fresh->kind = engine ? kCarElectricEngine : kCarWagon;
  MultWagon& car = *TrainAppendCar(train, std::move(fresh));

  const std::optional<BlockRange> data = Block(text, engine ? u"enginedata" : u"wagondata", entry);
  if (!data) return false;
  std::optional<std::u16string> path = VehiclePathOf(text, *data, engine);
  if (!path) return false;
  car.vehiclePath = std::move(*path);
  // The path and kind must be set by now: the first names the file, the second decides whether the
  // engine type is read. When blocks are missing, LoadVehicleFile shows its own message before
  // this one.
  if (!LoadVehicleFile(car)) {
    Console().MessageBox(u"Failed to load file \"" + car.vehiclePath + u"\"", u"Failed to load train",
                         mb::kIconError);
    return false;
  }
  if (std::optional<BlockRange> uid = Block(text, u"uid", entry)) {
    const auto value = static_cast<std::uint32_t>(BlockValues(text.data(), *uid).Int());
    // The mask keeps a large or negative uid out of the train number's bits.
    car.id = (train.number << kCarIdNumberShift) | (value & kCarIdUidMask);
  }
  if (Block(text, u"flip", entry)) car.flags |= kCarFlipped;
  if (Block(text, u"cold", entry)) car.flags |= kCarCold;
  // Comes after the path and id are set, because the shape paths are built from the vehicle's path
  // and a skipped block is reported with both.
  ReadFreightAnims(text, entry, car);
  return true;
}

// Reads the velocities, makes room for the cars, appends one car for each entry and then places
// them. On false the train may hold some of its cars, which LoadConsist clears away.
bool ReadConsist(MultTrain& train, const std::u16string& text) {
  const BlockRange whole = Whole(text);
  // Reset first, so that a consist without the block does not keep the values the train had
  // before.
  train.maxVelocity = 0;
  train.acceleration = 0;
  train.deceleration = 0;
  if (std::optional<BlockRange> block = Block(text, u"maxvelocity", whole)) {
    BlockValues values(text.data(), *block);
    train.maxVelocity = values.Float();
    train.acceleration = values.Float();
    if (values.Overrun()) return false;  // a short block: the consist is broken
  }
  if (train.maxVelocity < kMinMaxVelocity) train.maxVelocity = kMinMaxVelocity;
  train.deceleration = train.acceleration * kDecelerationPerAcceleration;

  const std::uint32_t capacity = CountBlocks(text.data(), Length(text), u"engine", kRoundBrackets, 0, 0) +
                                 CountBlocks(text.data(), Length(text), u"wagon", kRoundBrackets, 0, 0);
  // The old cars go before the slots are sized anew. From here cars.size() is the room, not the
  // number of cars; loops over the cars must run to carCount, as TrainComputeCarOffsets does.
  TrainFreeCars(train);
  train.cars.resize(capacity);
  train.carCapacity = capacity;

  // A text without "traincfg" still succeeds and leaves the train without cars.
  if (std::optional<BlockRange> config = Block(text, u"traincfg", whole)) {
    std::uint32_t position = config->start;
    for (;;) {
      // Goes in as the limit of the search and comes back as the end of the block found, so it
      // must be set to the end of "traincfg" again on each round.
      std::uint32_t end = config->end;
      std::uint32_t nameStart = 0;
      std::uint32_t nameEnd = 0;
      if (!FindNextBlock(text.data(), Length(text), kRoundBrackets, false, position, end, nameStart, nameEnd)) break;
      const std::u16string_view name(text.data() + nameStart, nameEnd - nameStart);
      const bool engine = StartsWith(name, u"engine");
      // Blocks with other names are stepped over whole. The first entry that fails stops the
      // reading.
      if ((engine || StartsWith(name, u"wagon")) && !ReadEntry(train, text, {position, end}, engine)) return false;
      // Continues behind the closing bracket, so blocks nested in this entry are not taken for
      // entries.
      position = end + 1;
    }
  }
  // Needs the complete train, as the offsets add up from the last car forward.
  TrainComputeCarOffsets(train);
  return true;
}

}  // namespace

std::u16string ConsistFilePath(const std::u16string& name) {
  // A file chosen on this machine comes as a path of its own.
  if (!name.empty() && name[0] == u'/') return name;
  // A drive path that cannot be mapped is returned unchanged; it is not placed under the consists
  // folder.
  if (name.size() >= 2 && name[1] == u':') {
    if (std::optional<std::u16string> mapped = platform::MapWindowsPath(name)) return *mapped;
    return name;
  }
  return mstsFolder + u"TRAINS\\CONSISTS\\" + name + u".con";
}

bool LoadConsist(MultTrain& train, const std::u16string& consistPath) {
  std::u16string text;
  // The consist is parsed only when its file could be read. Either failure ends in TrainFreeCars,
  // so a failed load leaves no half-built train.
  const bool loaded = ReadWholeFile(consistPath, text, true) && ReadConsist(train, text);
  if (!loaded) TrainFreeCars(train);
  return loaded;
}

bool LoadVehicleFile(MultWagon& car, bool quiet) {
  // A consist names its vehicles inside TRAINS\TRAINSET only.
  if (!platform::IsConfinedRelativePath(car.vehiclePath)) return false;
  std::u16string text;
  if (!ReadWholeFile(mstsFolder + u"TRAINS\\TRAINSET\\" + car.vehiclePath, text, true)) return false;
  if (ReadVehicleBlocks(text, car)) return true;
  if (quiet) return false;
  Console().MessageBox(u"Error while loading wagon file \"" + car.vehiclePath + u"\"", u"Error", mb::kIconWarning);
  return false;
}

bool ReadFreightAnimDscr(FreightAnimDscr& descriptor, const char16_t* text, std::uint32_t start, std::uint32_t end,
                         const std::u16string* vehiclePath) {
  // Positions count from the start of the whole text, not of this block, which is why end also
  // serves as the text length.
  const BlockRange within{start, end};
  auto block = [&](std::u16string_view keyword) { return FindBlockIn(text, end, keyword, within, false); };

  if (std::optional<BlockRange> shape = block(u"freightanimshape")) {
    BlockValues values(text, *shape);
    const std::u16string word(values.String());
    if (!word.empty()) {
      const auto code = static_cast<std::uint32_t>(values.Int());
      // Code 1 and code 2 each select a kind of their own and leave the word as it is. Any other
      // code means a path relative to the vehicle's folder.
      const std::uint8_t kind = code == kFreightPathCodeKind12  ? kFreightPathKindCode1
                                : code == kFreightPathCodeKind0 ? kFreightPathKindCode2
                                                                : kFreightPathInWagonFolder;
      std::u16string path = word;
      if (kind == kFreightPathInWagonFolder && vehiclePath != nullptr) {
        const std::u16string_view fileName = GetFileName(*vehiclePath);
        // Cutting the file name's length off the end leaves the folder with its separator: for
        // fleet\loco.eng, 14 - 8 = 6 characters remain, and the word load.s gives fleet\load.s.
        path = vehiclePath->substr(0, vehiclePath->size() - fileName.size()) + word;
        NormalizePath(path);
      }
      descriptor.shape = std::make_unique<FreightAnimShape>(FreightAnimShape{std::move(path), kind});
    }
  }
  if (std::optional<BlockRange> position = block(u"freightanimposition")) {
    BlockValues values(text, *position);
    values.Read(descriptor.x);
    values.Read(descriptor.y);
    values.Read(descriptor.z);
    // The x axis is stored mirrored against the file: 1.5 becomes -1.5, while y and z stay.
    descriptor.x = -descriptor.x;
  }
  if (std::optional<BlockRange> mass = block(u"freightanimmass")) {
    BlockValues values(text, *mass);
    descriptor.mass = ValueWithUnits(values);
  }
  if (std::optional<BlockRange> volume = block(u"freightanimvolume")) BlockValues(text, *volume).Read(descriptor.volume);
  if (std::optional<BlockRange> container = block(u"freightanimcontainerid"))
    descriptor.containerId = static_cast<std::uint16_t>(BlockValues(text, *container).Int());
  if (std::optional<BlockRange> cargo = block(u"freightanimcargoid"))
    descriptor.cargoId = BlockValues(text, *cargo).UInt();
  if (std::optional<BlockRange> cargoType = block(u"freightanimcargotype")) {
    BlockValues values(text, *cargoType);
    // The type is parsed from where the reader stands up to the block's end. The unit kind is
    // derived from it, so the two must be set together.
    descriptor.cargoType = ParseFreightType(text, cargoType->end, values.Position());
    descriptor.cargoUnitKind = GetCargoUnitKind(descriptor.cargoType);
  }
  if (block(u"freightanimremove")) descriptor.remove = 1;
  // A position, container id, cargo type or remove mark alone is not enough; the caller then drops
  // the block.
  return descriptor.shape || descriptor.mass != 0 || descriptor.volume != 0 || descriptor.cargoId != 0;
}

void TrainComputeCarOffsets(MultTrain& train) {
  double offset = 0;
  // The offset set is that of the body's middle. For two cars of 20 with coupler shares of 0.5,
  // the last gets 0.5 + 10 = 10.5 and ends at 21; the first gets 21 + 0.5 + 10 = 31.5. Testing
  // before the decrement lets the unsigned index stop at 0, also for an empty train.
  for (std::uint32_t i = train.carCount; i-- > 0;) {
    MultWagon& car = *train.cars[i];
    offset += TailSideCoupler(car);
    offset += car.length * 0.5;
    car.offset = offset;
    offset += car.length * 0.5;
    offset += HeadSideCoupler(car);
  }
}
