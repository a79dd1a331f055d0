// The route assembly window's state and what its buttons do.
#include "console/state/route_assembly.h"

#include <algorithm>
#include <unordered_set>

#include "console/state/console_edit_modes.h"
#include "dispatch/route_setting_engine.h"
#include "dispatch/route_settings.h"
#include "dispatch/trains.h"
#include "platform/numbers.h"
#include "platform/wide_format.h"
#include "route/data/route_data.h"
#include "route/data/route_points.h"
#include "route/msts/console_link.h"
#include "route/msts/route_context.h"
#include "route/track/track_nodes.h"

namespace {

// Drawing colours of the lists (Windows colour values).
constexpr std::uint32_t kWrongWayText = 0x800080;   // purple
// The colour values put blue in the high byte and red in the low one: 0x0000FF is pure red,
// 0xFF0000 pure blue, and equal bytes as here give a grey.
constexpr std::uint32_t kShuntingText = 0x808080;   // grey
constexpr std::uint32_t kMainLineText = 0x008000;   // green
constexpr std::uint32_t kChosenBackground = 0xC0DCC0;
constexpr std::uint32_t kGoneText = 0x808080;       // grey
constexpr std::uint32_t kBlue = 0xFF0000;
constexpr std::uint32_t kAqua = 0xFFFF00;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kMaroon = 0x000080;
constexpr std::uint32_t kYellow = 0x00FFFF;

// The platform's conversion error for an edit field that holds no integer.
std::u16string NotAnIntegerText(std::u16string_view text) {
  return u"'" + std::u16string(text) + u"' is not a valid integer value";
}

// Gives an empty string for a setting without a route or a route without a station, so a list row
// can be built for either.
std::u16string StationOf(const QELTrainRoute* route) {
  return route != nullptr && route->station != nullptr ? route->station->name : std::u16string();
}

// The train's number, and its name in brackets when it has one.
std::u16string TrainText(const MultTrain& train, std::u16string_view beforeName) {
  std::u16string text = platform::FormatWide(u"%u", train.number);
  if (!train.name.empty()) text += std::u16string(beforeName) + u"(" + train.name + u")";
  return text;
}

// Whether some path of the route passes the junction in the given direction
// (0 facing, 1 trailing).
bool RoutePassesJunction(const QELTrainRoute* route, const TDBNode* junction, std::uint8_t direction) {
  // Scans the whole path table, since a route may have several paths. One path through the
  // junction the right way is enough, and null entries are skipped.
  for (std::uint32_t i = 0; i < trainRoutePaths.count; ++i) {
    QELTrainRoutePath* path = trainRoutePaths.items[i];
    if (path == nullptr || path->route != route) continue;
    const TrackPosition* point = FindTrainRoutePathPoint(*path, junction);
    if (point != nullptr && point->direction == direction) return true;
  }
  return false;
}

// The order of the candidates: main-line routes to plain points, the other
// routes to plain points, routes to shunting points, routes to wrong-way points.
int CandidateRank(const MultRouteSetting& setting) {
  // A lower rank is listed first. A setting without a target point counts as leading to a plain
  // one, but its route must not be null. A target with both flags ranks as shunting, because that
  // flag is tested first.
  const std::uint32_t to = setting.to != nullptr ? setting.to->flags : 0;
  if ((to & (kRoutePointWrongWay | kRoutePointShunting)) == 0)
    return (setting.route->flags & kTrainRouteMainLine) != 0 ? 0 : 1;
  return (to & kRoutePointShunting) != 0 ? 2 : 3;
}

}  // namespace

// Every field is first put back to its default, so nothing of an earlier use survives. The route
// must not be null. Run in reverse, a route from A to B becomes a setting from B to A.
void InitRouteSetting(MultRouteSetting& setting, QELTrainRoute* route, std::uint8_t reversed) {
  setting = MultRouteSetting{};
  setting.route = route;
  setting.reversed = reversed;
  setting.from = reversed != 0 ? route->end : route->start;
  setting.to = reversed != 0 ? route->start : route->end;
}

RouteAssembly::RouteAssembly() = default;
RouteAssembly::~RouteAssembly() = default;

