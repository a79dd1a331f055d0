// The route assembly window without its widgets: a train's chain of route
// settings, the search for the next route point ahead of the chain's end
// with the train routes that leave it in the direction of travel, and what
// the window's buttons do with them (set the chosen route through the
// route-setting engine, cancel routes from the end of the chain). The chain
// is held by setting ids with the train's id and looked up again for every
// read: a setting may go at any time (passed, cancelled elsewhere, or during
// a wait for a question or the server). The form shows this state and hands
// the user's input to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "route/msts/world_position.h"
#include "route/track/track_position.h"

struct MultRouteSetting;
struct QELRoutePoint;
struct QELTrainRoute;

// Colours as the form library has them: a Windows colour value 0x00BBGGRR,
// or a system colour (the high bit set, the system's colour index below).
inline constexpr std::uint32_t kClBlack = 0x000000;
inline constexpr std::uint32_t kClWhite = 0xFFFFFF;
inline constexpr std::uint32_t kClInfoText = 0x80000017;  // COLOR_INFOTEXT
inline constexpr std::uint32_t kClHotLight = 0x8000001A;  // COLOR_HOTLIGHT

// How far the candidate search walks ahead of the chain's end, in all.
inline constexpr float kRouteCandidateSearch_m = 100000.0f;

// A list entry's text and background colour.
struct ItemColours {
  std::uint32_t text = kClBlack;
  std::uint32_t background = kClWhite;
};

// A candidate setting of the route: from and to its start and end point
// (swapped when reversed), everything else 0.
void InitRouteSetting(MultRouteSetting& setting, QELTrainRoute* route, std::uint8_t reversed);

class RouteAssembly {
 public:
  RouteAssembly();
  ~RouteAssembly();
  RouteAssembly(const RouteAssembly&) = delete;
  RouteAssembly& operator=(const RouteAssembly&) = delete;

  // The window's state.
  TrackPosition chainNear;  // the search starts here: the train's tail or the last route's near end
  TrackPosition chainFar;   // or here, turned round, while the toggle is down
  TrackPosition trainTail;  // the train's ends when the window was opened
  TrackPosition trainHead;
  std::uint8_t reverseToggle = 0;
  std::uint8_t chainTailLeads = 0;  // given to the next route added
  std::uint8_t trainTailLeads = 0;  // the train's own, or as toggled before the first route
  float foundDistance = 0;          // the last search step, to the route point found
  QELRoutePoint* foundPoint = nullptr;
  std::uint32_t trainId = 0;
  // The settings of lbRoute in chain order, by id (of this train).
  std::vector<std::uint32_t> assembled;
  // The settings offered in cbRoutePoint; owned.
  std::vector<std::unique_ptr<MultRouteSetting>> candidates;

  // What the controls show.
  bool open = false;                          // the window is shown
  std::u16string trainName;                   // labTrainName
  bool directionDown = false;                 // btDirection
  std::vector<std::u16string> routeRows;      // lbRoute, one per assembled setting
  std::int32_t routeRow = -1;                 // lbRoute's selection
  std::u16string stationName;                 // labStation
  bool followStation = true;                  // btFollowLoc
  std::vector<std::u16string> candidateRows;  // cbRoutePoint, one per candidate
  std::int32_t candidateRow = -1;             // cbRoutePoint's choice
  std::u16string priorityText = u"0";         // edtPriority
  std::vector<std::u16string> stationRoutes;  // lbStationRoutes

  // The console's view is centred on a world point (none: nothing happens).
  std::function<void(const WorldPosition&)> centreViewOn;
  // Message boxes of the window itself; the console's when not set.
  std::function<int(std::u16string_view text, std::u16string_view caption, std::uint32_t flags)> messageBox;

  // OpenAssembleRouteForm: the state for the train; false (nothing opened)
  // when there is no such train.
  bool Open(std::uint32_t train);
  // FormClose: the highlight goes, the view goes back to the train while
  // btFollowLoc is down, the candidates are freed. Nothing while closed.
  void Close();

  // FillRouteCandidates.
  void FillRouteCandidates();
  // FormatRouteSettingText: the route's name, else its destination's, with
  // " [П]" for a passenger platform and " =<length>м" for a station track.
  static std::u16string FormatRouteSettingText(const MultRouteSetting& setting);

  // btDirectionClick with the button's new state.
  void DirectionClicked(bool down);
  // btAddClick with the candidate chosen; true when it was set.
  bool AddClicked();
  // btUnsetClick with the route row chosen.
  void UnsetClicked();
  // cbRoutePointSelect: the candidate's first path is highlighted on the map.
  void CandidateChosen(std::int32_t row);

  // The listed setting of an assembled row; null when it is gone.
  MultRouteSetting* AssembledSetting(std::size_t row) const;

  // cbRoutePointDrawItem and lbRouteDrawItem.
  ItemColours CandidateColours(std::int32_t row, bool selected) const;
  ItemColours RouteRowColours(std::int32_t row, bool selected) const;

 private:
  int Box(std::u16string_view text, std::u16string_view caption, std::uint32_t flags) const;
  void FreeCandidates();
  // The chain goes on from the destination of the route (run reversed or not).
  void ContinueAfter(const QELTrainRoute* route, std::uint8_t reversed);
  // After a wait: whether the session and this opening of the window still stand.
  bool StillOpen(std::uint64_t opening) const;

  // Each opening and closing counts, so that what a wait finds afterwards can
  // tell whether the window it began in is still there.
  std::uint64_t opening_ = 0;
};
