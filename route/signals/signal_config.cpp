// The reader of a route's sigcfg.dat: light textures, the lights table,
// signal types and signal shapes, the links from signal items to their types,
// and the hand-over of the script files it names to the script compiler.
#include "route/signals/signal_config.h"

#include <algorithm>
#include <optional>

#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/utf16.h"
#include "route/msts/block_values.h"
#include "route/msts/keyword_tables.h"
#include "route/msts/load_reports.h"
#include "route/msts/msts_paths.h"
#include "route/msts/msts_stream.h"
#include "route/msts/msts_tokenizer.h"
#include "route/msts/string_utils.h"
#include "route/signals/signal_script_code.h"
#include "route/signals/signal_script_compiler.h"
#include "route/track/track_items.h"

// Turns the text of sigcfg.dat into the tables below and ties them to the track items.
// LoadSignalConfig reads the whole text into one record, and each reader then searches blocks
// inside its parent's range. The order is fixed by what points where: types refer to light
// textures and lights table entries, shapes refer to types, so textures and lights come first and
// shapes last. Names are resolved to pointers or indices during reading. The track items must be
// loaded beforehand, because a type claims the signal items carrying its name as it is read, and
// the scripts follow once the types exist.
std::vector<LightTexture> lightTextures;
std::uint32_t lightTextureCount = 0;
std::vector<LightTab> lightTabs;
std::uint32_t lightTabCount = 0;
std::vector<SignalType> signalTypes;
std::uint32_t signalTypeCount = 0;
std::vector<SignalShape> signalShapes;
std::uint32_t signalShapeCount = 0;
// Inverted against the file: 1 when "qel_shuntingautomode" holds 0, and 0 when it holds another
// number or the block is absent.
std::uint8_t shuntingAutoModeOff = 0;

// Out of line: the script's type is complete only here.
SignalType::SignalType() = default;
SignalType::~SignalType() = default;
SignalType::SignalType(SignalType&&) noexcept = default;
SignalType& SignalType::operator=(SignalType&&) noexcept = default;

namespace {

// The report codes of this reader.
constexpr std::uint32_t kErrUnknownLightTexture = 37;
constexpr std::uint32_t kErrNoLightTexture = 38;
constexpr std::uint32_t kErrBadLight = 39;
constexpr std::uint32_t kErrDrawStateIndex = 40;
constexpr std::uint32_t kErrDrawLightIndex = 41;
constexpr std::uint32_t kErrUnknownDrawState = 42;
constexpr std::uint32_t kErrSubObjIndex = 44;
constexpr std::uint32_t kErrUnknownSubObjType = 45;
// The compiler's report for a script file that does not open: a refused name
// looks to the user like a missing file.
constexpr std::uint32_t kErrScriptFile = 46;
// A signal type that signal items use has no compiled script once every
// script file is read: its heads keep the state they were built with.
constexpr std::uint32_t kErrUsedTypeWithoutScript = 149;

// The lower-cased sigcfg.dat text, read whole as one record, with the block
// searches of this reader, each inside the range of its parent: they go
// through the record's blocks, not through the text again.
class SigcfgText {
 public:
  explicit SigcfgText(const MstsRecord& record) : record_(record) {}

  const char16_t* data() const { return record_.Text(); }
  BlockRange Whole() const { return {0, record_.Length()}; }

  std::optional<BlockRange> Find(std::u16string_view keyword, BlockRange within) const {
    return record_.Find(keyword, within);
  }

  // An empty or reversed range counts as no blocks and is not passed on to the record.
  std::uint32_t Count(std::u16string_view keyword, BlockRange within) const {
    if (within.end <= within.start) return 0;
    return record_.Count(keyword, within);
  }

  // Looks for the characters, not for a whole word: "semaphore" is also found inside
  // "semaphore_change". The range test comes first so that the length handed to the search is
  // always positive.
  bool Contains(BlockRange range, std::u16string_view word) const {
    return range.end > range.start && FindSubstring(data() + range.start, word, range.end - range.start) >= 0;
  }

  // Read with BlockValues::Read, so that a value the block does not hold
  // leaves its field as it was.
  BlockValues Values(BlockRange block) const { return BlockValues(data(), block); }