// An installed messageBox hook takes the place of the console's own box, and its answer is
// returned unchanged.
int RouteAssembly::Box(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) const {
  return messageBox ? messageBox(text, caption, flags) : Console().MessageBox(text, caption, flags);
}

// The candidates are owned here and destroyed with the list. The row texts and the chosen row go
// with them, so that no index outlives the list it points into.
void RouteAssembly::FreeCandidates() {
  candidates.clear();
  candidateRows.clear();
  candidateRow = -1;
}

// Guards the code after a call that may wait. Open and Close both advance opening_, so a window
// closed and opened again meanwhile, even for the same train, no longer matches the number taken
// before the call.
bool RouteAssembly::StillOpen(std::uint64_t opening) const {
  return open && opening_ == opening && routeContext != nullptr;
}

// The window keeps ids instead of pointers because a setting can go while its row is still shown.
// Null means the row is out of range or its setting is no longer this train's.
MultRouteSetting* RouteAssembly::AssembledSetting(std::size_t row) const {
  if (row >= assembled.size()) return nullptr;
  MultRouteSetting* setting = FindRouteSetting(routeSettings, assembled[row]);
  // An id given again to another train's setting is not this one.
  if (setting == nullptr || setting->train == nullptr || setting->train->id != trainId) return nullptr;
  return setting;
}

// Moves both chain ends to those of the given route and puts the direction back to forward.
// chainTailLeads is left alone, so a caller that needs another leading end sets it itself.
void RouteAssembly::ContinueAfter(const QELTrainRoute* route, std::uint8_t reversed) {
  GetTrainRouteEndPosition(chainNear, route, reversed, 0);
  GetTrainRouteEndPosition(chainFar, route, reversed, 1);
  reverseToggle = 0;
  directionDown = false;
}

// An unknown train returns false before anything is changed, so the state of an earlier opening
// stays as it was.
bool RouteAssembly::Open(std::uint32_t train) {
  const MultTrain* record = FindTrainById(train, trainList);
  if (record == nullptr) return false;
  FreeCandidates();
  // Invalidates an add or an unset that is still waiting from an earlier opening.
  ++opening_;
  open = true;
  trainName = TrainText(*record, u" ");
  trainId = record->id;
  // Without routes the chain is the train itself: its tail is the near end and its head the far
  // end. UnsetClicked returns to these two copies when no earlier route is left.
  trainTail = chainNear = record->tail;
  trainHead = chainFar = record->head;
  trainTailLeads = reverseToggle = (record->flags & kTrainTailLeads) != 0 ? 1 : 0;
  chainTailLeads = reverseToggle;
  directionDown = reverseToggle != 0;

  assembled.clear();
  routeRows.clear();
  routeRow = -1;
  const MultRouteSetting* last = nullptr;
  for (const MultRouteSetting* s = FindTrainRouteSetting(trainId, 0); s != nullptr; s = NextTrainRouteSetting(s)) {
    assembled.push_back(s->id);
    routeRows.push_back(StationOf(s->route) + u": " + FormatRouteSettingText(*s));
    // A setting without a route is listed too, but the chain cannot go on from it; the last one
    // that has a route is used.
    if (s->route != nullptr) last = s;
  }
  if (last != nullptr) {
    ContinueAfter(last->route, last->reversed);
    // The chain goes on with the end that runs its last route leading.
    chainTailLeads = last->tailLeads;
  }
  FillRouteCandidates();
  return true;
}

// The window is marked closed and the opening number advanced before the view and the highlight
// are touched, so a command still waiting finds itself outdated. A second call does nothing.
void RouteAssembly::Close() {
  if (!open) return;
  open = false;
  ++opening_;
  SetHighlightedRoutePath(nullptr);
  if (followStation && centreViewOn) centreViewOn(trainTail.position);
  FreeCandidates();
  stationRoutes.clear();
  stationName.clear();
  foundPoint = nullptr;
}

