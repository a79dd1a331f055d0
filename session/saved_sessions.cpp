// Saving and loading the situation of a session.
#include "session/saved_sessions.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "dispatch/game_clock.h"
#include "dispatch/route_settings.h"
#include "dispatch/session_state.h"
#include "dispatch/train_events.h"
#include "dispatch/trains.h"
#include "dispatch/weather_areas.h"
#include "net/event_messages.h"
#include "net/message_ids.h"
#include "net/net_package.h"
#include "net/player_messages.h"
#include "net/players.h"
#include "net/route_setting_messages.h"
#include "net/session_messages.h"
#include "net/signal_messages.h"
#include "net/startup_data.h"
#include "net/train_messages.h"
#include "net/weather_messages.h"
#include "net/wire_format.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/tick.h"
#include "platform/utf16.h"
#include "platform/wide_format.h"
#include "route/msts/console_link.h"
#include "route/msts/route_context.h"
#include "route/signals/signal_units.h"
#include "route/track/track_items.h"
#include "route/track/track_nodes.h"

namespace {

constexpr std::uint32_t kPlayerListWaitMs = 500;
// A 16-bit type and a 32-bit length, 2 + 4 bytes. The length counts these six bytes too.
constexpr std::uint32_t kRecordHeaderBytes = 6;

// The two texts differ only in the spaces before the line break: this one is for junctions and the
// number of units, the other for the heads of a single unit.
const char16_t kTdbChangedA[] =
    u"Probably, route TDB has changed since the save was made.       \r\n"
    u" Loading will continue, but the game may be not working properly";
const char16_t kTdbChangedB[] =
    u"Probably, route TDB has changed since the save was made.         \r\n"
    u" Loading will continue, but the game may be not working properly";

void ErrorBox(std::u16string_view text) { Console().MessageBox(text, u"Error", mb::kIconError); }

// ---- writing ----

// The file grows ahead of each record by doubling, so that building a large
// session does not copy the whole buffer every 128 bytes.
void KeepRoom(ByteBuffer& buffer, std::uint32_t position) {
  // position must not lie beyond capacity, or the unsigned subtraction below wraps.
  constexpr std::uint64_t kMinRoom = 4096;
  const std::uint64_t room = buffer.capacity - std::uint64_t{position};
  // Enough means 4096 bytes free and at least as much free as already used. At position 10000 with
  // capacity 12000 only 2000 are free, so the buffer grows to 2 * (10000 + 4096) = 28192.
  if (room >= kMinRoom && room >= position) return;
  // Worked out in 64 bits so that doubling cannot wrap, then capped at what the 32-bit capacity
  // can hold; at the cap the next line leaves the buffer as it is.
  const std::uint64_t wanted = std::min<std::uint64_t>(2 * (std::uint64_t{position} + kMinRoom),
                                                       std::numeric_limits<std::uint32_t>::max());
  if (wanted <= buffer.capacity) return;
  std::uint8_t* grown = ByteBufferGrowCopy(buffer.data, buffer.capacity, static_cast<std::uint32_t>(wanted));
  // The grown copy is a separate array, so the old one is released here and buffer owns the new
  // one.
  delete[] buffer.data;
  buffer.data = grown;
  buffer.capacity = static_cast<std::uint32_t>(wanted);
}

// A train's record, then car by car its freight animations and its derailed-car record.
void WriteTrainRecords(WireWriter& writer, const MultTrain& train) {
  // The train comes first because the loader finds it by id when it meets the records of its cars.
  WriteSavedTrainDescription(writer, train);
  for (std::uint32_t i = 0; i < train.carCount && i < train.cars.size(); ++i) {
    const MultWagon* car = train.cars[i].get();
    // An empty slot is skipped but still counted in i, so the indexes written stay those of the
    // train's car list.
    if (car == nullptr) continue;
    for (const auto& animation : car->freightAnims) {
      if (animation) WriteSavedCarFreightAnim(writer, *animation, train.id, i, car->mass);
    }
    if (const CargoRecord* cargo = TrainFindCargoRecord(train, car)) WriteSavedTrainCargo(writer, train.id, *cargo, i);
  }
}

// ---- reading: every record is read whole before the world changes ----

struct RouteNameRecord {};
// Carries nothing: the name is compared while reading, and the record then only triggers the reset
// of the old world.
struct SignalHeadsRecord {
  std::uint32_t unitCount = 0;
};
struct TrainCargoRecord {
  std::uint32_t trainId = 0;
  CargoRecordMsg cargo;
};
// Read again once the trains it may name are back.
struct RouteSettingRecord {
  // Offsets into SavedFile::bytes, so those bytes must stay in place until the record has been
  // applied.
  std::uint32_t bodyStart = 0, end = 0;
};
// Null for an event that could not be read: it is left out.
struct EventRecord {
  std::unique_ptr<TrainEvent> event;
};
using SavedRecord = std::variant<RouteNameRecord, JunctionStateMsg, SignalHeadsRecord, SavedSignalUnitMsg,
                                 PlayerRecordMsg, SavedTrainMsg, CarFreightAnimMsg, TrainCargoRecord,
                                 std::unique_ptr<MultWeatherArea>, RouteSettingRecord, EventRecord>;

struct SavedFile {
  std::vector<std::uint8_t> bytes;
  std::uint16_t version = 0;
  std::vector<SavedRecord> records;
};

// OtherRoute is kept apart from Refused so that LoadSituation can tell the user that the routes
// differ.
enum class ReadResult { Ok, Refused, OtherRoute };

// One record's body into its parsed form; false for an unknown type or a body
// that does not hold its fields. next is where the next record starts.
bool ParseRecord(std::uint16_t type, WireReader& body, std::uint32_t version, SavedFile& file, std::uint32_t& next,
                 bool& routeMatches) {
  switch (type) {
    case RecRouteName: {
      std::u16string trkPath;
      if (!ReadRouteNameRecord(body, trkPath)) return false;
      // A different route is not a malformed record: the function still returns true and reports
      // the mismatch through routeMatches. The comparison ignores case.
      routeMatches = platform::EqualsNoCase(trkPath, routeContext->names->trkPath);
      file.records.emplace_back(RouteNameRecord{});
      return true;
    }
    case MsgJunctionState: {
      JunctionStateMsg junction;
      if (!ReadJunctionState(body, junction)) return false;
      file.records.emplace_back(junction);
      return true;
    }
    case MsgSignalHeads: {
      SignalHeadsRecord heads;
      if (!ReadSavedSignalHeads(body, heads.unitCount)) return false;
      file.records.emplace_back(heads);
      // Reading goes on right behind the unit count, not behind the record's length, so that the
      // unit records following the count are met as records of their own.
      next = body.Position();
      return true;
    }
    case RecSignalUnit: {
      SavedSignalUnitMsg unit;
      if (!ReadSavedSignalUnit(body, unit)) return false;
      file.records.emplace_back(std::move(unit));
      return true;
    }
    case RecPlayer: {
      PlayerRecordMsg player;
      if (!ReadPlayerRecord(body, version, player)) return false;
      file.records.emplace_back(std::move(player));
      return true;
    }
    case MsgTrainDescription: {
      SavedTrainMsg train;
      if (!ReadSavedTrainDescription(body, version, train)) return false;
      file.records.emplace_back(std::move(train));
      return true;
    }
    case MsgCarFreightAnim: {
      CarFreightAnimMsg freight;
      if (!ReadSavedCarFreightAnim(body, version, freight)) return false;
      file.records.emplace_back(std::move(freight));
      return true;
    }
    case MsgTrainCargo: {
      TrainCargoRecord cargo;
      if (!ReadSavedTrainCargo(body, cargo.trainId, cargo.cargo)) return false;
      file.records.emplace_back(std::move(cargo));
      return true;
    }
    case MsgWeatherArea: {
      auto area = std::make_unique<MultWeatherArea>();
      WeatherAreaInit(*area);
      if (!ReadSavedWeatherArea(body, *area)) return false;
      file.records.emplace_back(std::move(area));
      return true;
    }
    case MsgRouteSetting: {
      // Only its form is checked here: its train comes back later in the load.
      RouteSettingRecord setting{body.Position(), body.End()};
      MultRouteSetting scratch;
      std::u16string error;
      if (!ReadRouteSetting(scratch, body, error)) return false;
      file.records.emplace_back(setting);
      return true;
    }
    case MsgTrainEvent: {
      EventRecord record{std::make_unique<TrainEvent>()};
      // An unreadable event does not refuse the file, unlike the other record types; a null is
      // stored and skipped when applied.
      if (!ReadEventRecord(body, *record.event)) record.event.reset();
      file.records.emplace_back(std::move(record));
      return true;
    }
    default:
      // One unknown type refuses the whole file, so a new kind of record needs a case here before
      // it is written.
      return false;
  }
}

// Fills file.records without touching the world, so a refusal at any point leaves the running
// session as it was.
ReadResult ReadSavedFile(std::u16string_view fileName, SavedFile& file) {
  std::optional<std::vector<std::uint8_t>> bytes = platform::ReadFileBytes(fileName);
  // Positions and lengths are 32-bit from here on, so a larger file is refused.
  if (!bytes || bytes->size() > std::numeric_limits<std::uint32_t>::max()) return ReadResult::Refused;
  file.bytes = std::move(*bytes);
  const auto size = static_cast<std::uint32_t>(file.bytes.size());
  const std::uint8_t* data = file.bytes.data();
  WireReader header(data, size);
  if (!ReadSavedSessionHeader(header, file.version)) return ReadResult::Refused;

  bool named = false;
  // The loop subtracts this from size without a sign, which relies on the header check having
  // found a file at least that long.
  std::uint32_t position = kSavedSessionHeaderBytes;
  // A record that would end beyond the file ends the records there.
  while (size - position >= kRecordHeaderBytes) {
    WireReader frame(data, size, position);
    const std::uint16_t type = frame.GetU16();
    const std::uint32_t length = frame.GetU32();
    // Summed in 64 bits, since a damaged length near the 32-bit maximum would wrap and seem to
    // fit. The records read so far are kept.
    if (std::uint64_t{position} + length > size) break;
    // A length below its own header cannot be right, and a length of 0 would keep the loop on the
    // same record for ever.
    if (length < kRecordHeaderBytes) return ReadResult::Refused;
    // The reader takes its end before its start. For a record at 100 with length 20 the body runs
    // from 106 to 120, and the next record starts at 120.
    WireReader body(data, position + length, position + kRecordHeaderBytes);
    std::uint32_t next = position + length;
    bool routeMatches = true;
    if (!ParseRecord(type, body, file.version, file, next, routeMatches)) return ReadResult::Refused;
    // Ends at once, so a file of another route gets its own message even if later records are
    // damaged.
    if (!routeMatches) return ReadResult::OtherRoute;
    named = named || type == RecRouteName;
    position = next;
  }
  // Without the route's name nothing says the file belongs to this route.
  return named ? ReadResult::Ok : ReadResult::Refused;
}

// ---- applying the records read ----

class SituationLoader {
 public:
  // Holds a reference, so file must outlive the loader. Applying releases objects out of the
  // records, so one loader runs once.
  explicit SituationLoader(SavedFile& file) : file_(file) {}