 private:
  // Not owned: the record has to outlive this object, as it does in LoadSignalConfig where both
  // are locals.
  const MstsRecord& record_;
};

// A table block: "keyword ( count element ( ... ) element ( ... ) ... )". The
// count from the file is the bound for indices the elements give; the table
// is sized by the elements actually present, so that a count larger than the
// text never allocates anything.
struct TableBlock {
  BlockRange range;
  std::uint32_t declared = 0;
  // Number of slots to allocate, never above declared. With a count of 5 and three elements
  // present, declared is 5 and size is 3: index 4 is valid but has no slot, index 5 is an error.
  std::uint32_t size = 0;
};

// A missing block gives declared and size 0, so callers resize their table to nothing and their
// element loop does not run. An absent table therefore needs no check of its own, except where a
// reader demands one.
TableBlock FindTable(const SigcfgText& text, std::u16string_view keyword, std::u16string_view element, BlockRange within) {
  TableBlock table;
  const std::optional<BlockRange> found = text.Find(keyword, within);
  if (!found) return table;
  table.range = *found;
  // When the block holds no count, declared stays 0 and the table is taken as empty, whatever
  // elements follow.
  text.Values(table.range).Read(table.declared);
  // The smaller number wins both ways: a count of 2 before five elements reads the first two and
  // ignores the rest.
  table.size = std::min(table.declared, text.Count(element, table.range));
  return table;
}

// Calls read(i, element range) for the first table.size element blocks in
// turn; stops early, returning false, when read does.
template <typename Read>
bool ForEachElement(const SigcfgText& text, const TableBlock& table, std::u16string_view element, Read read) {
  BlockRange next = table.range;
  for (std::uint32_t i = 0; i < table.size; ++i) {
    const std::optional<BlockRange> block = text.Find(element, next);
    if (!block) return true;  // not reached: size never exceeds the blocks counted
    if (!read(i, *block)) return false;
    // Goes on behind the whole element while the end stays that of the table, so the search
    // neither finds the same block again nor leaves the table.
    next.start = block->end;
  }
  return true;
}

std::u16string_view FirstString(const SigcfgText& text, BlockRange range) { return text.Values(range).String(); }

// An empty name matches nothing, so a reference without a name cannot pick up an entry without
// one. With duplicates the first entry wins. The pointer goes into lightTextures, which must not
// be resized while types hold it.
LightTexture* FindLightTexture(std::u16string_view name) {
  if (name.empty()) return nullptr;
  for (LightTexture& texture : lightTextures)
    if (texture.name == name) return &texture;
  return nullptr;
}

LightTab* FindLightTab(std::u16string_view name) {
  if (name.empty()) return nullptr;
  for (LightTab& entry : lightTabs)
    if (entry.name == name) return &entry;
  return nullptr;
}

// Compares the whole name exactly and takes the first of equal names, as LinkSignalItems does.
// FindSignalTypeByName is the lenient lookup, which ignores case and accepts prefixes.
SignalType* FindSignalTypeExact(std::u16string_view name) {
  if (name.empty()) return nullptr;
  for (SignalType& type : signalTypes)
    if (type.name == name) return &type;
  return nullptr;
}

// Goes through all track items once per type. Signal items whose name matches no type keep their
// typeName and are not linked here.
void LinkSignalItems(SignalType& type) {
  if (type.name.empty()) return;
  const std::size_t count = std::min<std::size_t>(trackItemCount, trackItems.size());
  for (std::size_t i = 0; i < count; ++i) {
    TrackItem* item = trackItems[i].get();
    if (!item || item->kind != kItemSignal) continue;
    auto* signal = static_cast<SignalItem*>(item);
    // An item already linked has no name left, so the first type of a name wins.
    if (signal->typeName.empty() || signal->typeName != type.name) continue;
    // Stores the address of a table element, so signalTypes must keep its size and place for as
    // long as the items are in use.
    signal->signalType = &type;
    signal->typeName.clear();
  }
}

bool ReadLightTextures(const SigcfgText& text) {
  const TableBlock table = FindTable(text, u"lighttextures", u"lighttex", text.Whole());
  lightTextures.resize(table.size);
  lightTextureCount = table.size;
  ForEachElement(text, table, u"lighttex", [&](std::uint32_t i, BlockRange block) {
    LightTexture& texture = lightTextures[i];
    // One BlockValues walks through the block, each read taking the next value: the order of the
    // reads below is the order of the values in the file.
    BlockValues values = text.Values(block);
    texture.name = values.String();
    texture.textureFile = values.String();
    values.Read(texture.uFrom);
    values.Read(texture.vFrom);
    values.Read(texture.uTo);
    values.Read(texture.vTo);
    return true;
  });
  // At least one texture is required, because ReadSignalType gives each type the first one as its
  // default. Without it the whole load fails.
  if (lightTextureCount == 0) {
    ReportError(kErrNoLightTexture, 0, 0);
    return false;
  }
  return true;
}

// This table may be missing without failing the load here, but a signal light that names an entry
// then fails in ReadSignalLights.
void ReadLightTabs(const SigcfgText& text) {
  const TableBlock table = FindTable(text, u"lightstab", u"lightstabentry", text.Whole());
  lightTabs.resize(table.size);
  lightTabCount = table.size;
  ForEachElement(text, table, u"lightstabentry", [&](std::uint32_t i, BlockRange block) {
    LightTab& entry = lightTabs[i];
    entry.name = FirstString(text, block);
    if (const std::optional<BlockRange> colour = text.Find(u"colour", block)) {
      BlockValues values = text.Values(*colour);
      for (std::uint8_t& component : entry.colour) {
        std::int32_t value = 0;
        // The cast keeps the low 8 bits: 256 becomes 0 and -1 becomes 255. A component that cannot
        // be read keeps its initial value.
        if (values.Read(value)) component = static_cast<std::uint8_t>(value);
      }
    }
    return true;
  });
}

// Lights are placed by the index in their block, not by their order in the text. An index at or
// above the declared count, or an unknown lights table entry, stops the load.
bool ReadSignalLights(const SigcfgText& text, BlockRange typeBlock, SignalType& type) {
  const TableBlock table = FindTable(text, u"signallights", u"signallight", typeBlock);
  type.lights.resize(table.size);
  type.lightCount = table.size;
  return ForEachElement(text, table, u"signallight", [&](std::uint32_t, BlockRange block) {
    BlockValues values = text.Values(block);
    std::uint32_t index = 0;
    values.Read(index);
    LightTab* entry = FindLightTab(values.String());
    if (index >= table.declared || !entry) {
      ReportError(kErrBadLight, type.name, index);
      return false;
    }
    // Tested after the checks above, so a light without a slot must still name a known entry. With
    // 4 declared and 2 present, index 3 is checked and then dropped.
    if (index >= table.size) return true;  // beyond the lights the file holds
    SignalLight& light = type.lights[index];
    light.lightTab = entry;
    if (const std::optional<BlockRange> position = text.Find(u"position", block)) {
      BlockValues coordinates = text.Values(*position);
      double x = 0, y = 0, z = 0;
      coordinates.Read(x);
      coordinates.Read(y);
      coordinates.Read(z);
      // Mirrors x and z and moves the light by 0.05 along z: position ( 1 2 3 ) is stored as -1,
      // 2, -3.05. A missing coordinate counts as 0.
      light.x = static_cast<float>(-x);
      light.y = static_cast<float>(y);
      light.z = static_cast<float>(-z - 0.05);
    }
    if (const std::optional<BlockRange> radius = text.Find(u"radius", block)) text.Values(*radius).Read(light.radius);
    return true;
  });
}

// Entries are filled in text order; the number in each block is an index into the type's lights,
// so ReadSignalLights must have set lightCount before.
void ReadDrawLights(const SigcfgText& text, BlockRange stateBlock, const SignalType& type, std::uint32_t stateIndex,
                    SignalDrawState& state) {
  const TableBlock table = FindTable(text, u"drawlights", u"drawlight", stateBlock);
  state.drawLights.resize(table.size);
  state.drawLightCount = table.size;
  ForEachElement(text, table, u"drawlight", [&](std::uint32_t i, BlockRange block) {
    SignalDrawLight& drawLight = state.drawLights[i];
    text.Values(block).Read(drawLight.lightIndex);
    // Measured against the lights present, not the declared count: with 4 declared and 2 present,
    // index 3 is reported. The load goes on with index 0, unlike a bad draw state index, which
    // ends it.
    if (drawLight.lightIndex >= type.lightCount) {
      ReportError(kErrDrawLightIndex, type.name, stateIndex);
      drawLight.lightIndex = 0;
    }
    if (const std::optional<BlockRange> flags = text.Find(u"signalflags", block)) {
      if (text.Contains(*flags, u"flashing")) drawLight.flags |= kDrawLightFlashing;
      if (text.Contains(*flags, u"semaphore_change")) drawLight.flags |= kDrawLightSemaphoreChange;
    }
    return true;
  });
}

// Like the lights, draw states go to the slot their own index names, so they may stand in any
// order. A repeated index writes into the same slot again, and a slot that no block names keeps
// its initial values.
bool ReadDrawStates(const SigcfgText& text, BlockRange typeBlock, SignalType& type) {
  const TableBlock table = FindTable(text, u"signaldrawstates", u"signaldrawstate", typeBlock);
  type.drawStates.resize(table.size);
  type.drawStateCount = table.size;
  return ForEachElement(text, table, u"signaldrawstate", [&](std::uint32_t i, BlockRange block) {
    BlockValues values = text.Values(block);
    std::uint32_t index = 0;
    values.Read(index);
    if (index >= table.declared) {
      // Reports the block's place in the text, since its own index is the value being refused.
      ReportError(kErrDrawStateIndex, type.name, i);
      return false;
    }
    if (index >= table.size) return true;  // beyond the draw states the file holds
    SignalDrawState& state = type.drawStates[index];
    state.name = values.String();
    // Remains -1 when the state has no "semaphorepos" block or the block holds no number.
    state.semaphorePos = -1;
    if (const std::optional<BlockRange> position = text.Find(u"semaphorepos", block)) {
      text.Values(*position).Read(state.semaphorePos);
    }
    ReadDrawLights(text, block, type, index, state);
    return true;
  });
}

// Aspects are kept in text order and have no index of their own. Each must name a draw state of
// the same type, so ReadDrawStates has to run first.
bool ReadAspects(const SigcfgText& text, BlockRange typeBlock, SignalType& type) {
  const TableBlock table = FindTable(text, u"signalaspects", u"signalaspect", typeBlock);
  type.aspects.resize(table.size);
  type.aspectCount = table.size;
  return ForEachElement(text, table, u"signalaspect", [&](std::uint32_t i, BlockRange block) {
    SignalAspectEntry& entry = type.aspects[i];
    BlockValues values = text.Values(block);
    // A copy, because the record's text is lower-cased and shared, while ParseAspect is given the
    // name in upper case.
    std::u16string aspectName(values.String());
    platform::ToUpperInPlace(aspectName.data(), aspectName.size());
    entry.aspect = ParseAspect(aspectName.data(), static_cast<std::uint32_t>(aspectName.size()));
    const std::u16string_view stateName = values.String();
    // The first draw state of that name is taken. An empty name matches none, not even an unnamed
    // slot, and so fails the load like an unknown one.
    const auto state = std::find_if(type.drawStates.begin(), type.drawStates.end(), [&](const SignalDrawState& s) {
      return !stateName.empty() && s.name == stateName;
    });
    if (state == type.drawStates.end()) {
      ReportError(kErrUnknownDrawState, type.name, i);
      return false;
    }
    entry.drawState = static_cast<std::uint32_t>(state - type.drawStates.begin());
    // A speed of -1 stands for an aspect without a speed limit in the file.
    entry.speed = -1;
    double speed = 0;
    if (const std::optional<BlockRange> mph = text.Find(u"speedmph", block)) {
      // Miles per hour to metres per second by way of km/h: 40 mph gives 64.36 km/h, stored as
      // about 17.88.
      if (text.Values(*mph).Read(speed)) entry.speed = static_cast<float>(speed * 1.609 / 3.6);
    }
    // Read after "speedmph", so it wins when an aspect has both. 100 km/h is stored as about
    // 27.78.
    if (const std::optional<BlockRange> kph = text.Find(u"speedkph", block)) {
      if (text.Values(*kph).Read(speed)) entry.speed = static_cast<float>(speed / 3.6);
    }
    return true;
  });
}

bool ReadSignalType(const SigcfgText& text, BlockRange block, SignalType& type) {
  type.name = FirstString(text, block);
  // Needs the name just read. Items are linked before the rest of the block is checked, so they
  // may already point to this type when a later step fails the load.
  LinkSignalItems(type);

  // The function type when the block is missing or empty; SignalKindMask later turns this number
  // into a bit of its mask.
  type.fnType = 5;
  if (const std::optional<BlockRange> fnType = text.Find(u"signalfntype", block)) {
    // An empty block names no type (an empty word would be a prefix of "normal").
    const std::u16string_view word = FirstString(text, *fnType);
    if (!word.empty()) type.fnType = ParseSignalFnType(word.data(), static_cast<std::uint32_t>(word.size()));
  }

  // The fallback that stays in place when the type names no texture or an unknown one; the latter
  // is reported without ending the load.
  type.lightTexture = &lightTextures[0];
  if (const std::optional<BlockRange> textureBlock = text.Find(u"signallighttex", block)) {
    if (LightTexture* texture = FindLightTexture(FirstString(text, *textureBlock))) {
      type.lightTexture = texture;
    } else {
      ReportError(kErrUnknownLightTexture, type.name, 0);
    }
  }

  if (const std::optional<BlockRange> flash = text.Find(u"sigflashduration", block)) {
    BlockValues values = text.Values(*flash);
    values.Read(type.flashOn);
    values.Read(type.flashOff);
  }
  if (const std::optional<BlockRange> flags = text.Find(u"signalflags", block)) {
    if (text.Contains(*flags, u"semaphore")) type.flags |= kSignalTypeSemaphore;
  }
  if (type.flags & kSignalTypeSemaphore) {
    // Semaphores reuse flashOn for this value. It is read after "sigflashduration" and replaces
    // what that block gave, so the two steps must keep their order.
    if (const std::optional<BlockRange> info = text.Find(u"semaphoreinfo", block)) text.Values(*info).Read(type.flashOn);
  }

  // The order matters: draw lights are checked against lightCount, and aspects look up their draw
  // state by name.
  if (!ReadSignalLights(text, block, type)) return false;
  if (!ReadDrawStates(text, block, type)) return false;
  if (!ReadAspects(text, block, type)) return false;

  if (const std::optional<BlockRange> clearAhead = text.Find(u"signalnumclearahead", block)) {
    text.Values(*clearAhead).Read(type.numClearAhead);
  }
  return true;
}

bool ReadSignalTypes(const SigcfgText& text) {
  const TableBlock table = FindTable(text, u"signaltypes", u"signaltype", text.Whole());
  // Sized once: signal items and sub-objects point into this table.
  signalTypes.resize(table.size);
  signalTypeCount = table.size;
  return ForEachElement(text, table, u"signaltype",
                        [&](std::uint32_t i, BlockRange block) { return ReadSignalType(text, block, signalTypes[i]); });
}

// The kind is in the low 16 bits. For "user" words the number behind them goes into the high 16
// bits: "user2" gives 3 | (2 << 16), which is 0x20003. Unknown words give 0 and no report.
std::uint32_t SubObjType(std::u16string_view word) {
  if (word == u"signal_head") return 1;
  if (word == u"decor") return 2;
  if (word == u"number_plate") return 4;
  if (word == u"gradient_plate") return 5;
  const std::size_t user = word.find(u"user");
  if (user != std::u16string_view::npos) {
    const std::u16string_view number = word.substr(user + 4);
    const auto n = static_cast<std::uint32_t>(platform::ParseLong(number.data(), number.size()));
    return 3 | (n << 16);
  }
  return 0;
}

bool ReadSubObjs(const SigcfgText& text, BlockRange shapeBlock, SignalShape& shape) {
  const TableBlock table = FindTable(text, u"signalsubobjs", u"signalsubobj", shapeBlock);
  shape.subObjs.resize(table.size);
  shape.subObjCount = table.size;
  return ForEachElement(text, table, u"signalsubobj", [&](std::uint32_t i, BlockRange block) {
    BlockValues values = text.Values(block);
    std::uint32_t index = 0;
    values.Read(index);
    if (index >= table.declared) {
      ReportError(kErrSubObjIndex, 0, i);
      return false;
    }
    SignalSubObj scratch;  // a sub-object beyond those the file holds is checked, not kept
    // With 4 declared and 2 present, index 3 goes to the scratch object: its type name is still
    // looked up, and an unknown one still fails the load.
    SignalSubObj& subObj = index < table.size ? shape.subObjs[index] : scratch;
    subObj.name = values.String();
    if (const std::optional<BlockRange> subType = text.Find(u"sigsubtype", block)) {
      subObj.type = SubObjType(FirstString(text, *subType));
    }
    if (const std::optional<BlockRange> typeName = text.Find(u"sigsubstype", block)) {
      // Resolved at once to a pointer into signalTypes, which is why the types are read before the
      // shapes.
      subObj.signalType = FindSignalTypeExact(FirstString(text, *typeName));
      if (!subObj.signalType) {
        ReportError(kErrUnknownSubObjType, 0, i);
        return false;
      }
    }
    if (const std::optional<BlockRange> flags = text.Find(u"signalflags", block)) {
      // Takes the whole text with the block's absolute positions, where Contains works from the
      // start of its range.
      subObj.flags = ParseSubObjFlags(text.data(), flags->start, flags->end);
    }
    return true;
  });
}

// Shapes stand in text order. One bad sub-object ends the whole load, since the false from
// ReadSubObjs is passed up.
bool ReadSignalShapes(const SigcfgText& text) {
  const TableBlock table = FindTable(text, u"signalshapes", u"signalshape", text.Whole());
  signalShapes.resize(table.size);
  signalShapeCount = table.size;
  return ForEachElement(text, table, u"signalshape", [&](std::uint32_t i, BlockRange block) {
    SignalShape& shape = signalShapes[i];
    shape.shapeFile = FirstString(text, block);
    return ReadSubObjs(text, block, shape);
  });
}

// Every "qel_scriptfile" block when the text has one, else every "scriptfile" block.
void LoadScriptFiles(const SigcfgText& text, std::uint32_t scriptBufferBytes) {
  // One "qel_scriptfile" block anywhere is enough for all "scriptfile" blocks to be ignored; the
  // two kinds are never mixed.
  const std::u16string_view keyword = text.Find(u"qel_scriptfile", text.Whole()) ? u"qel_scriptfile" : u"scriptfile";
  BlockRange next = text.Whole();
  while (const std::optional<BlockRange> block = text.Find(keyword, next)) {
    // Advanced before the checks below, so that a skipped block is not found again and the loop
    // comes to an end.
    next.start = block->end;
    const std::u16string_view name = FirstString(text, *block);
    if (name.empty()) continue;
    const std::u16string path = routeFolder + std::u16string(name);
    // The name comes from the route's file and may only lead to a place below the route folder. A
    // refused one is reported and skipped, and the remaining scripts are still loaded.
    if (!platform::IsConfinedRelativePath(name)) {
      ReportError(kErrScriptFile, path, 0);
      continue;
    }
    // Nothing is returned here to act on; types left without code are found afterwards by
    // ReportUsedTypesWithoutScript.
    LoadSignalScripts(path, scriptBufferBytes);
  }
}

// Once per type, with the number of items that use it.
void ReportUsedTypesWithoutScript() {
  // One counter per type, at the same index as in signalTypes.
  std::vector<std::uint32_t> users(signalTypes.size(), 0);
  for (const auto& item : trackItems) {
    if (!item || item->kind != kItemSignal) continue;
    const SignalType* type = static_cast<const SignalItem&>(*item).signalType;
    // Only a pointer into the current table may be turned into an index by the subtraction below.
    if (type && type >= signalTypes.data() && type < signalTypes.data() + signalTypes.size()) {
      ++users[static_cast<std::size_t>(type - signalTypes.data())];
    }
  }
  for (std::size_t i = 0; i < signalTypes.size(); ++i) {
    const SignalType& type = signalTypes[i];
    // A script without code counts as none. Types that no item uses are passed over.
    if (users[i] > 0 && !(type.script && type.script->HasCode())) {
      ReportError(kErrUsedTypeWithoutScript, type.name, users[i]);
    }
  }
}

// Comment blocks read as blanks; real files close a block and open the next
// without a blank between them (")SignalDrawState ( 3"), where the reader
// takes the second block as if a blank stood there.
constexpr MstsStreamOptions kSigcfgOptions{.stripComments = true, .separateClosedBlocks = true};

}  // namespace