// Rebuilds the candidates from the end of the chain. It steps from route point to route point
// until one is found where at least one route can begin. On an early return the lists stay empty
// and foundPoint null.
void RouteAssembly::FillRouteCandidates() {
  FreeCandidates();
  stationRoutes.clear();
  stationName.clear();
  foundPoint = nullptr;

  TrackPosition p = chainNear;
  // Forward, the search starts at the near end as that end faces. Reversed, it starts at the far
  // end with the direction turned round, 0 becoming 1 and 1 becoming 0. Only the copy p is
  // changed, so the chain ends stay valid for the next click.
  if (reverseToggle != 0) {
    p = chainFar;
    p.direction ^= 1;
  }
  // On a loop the search would meet the points it passed again: it ends at
  // the first one met twice, and after 100 km of track in all.
  std::unordered_set<const QELRoutePoint*> met;
  float total = 0;
  QELRoutePoint* r = nullptr;
  std::vector<std::unique_ptr<MultRouteSetting>> found;
  while (found.empty()) {
    // The limit covers all steps together. After steps of 30 km and 25 km, 45 km of the 100 km are
    // left for the next one.
    const float rest = kRouteCandidateSearch_m - total;
    if (rest <= 0) return;
    r = FindNextRoutePointAhead(p, rest, 0);
    if (r == nullptr) return;
    total += p.sectionLength;
    if (total > kRouteCandidateSearch_m || !met.insert(r).second) return;

    std::uint8_t travel = p.direction == 0 ? 1 : 0;
    // The junction that follows the point decides which of the routes touching the point lie ahead
    // of the train. Without one no route can be matched and the search ends.
    const TDBNode* junction = FindNextNodeOfType(p.node, travel, kNodeJunction, false);
    if (junction == nullptr) return;
    // How the train passes the junction: entered at its trunk (the walk then
    // goes on toward its branches) facing, else trailing. A route run
    // reversed passes each of its junctions the other way.
    const std::uint8_t pass = travel != 0 ? 0 : 1;
    for (std::uint32_t i = 0; i < trainRoutes.count; ++i) {
      QELTrainRoute* route = trainRoutes.items[i];
      if (route == nullptr) continue;
      std::uint8_t reversed;
      // The start is tested first, so a route with both ends at this point is offered unreversed.
      // A one-way route is never offered from its end.
      if (route->start == r)
        reversed = 0;
      else if (route->end == r && (route->flags & kTrainRouteOneWay) == 0)
        reversed = 1;
      else
        continue;
      // The exclusive or turns the wanted direction round for a reversed run. With pass 0
      // (facing), an unreversed route must have the junction stored with 0, and a reversed one
      // with 1.
      if (!RoutePassesJunction(route, junction, reversed ^ pass)) continue;
      auto candidate = std::make_unique<MultRouteSetting>();
      InitRouteSetting(*candidate, route, reversed);
      found.push_back(std::move(candidate));
    }
  }

  if (r->station != nullptr) stationName = r->station->name;
  // This is the length of the last step alone, not the total; AddClicked hands it on as the
  // approach distance.
  foundDistance = p.sectionLength;
  foundPoint = r;
  const QELRouteStation* station = found.front()->route->station;
  // Lists the settings already made at the station of the first route found, whichever train they
  // belong to.
  for (const MultRouteSetting* s = FindStationRouteSetting(station, 0); s != nullptr; s = NextStationRouteSetting(s)) {
    std::u16string line = u"Поезд ";
    if (s->train != nullptr) line += TrainText(*s->train, u"");
    line += u": ";
    line += GetTrainRouteDisplayName(s->route, s->reversed != 0);
    stationRoutes.push_back(std::move(line));
  }
  if (followStation && centreViewOn) centreViewOn(r->point1.position);

  // The sort is stable, so candidates of equal rank keep the order of the route table.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return CandidateRank(*a) < CandidateRank(*b);
  });
  candidates = std::move(found);
  // The texts are made after the sorting, because a row number must mean the same candidate in
  // both lists.
  for (const auto& candidate : candidates) candidateRows.push_back(FormatRouteSettingText(*candidate));
}

// The route's own name comes first, and the target point's name stands in when it is empty. A
// route named "5" to a station track with a platform and a length of 849.6 m reads "5 [П] =850м".
std::u16string RouteAssembly::FormatRouteSettingText(const MultRouteSetting& setting) {
  const QELRoutePoint* to = setting.to;
  std::u16string text;
  if (setting.route != nullptr && !setting.route->name.empty())
    text = setting.route->name;
  else if (to != nullptr)
    text = to->name;
  if (to == nullptr) return text;
  if ((to->flags & kRoutePointPassengerPlatform) != 0) text += u" [П]";
  if (to->type == kRoutePointStationTrack) text += platform::FormatWide(u" =%0.0fм", to->trackLength);
  return text;
}