  void Run() {
    FreeTrainList(&trainList);
    ClearWeatherAreas();
    // Strictly in file order, because later records look up what earlier ones restored: trains
    // find their drivers among the players, and car records and route settings find their trains.
    for (SavedRecord& record : file_.records) std::visit([this](auto& r) { Apply(r); }, record);
    Finish();
  }

 private:
  void Apply(RouteNameRecord&) {
    FreeTrainList(&trainList);
    for (TDBNode& node : trackNodes) {
      if (node.type != kNodeJunction) continue;
      // The file lists only junctions that are off their main route or locked, so the others must
      // be put back to the default here.
      node.selectedBranch = node.mainRoute;
      node.locked = 0;
    }
    RemovePlayers(activePlayers);
    // These entries point to players that have just been removed, so they must not survive into
    // Finish.
    restored_.clear();
    junctions_.clear();
    ClearEvents();
  }

  void Apply(JunctionStateMsg& junction) {
    TDBNode* node = junction.nodeIndex < trackNodeCount && junction.nodeIndex < trackNodes.size()
                        ? &trackNodes[junction.nodeIndex]
                        : nullptr;
    // A branch the junction does not have is a change of the route as well.
    if (node == nullptr || node->type != kNodeJunction || junction.branch >= node->outPinCount) {
      // One box covers all junctions that do not fit. The record is dropped and loading goes on.
      if (!junctionWarned_) ErrorBox(kTdbChangedA);
      junctionWarned_ = true;
      return;
    }
    node->selectedBranch = junction.branch;
    node->locked = junction.locked;
    // Kept only once it has passed the checks, which lets Finish index trackNodes again without
    // repeating them.
    junctions_.push_back(junction);
  }

