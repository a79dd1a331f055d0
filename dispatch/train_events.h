// TrainEvent: what a dispatcher must notice about a train (overspeed, a
// closed signal passed or approached, a junction trailed through, a
// derailment), in the events list of the session; the reports that open or
// extend events, their grid rows as the events window shows them (Qt-free,
// newest first) and the display rule of the window's importance and
// inactive settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint8_t kEventOverspeed = 0;
inline constexpr std::uint8_t kEventSignalPassed = 1;
inline constexpr std::uint8_t kEventJunctionTrailed = 2;
inline constexpr std::uint8_t kEventDerailment = 3;
inline constexpr std::uint8_t kEventSignalApproached = 7;

inline constexpr std::int16_t kEventHidden = -1;

struct TrainEvent {
  std::uint32_t id = 0;        // from the event counter, unique while the program runs
  std::uint8_t type = 0;
  std::int16_t severity = 0;   // 1 low, 2 medium, 3 high; -1 hidden
  std::uint8_t active = 0;
  std::int32_t firstTime = 0;  // game time of day (s) of the first report
  std::int32_t lastTime = 0;   // of the latest report
  std::int32_t lastSentTime = 0;  // of the last announcement; 0 never
  std::uint32_t trainId = 0;
  std::uint32_t trainNumber = 0;
  std::int32_t extra = 0;      // a further search key; -1 none
  float value = 0;             // km/h
  float limit = 0;             // km/h for an overspeed, else -1
  TrainEvent* next = nullptr;
};

// The events window's grid: row 0 the titles, then one row per shown event,
// newest first, and one empty spare row at the bottom. Columns: the event's
// id, empty, its first time (H:MM:SS), the train number, the description.
inline constexpr std::size_t kEventColumns = 5;
using EventRow = std::array<std::u16string, kEventColumns>;
struct EventGrid {
  std::vector<EventRow> rows;
  EventGrid();
  std::int32_t RowCount() const { return static_cast<std::int32_t>(rows.size()); }
};

// What the events window holds: the list (owned, appended at the tail), the
// importance threshold (0 to 3) and whether inactive events are shown.
struct TrainEventsState {
  TrainEvent* events = nullptr;
  std::int32_t importance = 0;
  std::uint8_t showInactive = 0;
  EventGrid grid;
};
extern TrainEventsState trainEvents;
// Counts up for the life of the program; clearing the events keeps it.
extern std::uint32_t nextEventId;

// The difference a - b of two day-wrapped game times, in 0 .. 86399: a
// report just after midnight is seconds after one just before it.
std::int32_t EventTimeDifference(std::int32_t a, std::int32_t b);

// Records a report: extends the train's latest event of the type when it is
// recent enough (an overspeed also needs the same limit), else opens one;
// shows it, announces it to the dispatchers when send is set, and raises the
// console's alert. A low overspeed stays hidden until it has lasted 60 s, a
// medium one until 10 s. time is the day-wrapped game clock.
void RegisterEvent(std::uint8_t type, std::int32_t time, std::uint32_t trainId, std::uint32_t trainNumber,
                   std::int32_t extra, bool send, std::int16_t severity, float value, float limit);

void AppendEvent(TrainEvent* event, TrainEvent*& head);
// An event read from a saved session (its saved fields filled) gets a new
// id, is appended and is shown when the display rule allows.
void AddLoadedEvent(TrainEvent* event);
// Every event to one socket (the startup data of a dispatcher).
void SendAllEvents(std::uint32_t socket);
// First and last times later than time become time (the clock was set back).
void ClampEventTimes(std::int32_t time);

// Whether the window's settings give the event a row.
bool EventIsShown(const TrainEvent& event);
void AddEventRow(const TrainEvent& event);
void DeleteEventRow(const TrainEvent& event);
void SetEventDescription(const TrainEvent& event);
// The description text of the event's type; empty for types without one.
std::u16string EventDescription(const TrainEvent& event);
void RefillEventsGrid();
// Frees every event; the grid keeps its titles and the spare row.
void ClearEvents();
void FreeEventList(TrainEvent*& head);

// The last event in list order with the type and train id and, for each of
// extra, value and limit that is not -1, the same value.
TrainEvent* FindEvent(std::uint8_t type, std::uint32_t trainId, std::int32_t extra, float value, float limit);
TrainEvent* FindEventById(std::uint32_t id);
// The grid row that shows the event id; -1 when none or for id 0.
std::int32_t FindEventRow(std::uint32_t id);