// Loads the configuration anew, dropping what was there. False means that a required table or a
// reference was bad; the tables then keep what was read so far, until the next call or
// FreeSignalConfig clears them.
bool LoadSignalConfig(std::uint32_t loadBufferBytes) {
  FreeSignalConfig();
  ReportProgress("Loading signals");
  MstsStream stream;
  // A route without this file simply has no signal types, which is no failure. This return leaves
  // shuntingAutoModeOff untouched, so LoadRouteData clears it beforehand.
  if (!stream.Open(routeFolder + u"sigcfg.dat", kSigcfgOptions)) return true;
  // The buffer grows to a larger file; the scripts get what lies behind the
  // terminated text.
  const std::uint64_t textBytes = 2 * stream.Length() + 2;
  // Two bytes per character plus a two-byte terminator: 500,000 characters take 1,000,002 bytes,
  // which leaves the scripts 8,999,998 of a 10,000,000-byte buffer. With 6,000,000 characters the
  // buffer grows to 12,000,000, less than the terminated text, and the scripts get 0; the
  // comparison below keeps the unsigned subtraction from wrapping.
  const std::uint64_t bufferBytes = std::max<std::uint64_t>(loadBufferBytes, textBytes - 2);
  const auto scriptBufferBytes = static_cast<std::uint32_t>(bufferBytes > textBytes ? bufferBytes - textBytes : 0);
  MstsRecord record;
  stream.ReadToEnd(record);
  const SigcfgText text(record);

  if (!ReadLightTextures(text)) return false;
  ReadLightTabs(text);
  if (!ReadSignalTypes(text)) return false;
  if (!ReadSignalShapes(text)) return false;

  // These names served the lookups above, which have become pointers by now. From here on
  // FindLightTexture and FindLightTab find nothing. Type names stay, for FindSignalTypeByName and
  // the reports.
  for (LightTexture& texture : lightTextures) texture.name.clear();
  for (LightTab& entry : lightTabs) entry.name.clear();

  LoadScriptFiles(text, scriptBufferBytes);
  ReportUsedTypesWithoutScript();

  shuntingAutoModeOff = 0;
  if (const std::optional<BlockRange> mode = text.Find(u"qel_shuntingautomode", text.Whole())) {
    // A block without a readable number leaves 0 here and so sets the flag, just as a written 0
    // does.
    std::int32_t value = 0;
    text.Values(*mode).Read(value);
    shuntingAutoModeOff = value == 0 ? 1 : 0;
  }
  return true;
}