  void Apply(SignalHeadsRecord& heads) {
    // A differing count only warns: units are still restored in order as far as both sides reach.
    // The flag then keeps the head check from warning again.
    if (heads.unitCount == signalUnitCount) return;
    ErrorBox(kTdbChangedA);
    unitsWarned_ = true;
  }

  SignalUnit* UnitAt(std::int32_t index) const {
    // An index outside the list, -1 included, means no neighbour and gives null. The sign is
    // tested before the cast, which would turn -1 into a huge number.
    return index >= 0 && static_cast<std::uint32_t>(index) < UnitCount() ? &signalUnits[static_cast<std::size_t>(index)]
                                                                        : nullptr;
  }
  static std::uint32_t UnitCount() {
    // The smaller of the two counts, so that an index below it is valid in the vector as well.
    return std::min<std::uint32_t>(signalUnitCount, static_cast<std::uint32_t>(signalUnits.size()));
  }

  void Apply(SavedSignalUnitMsg& saved) {
    // Unit records carry no index; the n-th record goes to the n-th unit, and records beyond the
    // last unit are ignored.
    if (unitIndex_ >= UnitCount()) return;
    SignalUnit& unit = signalUnits[unitIndex_++];
    unit.aspect = saved.aspect;
    unit.controlMode = saved.controlMode;
    unit.distance = saved.distance;
    unit.prev = UnitAt(saved.prevIndex);
    unit.next = UnitAt(saved.nextIndex);
    // With a different number of heads the saved states cannot be matched to them, so the heads
    // keep their present state. The unit's own values and neighbours above are already restored.
    if (saved.headCount != unit.headCount) {
      if (!unitsWarned_) ErrorBox(kTdbChangedB);
      unitsWarned_ = true;
      return;
    }
    for (std::size_t k = 0; k < saved.heads.size() && k < unit.headCount && k < kMaxSignalUnitHeads; ++k) {
      SignalItem* head = unit.heads[k];
      if (head == nullptr) continue;
      const SignalHeadStateMsg& state = saved.heads[k];
      head->semaphorePosition = static_cast<std::uint16_t>(state.semaphorePosition);
      head->aspectState = state.aspect;
      head->drawState = state.drawState;
      // The saved controlMode of a head is its enabled value; only the names differ.
      head->enabled = state.controlMode;
      head->speedLimit = state.speedLimit;
    }
  }