void RouteAssembly::DirectionClicked(bool down) {
  reverseToggle = down ? 1 : 0;
  directionDown = down;
  // While no route is assembled, the direction also decides which end of the train leads. Later
  // the toggle only turns the search round, and trainTailLeads keeps the choice for when the chain
  // is emptied again.
  if (assembled.empty()) trainTailLeads = chainTailLeads = reverseToggle;
  FillRouteCandidates();
}

bool RouteAssembly::AddClicked() {
  if (candidateRow < 0 || static_cast<std::size_t>(candidateRow) >= candidates.size()) return false;
  std::int32_t priority = 0;
  // The priority is checked before the candidate is taken out, so a wrong entry leaves the list
  // and the selection untouched.
  if (!platform::TryParseInt(priorityText, priority)) {
    Box(NotAnIntegerText(priorityText), u"QEL Dispatcher", mb::kOk | mb::kIconError);
    return false;
  }
  // The candidate leaves the list while the engine has it: a question or a
  // server's answer may be waited for, and the window may close meanwhile.
  const std::size_t index = static_cast<std::size_t>(candidateRow);
  std::unique_ptr<MultRouteSetting> setting = std::move(candidates[index]);
  const std::u16string row = candidateRows[index];
  candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(index));
  candidateRows.erase(candidateRows.begin() + static_cast<std::ptrdiff_t>(index));
  candidateRow = -1;

  // A copy for the refusal case, taken before the chain's values are written and before the engine
  // can change the setting.
  const MultRouteSetting before = *setting;
  const bool chainEmpty = assembled.empty();
  if (!chainEmpty) setting->holdNext = reverseToggle;
  setting->tailLeads = chainTailLeads;
  setting->approachDistance = foundDistance;
  setting->priority = priority;

  const std::uint64_t opening = opening_;
  std::u16string error;
  if (SetTrainRoute(setting.get(), trainId, error, false, false)) {
    // Listed: the list owns it (and frees it if the session closed meanwhile).
    MultRouteSetting* listed = setting.release();
    // This test must come before listed is read: if the session closed during the call, the
    // setting may already be freed.
    if (!StillOpen(opening)) return true;
    // Has to run before ContinueAfter, which sets reverseToggle to 0. The first route needs no
    // swap, because chainTailLeads already follows the chosen direction while the chain is empty.
    if (reverseToggle != 0 && !chainEmpty) chainTailLeads ^= 1;
    assembled.push_back(listed->id);
    routeRows.push_back(StationOf(listed->route) + u": " + row);
    ContinueAfter(listed->route, listed->reversed);
    FillRouteCandidates();
    return true;
  }
  // The candidate is still owned by the local pointer here and is freed on return.
  if (!StillOpen(opening)) return false;
  // Refused: the candidate is offered again as it was.
  *setting = before;
  candidates.insert(candidates.begin() + static_cast<std::ptrdiff_t>(index), std::move(setting));
  candidateRows.insert(candidateRows.begin() + static_cast<std::ptrdiff_t>(index), row);
  candidateRow = static_cast<std::int32_t>(index);
  Box(error, u"Не удалось задать маршрут", mb::kOk | mb::kIconInformation);
  return false;
}

