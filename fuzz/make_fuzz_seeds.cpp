// Writes the seed corpus and the dictionary of every fuzz target into a
// folder: <folder>/<target>/ with the repository's fixtures of the target's
// file type (the sample installation, the tests' golden files), ACE files of
// each layout, and one frame of every network message made by the
// message writers from the loaded sample route; <folder>/<target>.dict with
// the keywords the target's readers look for, taken from their sources.
// Usage: make_fuzz_seeds <folder> [<folder of ACE files>]
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/ace_texture.h"
#include "dispatch/route_setting_engine.h"
#include "dispatch/route_settings.h"
#include "dispatch/train_cars.h"
#include "dispatch/train_events.h"
#include "dispatch/train_movement.h"
#include "dispatch/trains.h"
#include "dispatch/weather_areas.h"
#include "fuzz/fuzz_support.h"
#include "net/event_messages.h"
#include "net/message_ids.h"
#include "net/player_messages.h"
#include "net/players.h"
#include "net/route_setting_messages.h"
#include "net/session_messages.h"
#include "net/signal_messages.h"
#include "net/train_messages.h"
#include "net/weather_messages.h"
#include "net/wire_format.h"
#include "platform/utf16.h"
#include "route/data/route_data.h"
#include "route/data/route_data_file.h"
#include "route/msts/byte_buffer.h"
#include "route/msts/route_catalogue.h"
#include "route/signals/signal_config.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"
#include "session/route_session.h"
#include "session/saved_sessions.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Writes one folder of seed inputs per fuzz target and, where keywords or message ids are known, a
// dictionary beside it. main makes the saved sessions first, then loads the sample route, then
// walks the target list given by the build. The Targets table decides for each one which fixtures
// are copied, whether message frames are made and which sources supply words. The loaded route and
// the train list are process-wide, so these steps depend on their order and on each one cleaning
// up. An unknown target or one left with an empty folder ends the run with a nonzero status.
const fs::path kSource = QEL_SOURCE_DIR;
// Seeds above this size get thinned copies beside them.
constexpr std::size_t kSmallSeedBytes = 4096;

// What a target's corpus and dictionary are made of.
struct TargetSeeds {
  // File names (lower case) of the sample installation and the tests' golden
  // folders that seed it: exact names, or "*.ext".
  std::vector<std::string> fixtures;
  // Sources whose u"..." words make its dictionary.
  std::vector<std::string> sources;
  // Utf16 writes dictionary words with two bytes per character, adds the bracket entries and has
  // large fixtures thinned. The other two values are handled alike here: one byte per character
  // and no thinning.
  enum class Text { Utf16, EightBit, Binary } text = Text::Utf16;
  // One frame of every message, from the message writers.
  bool frames = false;
  // When not 0, the target's input starts with a byte that picks its sender
  // or state (its value modulo roles): each frame is written once behind
  // each such byte.
  std::uint8_t roles = 0;
};