  void Apply(PlayerRecordMsg& saved) {
    // What the player was doing when saved (being admitted, rejoining, kicked
    // for a ban) is over: he comes back as a remembered player who has left.
    std::uint32_t kept = kPlayerTrainOpsAllowed;
    if (file_.version >= kSaveVersionPlayerReport) kept |= kPlayerPositionKnown;
    // Held to the end of the function, so the new player is filled in completely before another
    // holder of the lock can see him.
    PlayerListLock lock;
    Player* player = NewPlayerInList(activePlayers);
    player->id = saved.id;
    player->kind = saved.kind;
    SetPlayerName(*player, saved.name);
    player->isNew = saved.isNew;
    player->inGame = saved.inGame;
    player->flags = (saved.flags & kept) | kPlayerLeft | kPlayerRefresh;
    player->ipv4Address = saved.ipv4Address;
    player->port = saved.port;
    player->reportedTrainId = saved.reportedTrainId;
    player->reportedValue = saved.reportedValue;
    player->firstPosition = saved.first;
    player->secondPosition = saved.second;
    // Ticks of the saving run mean nothing in this one, so both times start afresh.
    player->lastActivity = player->loginTick = platform::GetTickCount();
    player->loggedIn = 1;
    player->changed = 1;
    // The helped player may come later in the file, so only his id is noted and Finish looks him
    // up.
    restored_.emplace_back(player, saved.helpedId);
  }

  void Apply(SavedTrainMsg& saved) {
    const std::uint32_t id = saved.train.id;
    // Ids name trains on the wire and in the records that follow: a second
    // train of an id would take the first one's messages and loads.
    if (FindTrainById(id, trainList) != nullptr) {
      ErrorBox(platform::FormatWide(u"Failed to restore train ID%i", id));
      return;
    }
    // Works because player records precede the trains in the file; the saved id becomes a pointer
    // here.
    saved.train.driver = FindPlayerById(saved.driverId, activePlayers);
    // A train without cars cannot stand anywhere.
    if (saved.train.cars.empty()) saved.train.carsWellFormed = false;
    MultTrain* train = TrainLoadFromSave(new MultTrain, saved.train, file_.version, &trainList);
    // carCount is the test for success: a train that came back without cars is reported and
    // destroyed, and the remaining records are still applied.
    if (train->carCount > 0) return;
    ErrorBox(platform::FormatWide(u"Failed to restore train ID%i", id));
    TrainDestroy(train, true);
  }

