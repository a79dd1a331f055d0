// Train events: the reports, the list and the window's grid rows.
#include "dispatch/train_events.h"

#include <algorithm>

#include "dispatch/train_net_link.h"
#include "platform/wide_format.h"
#include "route/msts/console_link.h"
#include "route/msts/string_utils.h"

TrainEventsState trainEvents;
// Starts at 1 because id 0 means "no event" to FindEventRow.
std::uint32_t nextEventId = 1;

namespace {

constexpr std::int32_t kSecondsPerDay = 86400;
constexpr std::int32_t kOverspeedMergeSeconds = 20;
constexpr std::int32_t kSignalPassedMergeSeconds = 10;
constexpr std::int32_t kSignalApproachedMergeSeconds = 20;
constexpr std::int32_t kLowOverspeedShownAfter = 60;
constexpr std::int32_t kMediumOverspeedShownAfter = 10;
constexpr std::int32_t kResendAfterSeconds = 5;
constexpr std::size_t kDescriptionBuffer = 2048;  // wide characters, terminator included
// The wildcard for FindEvent's value and limit. It is compared exactly, so callers must pass this
// very value.
constexpr float kAny = -1.0f;

EventRow TitleRow() { return {u"ID", u"", u"Время", u"Поезд", u"Описание"}; }

std::u16string Decimal(std::uint32_t value) {
  std::u16string text;
  // The loop body runs at least once, so 0 gives "0" and not an empty text.
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return text;
}

// Column 0 read as a number, as the window reads it; 0 for anything else.
std::uint32_t RowId(const EventRow& row) {
  std::uint64_t value = 0;
  for (char16_t c : row[0]) {
    if (c < u'0' || c > u'9') break;
    value = value * 10 + static_cast<std::uint32_t>(c - u'0');
    // Checked after each digit, so the 64-bit sum cannot overflow and a too large number reads as
    // 0 instead of wrapping to another event's id.
    if (value > 0xFFFFFFFFu) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

std::u16string TimeText(std::int32_t seconds) {
  std::u16string text;
  FormatTime(seconds, text, true);
  return text;
}

void ResetGrid() {
  // One row for the titles and one blank spare row; the old event rows are dropped.
  trainEvents.grid.rows.assign(2, EventRow{});
  trainEvents.grid.rows[0] = TitleRow();
  Console().EventRowsChanged();
}

// The event to extend with a report: the train's latest of the type, when
// its last report is recent enough for the type.
TrainEvent* EventToExtend(std::uint8_t type, std::int32_t time, std::uint32_t trainId, float limit) {
  // The difference is never negative, so a last report lying ahead of time looks almost a day old:
  // last 100 and now 99 give 86399, and a new event opens.
  auto recent = [time](TrainEvent* event, std::int32_t seconds) {
    return event != nullptr && EventTimeDifference(time, event->lastTime) <= seconds ? event : nullptr;
  };
  switch (type) {
    case kEventOverspeed:
      // The limit is part of the search, so a train that enters a section with another limit gets
      // an event of its own.
      return recent(FindEvent(type, trainId, -1, kAny, limit), kOverspeedMergeSeconds);
    case kEventSignalPassed:
      return recent(FindEvent(type, trainId, -1, kAny, kAny), kSignalPassedMergeSeconds);
    case kEventSignalApproached:
      return recent(FindEvent(type, trainId, -1, kAny, kAny), kSignalApproachedMergeSeconds);
    case kEventJunctionTrailed:
    case kEventDerailment:
      return nullptr;  // every report opens its own
    default:
      // Types without a rule here extend the train's latest event however old it is.
      return FindEvent(type, trainId, -1, kAny, kAny);
  }
}

}  // namespace

EventGrid::EventGrid() : rows(2) { rows[0] = TitleRow(); }

std::int32_t EventTimeDifference(std::int32_t a, std::int32_t b) {
  // The remainder keeps the sign of the dividend, so a negative one is lifted by a day: 5 minus
  // 86390 is -86385 and becomes 15. The 64-bit subtraction keeps extreme inputs from overflowing.
  const std::int64_t d = (static_cast<std::int64_t>(a) - b) % kSecondsPerDay;
  return static_cast<std::int32_t>(d < 0 ? d + kSecondsPerDay : d);
}

void RegisterEvent(std::uint8_t type, std::int32_t time, std::uint32_t trainId, std::uint32_t trainNumber,
                   std::int32_t extra, bool send, std::int16_t severity, float value, float limit) {
  // Set when the report opens an event or lifts its severity. It makes the report go out at once,
  // without the resend pause, and sounds the alert if the event is shown.
  bool raised = false;
  TrainEvent* event = EventToExtend(type, time, trainId, limit);
  if (event == nullptr) {
    event = new TrainEvent;
    event->id = nextEventId++;
    event->type = type;
    event->severity = severity;
    // Fixed when the event opens. The length of an overspeed is counted from here, while lastTime
    // moves with each report.
    event->firstTime = time;
    event->trainId = trainId;
    event->trainNumber = trainNumber;
    event->extra = extra;
    event->value = value;
    event->limit = limit;
    event->lastSentTime = 0;
    event->active = 1;
    AppendEvent(event, trainEvents.events);
    raised = true;
  }
  event->lastTime = time;
  // A milder report never lowers the severity. A hidden overspeed stands at -1, so its next report
  // lifts it again, and this is how the alert comes when the waiting time is over.
  if (event->severity < severity) {
    event->severity = severity;
    event->active = 1;
    raised = true;
  }
  if (type == kEventOverspeed) {
    // The highest speed is kept for the description; other types keep the latest one.
    event->value = std::max(event->value, value);
    event->limit = limit;
    const std::int32_t lasted = EventTimeDifference(time, event->firstTime);
    // A low overspeed first reported at 100 is still hidden at 159 (59 s) and appears with the
    // report at 160. High severity is not held back.
    if ((severity == 1 && lasted < kLowOverspeedShownAfter) || (severity == 2 && lasted < kMediumOverspeedShownAfter)) {
      event->severity = kEventHidden;
      // The local copy is lowered too, so that the threshold test below fails even at importance
      // 0.
      severity = kEventHidden;
      raised = false;
      DeleteEventRow(*event);
    }
  } else {
    event->value = value;
    event->limit = limit;
  }
  // The threshold tests take the report's severity, not the event's.
  const bool important = severity >= trainEvents.importance;
  // The row lookup keeps an extended event from getting a second row.
  if (important && FindEventRow(event->id) < 0) AddEventRow(*event);
  // Sending does not depend on this window's threshold. Repeats wait until more than 5 s have
  // passed: after sending at 100, a report at 105 stays here and one at 106 goes out.
  if (send && (EventTimeDifference(time, event->lastSentTime) > kResendAfterSeconds || raised)) {
    TrainNet().SendEvent(*event, 0);
    event->lastSentTime = time;
  }
  if (important) {
    if (raised) Console().RaiseEventAlert(severity);
    // Comes last because it needs the row to exist and the event's times and speeds to be up to
    // date.
    SetEventDescription(*event);
  }
}

void AppendEvent(TrainEvent* event, TrainEvent*& head) {
  if (event == nullptr) return;
  event->next = nullptr;
  // Walking the links themselves treats an empty list like any other: the slot is then the head.
  // The list owns the event from here on.
  TrainEvent** slot = &head;
  while (*slot != nullptr) slot = &(*slot)->next;
  *slot = event;
}

void AddLoadedEvent(TrainEvent* event) {
  if (event == nullptr) return;
  // Rows are found by id, so a saved id could clash with one already given out in this run.
  event->id = nextEventId++;
  AppendEvent(event, trainEvents.events);
  if (!EventIsShown(*event)) return;
  AddEventRow(*event);
  SetEventDescription(*event);
}

void SendAllEvents(std::uint32_t socket) {
  for (const TrainEvent* event = trainEvents.events; event != nullptr; event = event->next)
    TrainNet().SendEvent(*event, socket);
}

// Without this, times ahead of a clock that was set back would wrap in EventTimeDifference to
// nearly a day. Only the first time has a grid column, so only its change updates a cell.
void ClampEventTimes(std::int32_t time) {
  for (TrainEvent* event = trainEvents.events; event != nullptr; event = event->next) {
    if (event->firstTime > time) {
      event->firstTime = time;
      const std::int32_t row = FindEventRow(event->id);
      if (row >= 0) {
        trainEvents.grid.rows[static_cast<std::size_t>(row)][2] = TimeText(time);
        Console().EventRowsChanged();
      }
    }
    if (event->lastTime > time) event->lastTime = time;
  }
}

bool EventIsShown(const TrainEvent& event) {
  return event.severity != kEventHidden && event.severity >= trainEvents.importance &&
         (event.active != 0 || trainEvents.showInactive != 0);
}

void AddEventRow(const TrainEvent& event) {
  EventRow row{Decimal(event.id), u"", TimeText(event.firstTime), Decimal(event.trainNumber), u""};
  auto& rows = trainEvents.grid.rows;
  if (rows.empty()) rows.push_back(TitleRow());
  // Inserting below the titles keeps the newest event on top and the spare row at the bottom. The
  // description stays blank until SetEventDescription fills it.
  rows.insert(rows.begin() + 1, std::move(row));
  Console().EventRowsChanged();
}

void DeleteEventRow(const TrainEvent& event) {
  const std::int32_t row = FindEventRow(event.id);
  if (row < 0) return;
  auto& rows = trainEvents.grid.rows;
  rows.erase(rows.begin() + row);
  Console().EventRowsChanged();
}

void SetEventDescription(const TrainEvent& event) {
  const std::int32_t row = FindEventRow(event.id);
  if (row < 0) return;
  std::u16string text = EventDescription(event);
  // Leaves 2047 characters, with room for the terminator.
  if (text.size() >= kDescriptionBuffer) text.resize(kDescriptionBuffer - 1);
  std::u16string& cell = trainEvents.grid.rows[static_cast<std::size_t>(row)][4];
  // Repeated reports often give the same text, and then the window is not told to redraw.
  if (cell == text) return;
  cell = std::move(text);
  Console().EventRowsChanged();
}

std::u16string EventDescription(const TrainEvent& event) {
  switch (event.type) {
    case kEventOverspeed:
      return platform::FormatWide(u"Превышение. Ограничение %0.0f, максимум %0.0f (%i секунд)", event.limit,
                                  event.value, EventTimeDifference(event.lastTime, event.firstTime));
    case kEventSignalPassed:
      return platform::FormatWide(u"Проследование закрытого сигнала на скорости %0.0f", event.value);
    case kEventJunctionTrailed:
      return u"Поезд взрезал стрелочный перевод";
    case kEventDerailment:
      return platform::FormatWide(u"Сход с рельс на скорости %0.0f", event.value);
    case kEventSignalApproached:
      return platform::FormatWide(u"Подходит к закрытому сигналу на скорости %0.0f", event.value);
    default:
      return {};
  }
}

void RefillEventsGrid() {
  // With no events the grid is left untouched, without a change notice.
  if (trainEvents.events == nullptr) return;
  ResetGrid();
  // The list runs from oldest to newest and each row goes in at the top, which gives the window's
  // newest-first order.
  for (const TrainEvent* event = trainEvents.events; event != nullptr; event = event->next) {
    if (!EventIsShown(*event)) continue;
    AddEventRow(*event);
    SetEventDescription(*event);
  }
}

void ClearEvents() {
  FreeEventList(trainEvents.events);
  ResetGrid();
}

void FreeEventList(TrainEvent*& head) {
  while (TrainEvent* event = head) {
    // The head moves on before the delete, so it never points at a freed event and ends up null.
    head = event->next;
    delete event;
  }
}

TrainEvent* FindEvent(std::uint8_t type, std::uint32_t trainId, std::int32_t extra, float value, float limit) {
  TrainEvent* found = nullptr;
  for (TrainEvent* event = trainEvents.events; event != nullptr; event = event->next) {
    if (event->type != type || event->trainId != trainId) continue;
    if (extra != -1 && event->extra != extra) continue;
    if (value != kAny && event->value != value) continue;
    if (limit != kAny && event->limit != limit) continue;
    // The search goes on after a match, so the event opened last wins.
    found = event;
  }
  return found;
}

TrainEvent* FindEventById(std::uint32_t id) {
  for (TrainEvent* event = trainEvents.events; event != nullptr; event = event->next) {
    if (event->id == id) return event;
  }
  return nullptr;
}

std::int32_t FindEventRow(std::uint32_t id) {
  // The blank spare row reads as id 0, so a search for 0 would otherwise find it.
  if (id == 0) return -1;
  const auto& rows = trainEvents.grid.rows;
  for (std::size_t row = 1; row < rows.size(); ++row) {
    if (RowId(rows[row]) == id) return static_cast<std::int32_t>(row);
  }
  return -1;
}