// The keys must match the names in the build's target list. Fields left out of an entry take the
// defaults of TargetSeeds: UTF-16 text, no frames, no role byte.
const std::map<std::string, TargetSeeds>& Targets() {
  static const std::map<std::string, TargetSeeds> targets = {
      {"msts_tokenizer_fuzz",
       {{"tsection.dat", "sigcfg.dat", "*.trk", "*.tdb", "*.con", "*.eng", "*.wag", "*.qeldb"},
        {"route/msts/msts_tokenizer.cpp", "route/msts/keyword_tables.cpp", "fuzz/msts_tokenizer_fuzz.cpp"}}},
      {"trk_fuzz", {{"*.trk"}, {"route/msts/route_catalogue.cpp", "session/route_session.cpp"}}},
      {"track_sections_fuzz", {{"tsection.dat"}, {"route/track/track_sections.cpp", "route/msts/msts_stream.cpp"}}},
      {"track_database_fuzz",
       {{"*.tdb"},
        {"route/route_loader.cpp", "route/track/track_nodes.cpp", "route/track/track_items.cpp",
         "route/msts/keyword_tables.cpp"}}},
      {"signal_config_fuzz",
       {{"sigcfg.dat"},
        {"route/signals/signal_config.cpp", "route/msts/keyword_tables.cpp", "route/msts/msts_stream.cpp"}}},
      {"signal_script_fuzz",
       {{"sigscr.dat"},
        {"route/signals/signal_script_language.cpp", "route/signals/signal_script_compiler.cpp",
         "route/signals/signal_script_interpreter.cpp", "route/signals/signal_block_state.cpp",
         "route/msts/keyword_tables.cpp"},
        TargetSeeds::Text::EightBit}},
      {"consist_fuzz",
       {{"*.con", "*.eng", "*.wag"}, {"dispatch/consist_files.cpp", "route/msts/keyword_tables.cpp"}}},
      {"ace_texture_fuzz", {{"*.ace"}, {}, TargetSeeds::Text::Binary}},
      {"route_data_file_fuzz", {{"*.qeldb"}, {"route/data/route_data_file.cpp"}}},
      {"saved_session_fuzz", {{"*.savmult"}, {}, TargetSeeds::Text::Binary}},
      {"ban_list_fuzz", {{"banlist.txt"}, {}, TargetSeeds::Text::Binary}},
      {"net_messages_fuzz", {{}, {}, TargetSeeds::Text::Binary, true}},
      // The server's and the dispatcher client's handling of what arrives
      // take the same frames behind the byte that picks the sender
      // (server_frame_fuzz.cpp) or the client's state (client_frame_fuzz.cpp).
      {"server_frame_fuzz", {{}, {}, TargetSeeds::Text::Binary, true, 6}},
      {"client_frame_fuzz", {{}, {}, TargetSeeds::Text::Binary, true, 3}},
  };
  return targets;
}

void Write(const fs::path& file, const Bytes& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that could not be opened shows here too, as the stream then stays in its failed state.
  if (!out) {
    std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", file.c_str());
    std::exit(1);
  }
}

// "*.trk" compares the last four characters with ".trk", and the name must be longer than that, so
// a bare ".trk" does not match. The comparison is exact, which is why CopyFixtures passes the name
// in lower case.
bool Matches(const std::string& name, const std::string& pattern) {
  if (pattern.rfind("*.", 0) == 0)
    return name.size() > pattern.size() - 1 && name.compare(name.size() - (pattern.size() - 1), std::string::npos,
                                                            pattern, 1) == 0;
  return name == pattern;
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char above 0x7F may have; the cast to
  // unsigned char avoids that.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Smaller copies of a large MSTS text file, which keep one block of each
// kind: mutations of a whole track database take too long to run.
void WriteThinned(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Also ends the work for a file that could not be read, which arrives here empty.
  if (file.size() <= kSmallSeedBytes) return;
  // The first blocks of each kind, for variety, and the first blocks of
  // all, whose numbering (track nodes, items) still holds together.
  for (bool perName : {true, false}) {
    // Gives up to six copies, named by appending to the seed's own name, such as ".kind1" or
    // ".first8".
    for (std::size_t keep : {1, 3, 8}) {
      const Bytes thinned = fuzzsupport::ThinBlocks(file, keep, perName);
      const std::string suffix = (perName ? ".kind" : ".first") + std::to_string(keep);
      // A copy that lost nothing would only repeat the seed. If no block holds more than 8 others,
      // for instance, keep 8 returns the whole file.
      if (thinned.size() < file.size()) Write(to.string() + suffix, thinned);
    }
  }
}

// The fixture files of the patterns under the folders, each copied once
// under a name that says where it came from.
void CopyFixtures(const std::vector<fs::path>& folders, const TargetSeeds& seeds, const fs::path& out) {
  for (const fs::path& folder : folders) {
    // A fixture folder that does not exist is passed over; main notices later if a target got no
    // seed at all.
    if (!fs::is_directory(folder)) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      // Matching ignores case, so a fixture stored as TSECTION.DAT is found by "tsection.dat".
      const std::string name = Lower(entry.path().filename().string());
      bool wanted = false;
      for (const std::string& pattern : seeds.fixtures) wanted = wanted || Matches(name, pattern);
      if (!wanted) continue;
      // The relative path becomes a flat name: "ROUTES/SampleLine/x.tdb" is stored as
      // "ROUTES_SampleLine_x.tdb". Files of the same name in different subfolders thus stay apart.
      std::string label = fs::relative(entry.path(), folder).string();
      for (char& c : label)
        if (c == '/' || c == ' ') c = '_';
      fs::create_directories(out);
      // Overwriting lets the program run again over an existing corpus.
      fs::copy_file(entry.path(), out / label, fs::copy_options::overwrite_existing);
      // Only UTF-16 targets get thinned copies, since ThinBlocks reads its input as UTF-16LE.
      if (seeds.text == TargetSeeds::Text::Utf16) WriteThinned(entry.path(), out / label);
    }
  }
}