// Cancels the chosen route and all that follow it, since the later ones continue from it.
void RouteAssembly::UnsetClicked() {
  if (routeRow < 0 || static_cast<std::size_t>(routeRow) >= assembled.size()) return;
  const std::size_t chosen = static_cast<std::size_t>(routeRow);
  const std::uint64_t opening = opening_;
  // Removes a row from both lists and keeps routeRow on the same entry: with row 3 chosen,
  // dropping row 1 makes it 2, and dropping row 3 itself makes it -1.
  const auto dropRow = [this](std::size_t row) {
    assembled.erase(assembled.begin() + static_cast<std::ptrdiff_t>(row));
    routeRows.erase(routeRows.begin() + static_cast<std::ptrdiff_t>(row));
    if (routeRow == static_cast<std::int32_t>(row))
      routeRow = -1;
    else if (routeRow > static_cast<std::int32_t>(row))
      --routeRow;
  };
  // Runs from the last row down to the chosen one. With four rows and row 1 chosen it cancels 3, 2
  // and 1, so the indexes still to come are not shifted by the erasing.
  for (std::size_t i = assembled.size(); i-- > chosen;) {
    MultRouteSetting* setting = AssembledSetting(i);
    if (setting == nullptr) {
      dropRow(i);
      Box(u"Не удалось отменить маршрут. Возможно маршрут был изменен.", u"Ошибка", mb::kOk);
      return;
    }
    // The earlier setting by id: the cancelling may wait, and it may go meanwhile.
    const MultRouteSetting* prev = PrevTrainRouteSetting(setting);
    const std::uint32_t prevId = prev != nullptr ? prev->id : 0;
    std::u16string error;
    const bool cancelled = CancelRouteSetting(setting, error, false, true, false);
    if (!StillOpen(opening)) return;
    if (!cancelled) {
      if (!error.empty()) Box(error, u"Не удалось отменить маршрут", mb::kOk | mb::kIconInformation);
      return;
    }
    dropRow(i);
    // The chain end and the candidates are worked out once, after the chosen row itself has gone.
    if (i != chosen) continue;
    const MultRouteSetting* earlier = prev != nullptr ? FindRouteSetting(routeSettings, prevId) : nullptr;
    // The setting found by its id must still have a route and belong to this train; otherwise the
    // chain falls back to the train's own ends.
    if (earlier != nullptr && earlier->route != nullptr && earlier->train != nullptr &&
        earlier->train->id == trainId) {
      ContinueAfter(earlier->route, earlier->reversed);
      chainTailLeads = earlier->tailLeads;
    } else {
      chainNear = trainTail;
      chainFar = trainHead;
      reverseToggle = chainTailLeads = trainTailLeads;
      directionDown = reverseToggle != 0;
    }
    FillRouteCandidates();
  }
}

// A row outside the list clears both the choice and the highlight. Otherwise the first path of the
// candidate's route is highlighted on the map.
void RouteAssembly::CandidateChosen(std::int32_t row) {
  const bool valid = row >= 0 && static_cast<std::size_t>(row) < candidates.size();
  candidateRow = valid ? row : -1;
  SetHighlightedRoutePath(valid ? GetTrainRoutePath(candidates[static_cast<std::size_t>(row)]->route, 0) : nullptr);
}

ItemColours RouteAssembly::CandidateColours(std::int32_t row, bool selected) const {
  ItemColours colours;
  colours.background = selected ? kChosenBackground : kClWhite;
  colours.text = kClInfoText;
  if (row < 0 || static_cast<std::size_t>(row) >= candidates.size()) return colours;
  const MultRouteSetting& c = *candidates[static_cast<std::size_t>(row)];
  const std::uint32_t to = c.to != nullptr ? c.to->flags : 0;
  // Wrong-way is tested before shunting, so a target with both flags is shown purple.
  if ((to & kRoutePointWrongWay) != 0)
    colours.text = kWrongWayText;
  else if ((to & kRoutePointShunting) != 0)
    colours.text = kShuntingText;
  else if (c.route != nullptr && (c.route->flags & kTrainRouteMainLine) != 0)
    colours.text = kMainLineText;
  return colours;
}

ItemColours RouteAssembly::RouteRowColours(std::int32_t row, bool selected) const {
  ItemColours colours;
  colours.background = selected ? kClHotLight : kClWhite;
  const MultRouteSetting* setting = row >= 0 ? AssembledSetting(static_cast<std::size_t>(row)) : nullptr;
  // The setting has gone or now belongs to another train; its row stays, in grey, until it is
  // unset or the window is opened again.
  if (setting == nullptr) {
    colours.text = kGoneText;
    return colours;
  }
  switch (setting->state) {
    case kRouteSettingWaiting:
      colours.text = selected ? kClWhite : kClBlack;
      break;
    case kRouteSettingSet:
      colours.text = selected ? kClWhite : kBlue;
      break;
    case kRouteSettingPartlySet:
      colours.text = selected ? kYellow : kAqua;
      break;
    case kRouteSettingOccupied:
      colours.text = kRed;
      break;
    default:
      colours.text = kMaroon;
      break;
  }
  return colours;
}