// Swapping with an empty vector gives the memory back, which clear() would not. Tables go in the
// reverse order of loading, so that pointers go before what they point to. Signal items also point
// into signalTypes and are not reset here; the route loader frees them first.
void FreeSignalConfig() {
  std::vector<SignalShape>().swap(signalShapes);
  signalShapeCount = 0;
  std::vector<SignalType>().swap(signalTypes);
  signalTypeCount = 0;
  std::vector<LightTab>().swap(lightTabs);
  lightTabCount = 0;
  std::vector<LightTexture>().swap(lightTextures);
  lightTextureCount = 0;
}

// Whole names are tried first, ignoring case, then names that begin with the text, compared
// exactly. With types "distant" and "dist", the text "dist" finds the second although the first
// also begins with it; "dis" finds "distant", and "DIS" finds nothing. Within each pass the first
// match in table order wins.
SignalType* FindSignalTypeByName(const char16_t* text, std::uint32_t n) {
  if (!text || n == 0) return nullptr;
  const std::u16string_view wanted(text, n);
  for (SignalType& type : signalTypes)
    if (platform::EqualsNoCase(type.name, wanted)) return &type;
  for (SignalType& type : signalTypes)
    if (type.name.size() >= n && std::u16string_view(type.name).substr(0, n) == wanted) return &type;
  return nullptr;
}