// ---- dictionaries ----

std::string Escaped(const Bytes& bytes) {
  // libFuzzer expects each dictionary entry in double quotes, with other bytes as \x and two hex
  // digits. The bytes 41 00 become "A\x00".
  std::string text = "\"";
  char buffer[8];
  for (std::uint8_t b : bytes) {
    // The quote and the backslash are printable but would end the entry or begin an escape, so
    // they are written in hex as well.
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      text += static_cast<char>(b);
    } else {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", b);
      text += buffer;
    }
  }
  return text + "\"";
}

// A zero high byte makes UTF-16LE of ASCII characters only: "Pin" becomes 50 00 69 00 6E 00. The
// words taken from the sources are ASCII by the pattern in WriteDictionary.
Bytes Encoded(const std::string& word, TargetSeeds::Text text) {
  Bytes bytes;
  for (char c : word) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    if (text == TargetSeeds::Text::Utf16) bytes.push_back(0);
  }
  return bytes;
}

void WriteDictionary(const TargetSeeds& seeds, const std::set<std::string>& extra, const fs::path& file) {
  // A set drops words that occur in several sources and sorts the rest, so the same sources give
  // the same file.
  std::set<std::string> words = extra;
  // Accepts a u"..." literal of 2 to 41 characters made of letters, digits, _ and #, not beginning
  // with a digit or #. u"TrackNode" is taken; u"A", u"(" and literals with blanks are not.
  const std::regex literal(R"(u"([A-Za-z_][A-Za-z0-9_#]{1,40})\")");
  for (const std::string& source : seeds.sources) {
    // A source that does not open adds no words and stops nothing, so a moved source has to be
    // renamed in Targets as well.
    std::ifstream in(kSource / source);
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    for (std::sregex_iterator it(content.begin(), content.end(), literal), end; it != end; ++it) {
      words.insert((*it)[1]);
      // Both spellings go in, and a word already in lower case collapses into one entry.
      words.insert(Lower((*it)[1]));
    }
  }
  std::ofstream out(file);
  for (const std::string& word : words) out << Escaped(Encoded(word, seeds.text)) << "\n";
  // Brackets with the blanks MSTS writes around them.
  if (seeds.text == TargetSeeds::Text::Utf16) {
    out << Escaped(Encoded(" ( ", seeds.text)) << "\n" << Escaped(Encoded(" )\r\n", seeds.text)) << "\n";
    // The UTF-16LE byte order mark.
    out << Escaped({0xFF, 0xFE}) << "\n";
  }
}

// ---- ACE files of every layout ----

void PutU32(Bytes& out, std::uint32_t value) {
  // Writes the low byte first on any machine: 168 becomes A8 00 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes AceHeader(std::uint32_t flags, std::uint32_t width, std::uint32_t height,
                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& channels) {
  Bytes out;
  for (char c : std::string("SIMISA@@@@@@@@@@")) out.push_back(static_cast<std::uint8_t>(c));
  PutU32(out, 1);
  PutU32(out, flags);
  PutU32(out, width);
  PutU32(out, height);
  PutU32(out, 0);
  PutU32(out, static_cast<std::uint32_t>(channels.size()));
  // The signature takes 16 bytes and the six numbers 24, so 40 are written by now. Zeros fill up
  // to 168, where the channel table starts.
  out.resize(168, 0);
  // Each channel takes 16 bytes, so a header with three channels is 168 + 48 = 216 bytes long.
  for (const auto& [bits, type] : channels) {
    PutU32(out, bits);
    PutU32(out, 0);
    PutU32(out, type);
    PutU32(out, 0);
  }
  return out;
}

// Rows of 8-bit planes after the header's offset table, levels halving
// down to width 1 for a mip chain.
Bytes PlanarAce(std::uint32_t flags, std::uint32_t width, std::uint32_t height,
                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& channels) {
  Bytes out = AceHeader(flags, width, height, channels);
  // Four bytes for each row of each level. A mip chain of height 8 has 8 + 4 + 2 + 1 = 15 rows, or
  // 60 bytes, which is 8 * 8 - 4. That formula holds for a square image whose side is a power of
  // two. The entries themselves stay zero.
  const std::size_t offsets = flags == kAceFlagsMipChain ? 8 * height - 4 : 4 * height;
  out.resize(out.size() + offsets, 0);
  for (std::uint32_t w = width, h = height; w >= 1; w /= 2, h /= 2) {
    for (std::uint32_t y = 0; y < h; ++y) {
      for (const auto& [bits, type] : channels) {
        // Rounds a row up to whole bytes: a 1-bit channel 9 pixels wide takes (9 + 7) / 8 = 2
        // bytes, an 8-bit one takes 9.
        const std::uint32_t bytes = (w * bits + 7) / 8;
        // The value depends on column, row and channel, so that neighbouring bytes, rows and
        // planes differ. It wraps at 256: x 7, y 0 and type 3 make 262, stored as 6.
        for (std::uint32_t x = 0; x < bytes; ++x) out.push_back(static_cast<std::uint8_t>(x * 37 + y * 11 + type));
      }
    }
    // Without the mip flag only the full size is written. With it, the chain ends after the level
    // of width 1.
    if (flags != kAceFlagsMipChain || w == 1) break;
  }
  return out;
}

Bytes Dxt1Ace(std::uint32_t flags, std::uint32_t width, std::uint32_t height) {
  Bytes out = AceHeader(flags, width, height, {{8, 3}, {8, 4}, {8, 5}});
  // Counts the halvings down to width 1: a width of 16 gives 4, so the zeroed table below takes 4
  // * (4 + 2) = 24 bytes.
  std::uint32_t levels = 0;
  for (std::uint32_t w = width; w > 1; w /= 2) ++levels;
  out.resize(out.size() + 4 * (levels + 2), 0);
  // A DXT1 block covers 4 by 4 pixels, hence the division by 16: 16 by 8 pixels need 8 blocks, 64
  // bytes.
  for (std::uint32_t b = 0; b < width * height / 16; ++b) {
    // A DXT1 block is two 16-bit colours, low byte first, followed by 32 bits of 2-bit indexes.
    // Putting b into the first colour makes the blocks differ.
    const std::uint8_t block[8] = {0x1F, static_cast<std::uint8_t>(b), 0xE0, 0x07, 0x1B, 0xE4, 0x55, 0xAA};
    out.insert(out.end(), block, block + 8);
  }
  return out;
}

// The compressed form: "SIMISA@F", the inflated size, "@@@@", then the zlib
// stream of everything behind the plain file's 16-byte signature.
Bytes Compressed(const Bytes& plain) {
  // compressBound gives the largest size the stream can need, so the buffer is big enough for any
  // content. The plain file must have at least its 16 signature bytes, or the subtraction would
  // wrap; AceHeader sees to that.
  uLongf size = compressBound(static_cast<uLong>(plain.size() - 16));
  Bytes stream(size);
  // size goes in as the room available and comes back as the length used, to which the next line
  // cuts the buffer.
  compress(stream.data(), &size, plain.data() + 16, static_cast<uLong>(plain.size() - 16));
  stream.resize(size);
  Bytes out;
  for (char c : std::string("SIMISA@F")) out.push_back(static_cast<std::uint8_t>(c));
  PutU32(out, static_cast<std::uint32_t>(plain.size()));
  for (char c : std::string("@@@@")) out.push_back(static_cast<std::uint8_t>(c));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

void WriteAceSeeds(const fs::path& out) {
  // Each pair is a channel's bit count and its type, in the order in which PlanarAce writes the
  // planes of a row.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> rgb = {{8, 3}, {8, 4}, {8, 5}};
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> masked = {{8, 3}, {8, 4}, {8, 5}, {1, 2}};
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> alpha = {{8, 3}, {8, 4}, {8, 5}, {1, 2}, {8, 6}};
  const std::map<std::string, Bytes> files = {
      {"planar_rgb.ace", PlanarAce(0, 8, 4, rgb)},
      {"planar_mask.ace", PlanarAce(0, 9, 3, masked)},
      {"planar_alpha.ace", PlanarAce(0, 4, 4, alpha)},
      {"mipchain_alpha.ace", PlanarAce(kAceFlagsMipChain, 8, 8, alpha)},
      {"dxt1.ace", Dxt1Ace(0x11, 16, 8)},
      {"dxt1_mips.ace", Dxt1Ace(0x15, 16, 16)},
  };
  // Every layout is written plain and compressed, so the six entries give twelve files, and a
  // reader meets the same picture by both ways in.
  for (const auto& [name, bytes] : files) {
    Write(out / name, bytes);
    Write(out / ("compressed_" + name), Compressed(bytes));
  }
}

// ---- network frames ----

Bytes Framed(const std::function<void(WireWriter&)>& write) {
  ByteBuffer buffer;
  WireWriter writer(buffer);
  write(writer);
  // Has to run before the bytes are taken, as the buffer's capacity is then read as the length of
  // the frame. The copy returned does not depend on the buffer.
  writer.Finish();
  return Bytes(buffer.data, buffer.data + buffer.capacity);
}

// Makes a player that is only written into frames and joins no list. A name longer than 15
// characters is cut, and the id doubles as the socket, so players with different ids differ in
// both.
Player SamplePlayer(std::uint32_t id, std::u16string_view name) {
  Player player;
  for (std::size_t i = 0; i < name.size() && i < 15; ++i) player.name[i] = name[i];
  player.id = id;
  player.socket = id;
  player.ipv4Address = 0x0100007F;
  player.reportedTrainId = 1;
  player.firstPosition = {-5, 14, -120.5f, 10.25f, 300.75f};
  player.secondPosition = {-5, 14, -100.5f, 10.25f, 280.75f};
  return player;
}

void WriteMessageSeeds(const fs::path& out, std::uint8_t roles) {
  // Once for every target that takes frames: the route data keeps the first load's track.
  static const bool loaded = fuzzsupport::LoadSampleRoute() && LoadQelDb();
  if (!loaded) {
    std::fprintf(stderr, "make_fuzz_seeds: the sample route does not load\n");
    std::exit(1);
  }
  // The train goes into the global trainList, since it is made there and not as a local; the call
  // at the end of this function frees it.
  MultTrain* train = TrainCreateFromConsist(new MultTrain, u"Sample Goods", kTrainTraffic, 1, kTrainPowered, 12,
                                            u"Товарный", &trainList);
  // An empty train is refused as well, because the cargo record below takes the address of its
  // first car.
  if (train == nullptr || train->carCount == 0) {
    std::fprintf(stderr, "make_fuzz_seeds: the sample train is not made\n");
    std::exit(1);
  }
  train->name = u"Товарный 12";
  train->notes = u"Seed";
  auto cargo = std::make_unique<CargoRecord>();
  // A plain pointer to a car that the train owns. The record is stored in the same train, so the
  // two go away together.
  cargo->car = train->cars[0].get();
  cargo->words = {1, 2, 3, 4};
  train->cargoRecords.push_back(std::move(cargo));
  MultFreightAnim animation;
  animation.shapePath = u"samplegoods\\load.s";
  animation.mass = 1000;

  const Player driver = SamplePlayer(3, u"Driver");
  const Player helper = SamplePlayer(4, u"Helper");
  TrainEvent event;
  event.type = 1;
  event.severity = 2;
  event.trainId = train->id;
  event.value = 25;
  event.limit = 20;
  MultWeatherArea area;
  area.id = 5;
  area.radius = 2;
  area.environment = u"rain.env";
  area.fogDistance = 300;
  // Like the event and the weather area, this setting is a local that is only written into frames.
  // It is not added to the program's lists, so nothing has to be taken back out.
  MultRouteSetting setting;
  setting.id = 9;
  setting.train = train;
  setting.route = trainRoutes.Get(0);
  setting.path = trainRoutePaths.Get(0);
  setting.approachDistance = 150;
  // The node and item counts come from the loaded route, so the login reply describes the same
  // track as the other frames.
  RouteInfoMsg info{1, 2, u"sampleline", trackNodeCount, trackItemCount};

  // The first junction and the first signal of the route serve as examples. Either may be missing,
  // and then its message is left out below instead of dereferencing null.
  const TDBNode* junction = nullptr;
  for (const TDBNode& node : trackNodes)
    if (node.type == kNodeJunction && junction == nullptr) junction = &node;
  const SignalItem* head = nullptr;
  for (const auto& item : trackItems)
    if (item && item->kind == kItemSignal && head == nullptr) head = static_cast<const SignalItem*>(item.get());

  // File names begin with the message id in hex, followed by the variant where one id has several
  // forms. The order of the list is also the order of the frames in all_frames. The functions hold
  // references to the locals above and so must run before this function returns.
  std::vector<std::pair<std::string, std::function<void(WireWriter&)>>> messages = {
      {"4500_login", [](WireWriter& w) { WriteDispatcherLogin(w, u"Dispatcher"); }},
      {"4600_driver_login", [](WireWriter& w) { WriteDriverLogin(w, u"Driver"); }},
      {"4504_ops_allowed", [](WireWriter& w) { WriteTrainOpsAllowed(w, 1); }},
      {"4505_run_state", [&](WireWriter& w) { WriteTrainFlag(w, MsgTrainRunState, train->id, 1); }},
      {"4507_new_train_ack", [&](WireWriter& w) { WriteNewTrainAck(w, 77, true, train->id); }},
      {"4508_speed_params", [&](WireWriter& w) { WriteTrainSpeedParams(w, *train); }},
      {"450a_event", [&](WireWriter& w) { WriteTrainEvent(w, event); }},
      {"450a_event_record", [&](WireWriter& w) { WriteEventRecord(w, event); }},
      {"450b_route_setting", [&](WireWriter& w) { WriteRouteSetting(setting, w); }},
      {"450c_route_setting_result",
       [&](WireWriter& w) { WriteRouteSettingResult(w, &setting, 3, false, u"Маршрут занят"); }},
      {"450d_route_setting_delete", [](WireWriter& w) { WriteRouteSettingDelete(w, 9); }},
      {"450e_route_setting_state", [&](WireWriter& w) { WriteRouteSettingState(w, setting); }},
      {"4601_driver_change", [&](WireWriter& w) { WriteTrainAssignment(w, MsgTrainDriverChange, *train, 1); }},
      {"4602_removed", [&](WireWriter& w) { WriteTrainRemoved(w, *train, 1); }},
      {"4603_position", [&](WireWriter& w) { WriteTrainPosition(w, *train); }},
      {"4605_properties", [&](WireWriter& w) { WriteTrainProperties(w, *train); }},
      {"4606_placed", [&](WireWriter& w) { WriteTrainPlaced(w, *train); }},
      {"4607_description", [&](WireWriter& w) { WriteTrainDescription(w, *train); }},
      {"4608_startup_end", [](WireWriter& w) { WriteStartupEnd(w); }},
      {"4609_junction_states", [](WireWriter& w) { WriteJunctionStates(w); }},
      {"460b_signal_heads", [](WireWriter& w) { WriteSignalHeads(w); }},
      {"460d_game_clock", [](WireWriter& w) { WriteGameClock(w, 36000.5f); }},
      {"460e_split", [&](WireWriter& w) { WriteTrainSplit(w, train->id, 1, 2, 1); }},
      {"460f_couple", [&](WireWriter& w) { WriteTrainCouple(w, train->id, 2, 1, 0); }},
      {"4610_id_change", [](WireWriter& w) { WriteTrainIdChange(w, 1, 2); }},
      {"4611_chat", [](WireWriter& w) { WriteChat(w, u"Добрый день"); }},
      {"4613_brakes", [&](WireWriter& w) { WriteTrainBrakes(w, *train); }},
      {"4616_pause", [](WireWriter& w) { WritePause(w, true); }},
      {"4619_path_state", [&](WireWriter& w) { WriteTrainPathState(w, *train); }},
      {"461a_texts", [&](WireWriter& w) { WriteTrainTexts(w, *train); }},
      {"461c_freight_anim", [&](WireWriter& w) { WriteCarFreightAnim(w, animation, train->id, 0, 20000); }},
      {"461e_control", [&](WireWriter& w) { WriteTrainAssignment(w, MsgTrainControl, *train, 1); }},
      {"461f_link_info", [&](WireWriter& w) { WritePlayerLinkInfo(w, driver, 1, 2, train->id, 12, kTrainTraffic); }},
      {"461f_link_made", [&](WireWriter& w) { WritePlayerLinkMade(w, helper, true, 1234); }},
      {"461f_link_removed", [](WireWriter& w) { WritePlayerLinkRemoved(w); }},
      {"461f_link_request", [&](WireWriter& w) { WritePlayerLinkRequest(w, 4, 1, 2, train->id); }},
      {"462d_position_report",
       [&](WireWriter& w) {
         WritePlayerPositionReport(w, train->id, 5, driver.firstPosition, driver.secondPosition);
       }},
      {"462d_position_relay", [&](WireWriter& w) { WritePlayerPositionRelay(w, driver); }},
      {"462d_player_state", [&](WireWriter& w) { WritePlayerState(w, driver, false); }},
      {"462e_own_state", [&](WireWriter& w) { WritePlayerState(w, driver, true); }},
      {"4634_weather_area", [&](WireWriter& w) { WriteWeatherArea(w, area, false); }},
      {"4634_weather_area_deleted", [&](WireWriter& w) { WriteWeatherArea(w, area, true); }},
      {"4635_weather_move", [&](WireWriter& w) { WriteWeatherAreaMove(w, area); }},
      {"4636_cargo", [&](WireWriter& w) { WriteTrainCargo(w, *train); }},
      {"4638_cargo_record", [&](WireWriter& w) { WriteCargoRecord(w, *train->cargoRecords[0], 0); }},
      {"4703_startup_refused", [](WireWriter& w) { WriteStartupRefused(w); }},
  };
  if (junction != nullptr)
    messages.emplace_back("460a_junction_state", [&](WireWriter& w) { WriteJunctionState(w, *junction); });
  if (head != nullptr)
    messages.emplace_back("460c_signal_head", [&](WireWriter& w) { WriteSignalHeadState(w, *head); });
  if (signalUnitCount > 0)
    messages.emplace_back("4618_signal_unit", [](WireWriter& w) { WriteSignalUnitState(w, signalUnits[0]); });

  // With roles 0 the frame is written as it is. With roles 6, "4611_chat" becomes six files,
  // 4611_chat_0.bin to 4611_chat_5.bin, each starting with its role byte.
  auto seed = [&](const std::string& name, const Bytes& bytes) {
    if (roles == 0) {
      Write(out / (name + ".bin"), bytes);
      return;
    }
    for (std::uint8_t role = 0; role < roles; ++role) {
      Bytes picked{role};
      picked.insert(picked.end(), bytes.begin(), bytes.end());
      Write(out / (name + "_" + std::to_string(role) + ".bin"), picked);
    }
  };
  // Collects the bare frames without role bytes. seed then puts a single role byte in front of the
  // whole run, so one sender or state applies to the entire sequence.
  Bytes all;
  for (const auto& [name, write] : messages) {
    const Bytes frame = Framed(write);
    seed(name, frame);
    all.insert(all.end(), frame.begin(), frame.end());
  }
  seed("all_frames", all);
  // Written after all_frames and therefore not part of it.
  seed("4600_login_reply",
       Framed([&](WireWriter& w) { WriteLoginReply(w, MakeServerTitle(u"Sample Line", u"sampleline", 1), info); }));

  // Lies beside the target's folder, under the name that main would give WriteDictionary. Targets
  // with frames list no sources, so main does not overwrite it.
  std::ofstream dictionary(out.string() + ".dict");
  for (std::uint32_t id = 0x4500; id <= 0x47FF; ++id) {
    // Keeps the ids whose low byte is at most 0x3F and the single id 0x47FF: three times 64 plus
    // one, 193 entries.
    if ((id & 0xFF) > 0x3F && id != 0x47FF) continue;
    // The id is given low byte first: 0x4603 becomes the bytes 03 46, written as "\x03F" because
    // 0x46 is a printable F.
    dictionary << Escaped({static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8)}) << "\n";
  }
  // The next target's frames name a train of the same id.
  FreeTrainList(&trainList);
}

// ---- saved sessions ----

// A server session of the sample route with something of everything a save
// holds (BuildSampleSituation), and one without anything.
void WriteSavedSessionSeeds(const fs::path& out) {
  if (!fuzzsupport::OpenSampleSession()) {
    std::fprintf(stderr, "make_fuzz_seeds: the sample session does not open\n");
    std::exit(1);
  }
  // SaveSituation is not preceded by Write here, which would have created the folder.
  fs::create_directories(out);
  // Saved before the situation is built, as this is the only moment at which the session holds no
  // trains, players or events of the sample.
  SaveSituation(platform::FromFsPath(out / "empty.savmult"));
  if (!fuzzsupport::BuildSampleSituation()) {
    std::fprintf(stderr, "make_fuzz_seeds: the sample trains are not made\n");
    std::exit(1);
  }
  SaveSituation(platform::FromFsPath(out / "situation.savmult"));
  // The situation goes before the route is closed, because its trains stand on the route's track
  // nodes. After that main can load the route afresh.
  fuzzsupport::ClearSituation();
  CloseRoute();
  ClearRouteCatalogue();
}

// The first file holds plain lines only. The second mixes in leading blanks, a comment, a number
// above 255, an address of three parts, trailing text and a line ending in a bare line feed, so
// that mutations start near the edges of the format.
void WriteBanListSeeds(const fs::path& out) {
  const std::map<std::string, std::string> files = {
      {"two.txt", "127.0.0.1\r\n10.20.30.255\r\n"},
      {"mixed.txt", "  192.168.1.1\r\n# comment\r\n256.1.1.1\r\n1.2.3\n8.8.8.8 trailing\r\n"},
  };
  for (const auto& [name, text] : files) Write(out / name, Bytes(text.begin(), text.end()));
}

// Blanks are not trimmed. An empty list gives no parts and a trailing comma adds none, but "a,,b"
// gives an empty name in the middle, which main rejects as unknown.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  std::stringstream stream(list);
  for (std::string part; std::getline(stream, part, ',');) parts.push_back(part);
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <folder> [<folder of ACE files>]\n");
    return 2;
  }
  // Comes before the first load, so that no message box or load report of the loaders gets
  // through.
  fuzzsupport::Quiet();
  const fs::path out = argv[1];
  std::vector<fs::path> fixtures = {fuzzsupport::SampleMstsFolder(), kSource / "tests" / "route" / "data" / "golden"};
  // The optional folder is searched with every target's patterns, not just those for ACE files.
  if (argc > 2) fixtures.emplace_back(argv[2]);

  // First, while no route is loaded: the session's own opening frees what it closes.
  WriteSavedSessionSeeds(out / "saved_session_fuzz");

  // Sample type names seed the script dictionary, so that a mutated file
  // keeps naming types of the route.
  std::set<std::string> typeNames;
  // A failure here only leaves the set empty, and the script dictionary is then made from the
  // sources alone. Targets that need frames load the route themselves and stop the run if that
  // fails.
  if (fuzzsupport::LoadSampleRoute()) {
    for (const SignalType& type : signalTypes) typeNames.insert(platform::ToUtf8(type.name));
  }

  for (const std::string& target : Split(QEL_FUZZ_TARGET_LIST)) {
    const auto found = Targets().find(target);
    // Catches a target that was added to the build without an entry in Targets, before any folder
    // is made for it.
    if (found == Targets().end()) {
      std::fprintf(stderr, "make_fuzz_seeds: no seeds for %s\n", target.c_str());
      return 1;
    }
    const TargetSeeds& seeds = found->second;
    const fs::path folder = out / target;
    fs::create_directories(folder);
    CopyFixtures(fixtures, seeds, folder);
    if (target == "ace_texture_fuzz") WriteAceSeeds(folder);
    if (seeds.frames) WriteMessageSeeds(folder, seeds.roles);
    if (target == "ban_list_fuzz") WriteBanListSeeds(folder);
    // Targets without sources get no dictionary here. The type names go to the script target
    // alone; every other one starts from an empty set.
    if (!seeds.sources.empty())
      WriteDictionary(seeds, target == "signal_script_fuzz" ? typeNames : std::set<std::string>{},
                      out / (target + ".dict"));
    // Checked last, since seeds can come from any of the steps above or, for the saved sessions,
    // from the call before the loop.
    if (fs::is_empty(folder)) {
      std::fprintf(stderr, "make_fuzz_seeds: no seed for %s\n", target.c_str());
      return 1;
    }
  }
  return 0;
}