  void Apply(CarFreightAnimMsg& freight) {
    MultTrain* train = FindTrainById(freight.trainId, trainList);
    MultWagon* car = train != nullptr ? TrainGetCar(*train, freight.carIndex) : nullptr;
    // The train may have failed to load or the index may not fit; the record is then skipped
    // without a message.
    if (car == nullptr) return;
    car->mass = freight.carMass;
    CarUpdateFreightAnim(*car, freight.animation);
  }

  void Apply(TrainCargoRecord& cargo) {
    if (MultTrain* train = FindTrainById(cargo.trainId, trainList))
      TrainAddCargoRecord(*train, cargo.cargo.carIndex, cargo.cargo.record);
  }

  // release hands the area over to the weather list, which owns it from here.
  void Apply(std::unique_ptr<MultWeatherArea>& area) { AddWeatherArea(area.release()); }

  void Apply(RouteSettingRecord& record) {
    // End before start, as in ReadSavedFile. The body is read a second time because the trains it
    // names exist only now.
    WireReader body(file_.bytes.data(), record.end, record.bodyStart);
    auto setting = std::make_unique<MultRouteSetting>();
    std::u16string error;
    // A route or train that is not there any more drops the setting.
    if (!ReadRouteSetting(*setting, body, error) || setting->state == kRouteSettingRefused) return;
    AppendRouteSetting(setting.release(), routeSettings);
  }

  void Apply(EventRecord& record) {
    if (record.event) AddLoadedEvent(record.event.release());
  }

  void Finish() {
    // A train laid over a junction twice (longer than the loop it stands in)
    // sets it again as it comes back by the other branch: the file's branches
    // hold, or each load would turn such a junction over. (Its lock stays
    // set: laying a train only ever locks.)
    for (const JunctionStateMsg& junction : junctions_)
      trackNodes[junction.nodeIndex].selectedBranch = junction.branch;
    // All players are in the list by now, so the order in which helper and helped were saved does
    // not matter.
    for (auto& [player, helpedId] : restored_) player->helpedPlayer = FindPlayerById(helpedId, activePlayers);
    // A driver saved without a position stands at the head of his first train.
    for (Player* player = activePlayers; player != nullptr; player = player->next) {
      // Tile 0/0 stands for no position. Players who are not drivers, and drivers with a position,
      // are left as they are.
      if (player->kind != kPlayerKindDriver || player->firstPosition.tileX != 0 || player->firstPosition.tileZ != 0)
        continue;
      for (const MultTrain* train = trainList; train != nullptr; train = train->next) {
        if (train->driver != player) continue;
        player->firstPosition = train->head.position;
        break;
      }
    }
    LinkAllSignalUnits();
    ProcessPlayerStates();
    ClampEventTimes(gameClockDay);
  }

  SavedFile& file_;
  // The unit that takes the next unit record; it moves on even when that unit's heads do not
  // match.
  std::uint32_t unitIndex_ = 0;
  bool junctionWarned_ = false;
  bool unitsWarned_ = false;  // the shared unit flag: one warning about the units at most
  std::vector<std::pair<Player*, std::uint32_t>> restored_;  // with their saved helped ids
  std::vector<JunctionStateMsg> junctions_;                    // the states applied, in file order
};

// Both pointers are tested because saving reads the route's names through the context.
bool SessionOpen() { return routeContext != nullptr && routeContext->names != nullptr; }

}  // namespace

std::u16string MakeSaveFileName() {
  std::u16string routeId = SessionOpen() ? routeContext->names->routeId : std::u16string();
  for (char16_t& c : routeId) {
    // A slash from the .trk text would turn part of the name into a folder, so "a/b" becomes
    // "a_b"; control characters are replaced as well.
    if (c < 0x20 || c == u'/' || c == u'\\') c = u'_';
  }
  const platform::LocalDateTime now = platform::LocalNow();
  // Month, day and time are padded to two digits, so the names of one route sort by time.
  return platform::FormatWide(u"%s %i%02i%02i_%02i%02i%02i.savmult", routeId, now.year, now.month, now.day, now.hour,
                              now.minute, now.second);
}

bool SaveSituation(std::u16string_view fileName) {
  if (!SessionOpen()) return false;
  ByteBuffer buffer;
  WireWriter writer(buffer);
  // Opens the outer record around everything that follows; EndRecord closes it with this value at
  // the end.
  const std::uint32_t file = WriteSavedSessionHeader(writer);
  WriteRouteNameRecord(writer, routeContext->names->trkPath);
  for (const TDBNode& node : trackNodes) {
    // Junctions in their default state are left out, which is why loading first resets them all.
    if (node.type == kNodeJunction && (node.selectedBranch != node.mainRoute || node.locked != 0))
      WriteJunctionState(writer, node);
  }
  KeepRoom(buffer, writer.Position());
  WriteSavedSignalHeads(writer);
  {
    // The server thread changes the players; after half a second the save goes on without it.
    const bool held = playerSemaphore != nullptr && playerSemaphore->Wait(kPlayerListWaitMs);
    for (const Player* player = activePlayers; player != nullptr; player = player->next) {
      KeepRoom(buffer, writer.Position());
      WritePlayerRecord(writer, *player);
    }
    // Trains are written under the same hold as the players, because they refer to players as
    // their drivers.
    for (const MultTrain* train = trainList; train != nullptr; train = train->next) {
      KeepRoom(buffer, writer.Position());
      WriteTrainRecords(writer, *train);
    }
    // Released only if the wait succeeded; otherwise the count would rise and let two holders in
    // at once.
    if (held) playerSemaphore->Release();
  }
  for (const MultWeatherArea* area = GetWeatherAreas(); area != nullptr; area = area->next) {
    KeepRoom(buffer, writer.Position());
    WriteSavedWeatherArea(writer, *area);
  }
  // Comes after the trains, since reading a setting back needs its train to exist.
  for (const MultRouteSetting* setting = routeSettings; setting != nullptr; setting = setting->next) {
    KeepRoom(buffer, writer.Position());
    WriteRouteSetting(*setting, writer);
  }
  for (const TrainEvent* event = trainEvents.events; event != nullptr; event = event->next) {
    KeepRoom(buffer, writer.Position());
    WriteEventRecord(writer, *event);
  }
  writer.EndRecord(file);
  // Checked once at the end and before the disk is touched, so a failed write leaves an earlier
  // file of this name alone.
  if (!writer.Ok()) return false;
  return platform::ReplaceFileContents(fileName, buffer.data, writer.Position());
}

// The world changes only after the whole file has been read and found to fit; both failing results
// return before Run.
bool LoadSituation(std::u16string_view fileName) {
  if (!SessionOpen()) return false;
  SavedFile file;
  switch (ReadSavedFile(fileName, file)) {
    case ReadResult::Refused:
      return false;
    case ReadResult::OtherRoute:
      Console().MessageBox(u"Routes not match", u"Error", mb::kOk);
      return false;
    case ReadResult::Ok:
      break;
  }
  SituationLoader(file).Run();
  return true;
}

std::u16string SavesFolder(const std::u16string& programFolder) {
  std::u16string folder = programFolder;
  if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder.push_back(u'/');
  folder += u"SAVES";
  std::error_code error;
  // The overload with an error code does not throw. A folder that already exists is no error, and
  // one that cannot be made shows up when a save into it fails.
  std::filesystem::create_directories(platform::ToFsPath(folder), error);
  return folder;
}

void SaveSituationAsFile(std::u16string_view fileName) {
  if (!SaveSituation(fileName)) ErrorBox(u"Failed to save file");
}

bool MayOpenSituation() {
  // LoadSituation does not test this itself, so a caller has to ask here first.
  if (serverOn.load() == 0) return true;
  ErrorBox(u"Can't load situation while server is running");
  return false;
}

void OpenSituationFile(std::u16string_view fileName) {
  if (!LoadSituation(fileName)) ErrorBox(u"Failed to open file");
}

bool AutoSave() {
  // The name carries the time to the second, so an auto save adds a file and does not replace the
  // previous one.
  if (SaveSituation(u"SAVES\\Auto " + MakeSaveFileName())) return true;
  ErrorBox(u"Failed to auto save");
  return false;
}
