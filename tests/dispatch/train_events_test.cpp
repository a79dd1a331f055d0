// Train events: which reports merge into one event, the hiding of short
// overspeeds, the announcements and alerts, the grid rows with their
// importance threshold, the day's wrap, and the ids.
#include "dispatch/train_events.h"

#include <gtest/gtest.h>

#include <string>

#include "dispatch/train_world.h"
#include "platform/utf16.h"
#include "support/fake_console.h"

namespace {

// Works on the global trainEvents, so SetUp empties the list and resets both display settings, or
// one test's threshold would leak into the next. Ids keep rising across clears, so tests compare
// them with each other, not with fixed numbers.
class TrainEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearEvents();
    trainEvents.importance = 0;
    trainEvents.showInactive = 0;
  }
  void TearDown() override { ClearEvents(); }

  static std::size_t EventCount() {
    std::size_t n = 0;
    for (const TrainEvent* e = trainEvents.events; e != nullptr; e = e->next) ++n;
    return n;
  }
  // Check the row first: FindEventRow gives -1 for an event without a row, and the cast would turn
  // that into a huge index.
  static std::string Cell(std::int32_t row, std::size_t column) {
    return platform::ToUtf8(trainEvents.grid.rows[static_cast<std::size_t>(row)][column]);
  }
  // A report of train 5 (number 105), sent, with no further key.
  static void Report(std::uint8_t type, std::int32_t time, std::int16_t severity, float value = 50,
                     float limit = 40) {
    RegisterEvent(type, time, 5, 105, -1, true, severity, value, limit);
  }

  testsupport::FakeConsole console;
  trainworld::RecordingTrainNet net;
};

TEST_F(TrainEventsTest, ReportsMergeWithinTheirTypesWindow) {
  struct Case {
    std::uint8_t type;
    std::int32_t gap;
    std::size_t events;
  };
  // Both ends of a window are tried: 20 s still merges an overspeed, 21 s starts a second event.
  // Derailments and trailed junctions stay separate even at a gap of 0.
  for (const Case& c : {Case{kEventOverspeed, 20, 1}, Case{kEventOverspeed, 21, 2}, Case{kEventSignalPassed, 10, 1},
                        Case{kEventSignalPassed, 11, 2}, Case{kEventSignalApproached, 20, 1},
                        Case{kEventSignalApproached, 21, 2}, Case{kEventDerailment, 0, 2},
                        Case{kEventJunctionTrailed, 0, 2}, Case{5, 5000, 1}}) {
    ClearEvents();
    Report(c.type, 1000, 3);
    Report(c.type, 1000 + c.gap, 3);
    EXPECT_EQ(EventCount(), c.events) << int(c.type) << " after " << c.gap << " s";
  }
  // Overspeeds under another limit are other events.
  ClearEvents();
  Report(kEventOverspeed, 1000, 3, 90, 40);
  Report(kEventOverspeed, 1001, 3, 90, 60);
  EXPECT_EQ(EventCount(), 2u);
  // Another train's report is its own.
  RegisterEvent(kEventOverspeed, 1002, 6, 106, -1, true, 3, 90, 40);
  EXPECT_EQ(EventCount(), 3u);
}

TEST_F(TrainEventsTest, ALowOverspeedShowsOnceItHasLastedAMinute) {
  for (std::int32_t t = 0; t < 60; ++t) {
    // The 60 reports run from 3600 to 3659, so the overspeed has lasted 59 s at most. The speed
    // climbs from 45 to 50.9.
    Report(kEventOverspeed, 3600 + t, 1, 45.0f + t * 0.1f, 40);
    ASSERT_EQ(FindEventRow(trainEvents.events->id), -1) << t;
  }
  EXPECT_TRUE(console.alerts.empty());
  EXPECT_EQ(trainEvents.events->severity, kEventHidden);
  // This report completes the 60 s. Its 44 is below the earlier peak, so the 51 in the row proves
  // that the maximum is kept and rounded.
  Report(kEventOverspeed, 3660, 1, 44, 40);
  ASSERT_EQ(EventCount(), 1u);
  const TrainEvent& event = *trainEvents.events;
  EXPECT_EQ(event.severity, 1);
  EXPECT_EQ(console.alerts, (std::vector<std::int32_t>{1}));
  const std::int32_t row = FindEventRow(event.id);
  ASSERT_EQ(row, 1);
  // The row shows the first report's time, 3600 s, not 3660 s, which would read 1:01:00.
  EXPECT_EQ(Cell(row, 2), "1:00:00");
  EXPECT_EQ(Cell(row, 3), "105");
  // The highest speed reported, in the limit's units.
  EXPECT_EQ(Cell(row, 4), "Превышение. Ограничение 40, максимум 51 (60 секунд)");
}

TEST_F(TrainEventsTest, AMediumOverspeedShowsAfterTenSecondsAndAHighOneAtOnce) {
  Report(kEventOverspeed, 100, 2);
  Report(kEventOverspeed, 109, 2);
  EXPECT_EQ(FindEventRow(trainEvents.events->id), -1);
  Report(kEventOverspeed, 110, 2);
  EXPECT_EQ(FindEventRow(trainEvents.events->id), 1);
  ClearEvents();
  Report(kEventOverspeed, 100, 3);
  EXPECT_EQ(FindEventRow(trainEvents.events->id), 1);
  EXPECT_EQ(console.alerts.back(), 3);
}

TEST_F(TrainEventsTest, AnOverspeedAcrossMidnightIsOneEventThatShows) {
  // Fifteen reports 5 s apart, well inside the merge window. 86400 is passed unwrapped, and the
  // last one arrives as 40, which is 70 s after 86370.
  for (std::int32_t t = 86370; t <= 86400 + 40; t += 5) Report(kEventOverspeed, t > 86400 ? t - 86400 : t, 1);
  ASSERT_EQ(EventCount(), 1u);
  const TrainEvent& event = *trainEvents.events;
  EXPECT_EQ(event.firstTime, 86370);
  EXPECT_EQ(event.severity, 1);
  ASSERT_EQ(FindEventRow(event.id), 1);
  EXPECT_EQ(Cell(1, 4), "Превышение. Ограничение 40, максимум 50 (70 секунд)");
  // A later time that looks smaller has wrapped: 10 + 86400 - 86390 = 20. The values 86400 and 0
  // are the same moment.
  EXPECT_EQ(EventTimeDifference(10, 86390), 20);
  EXPECT_EQ(EventTimeDifference(86400, 0), 0);
}

TEST_F(TrainEventsTest, AnnouncedWhenRaisedElseAtMostEverySixSeconds) {
  Report(kEventSignalApproached, 1000, 2);
  EXPECT_EQ(net.Count("Event"), 1u);
  for (std::int32_t t = 1001; t <= 1012; ++t) Report(kEventSignalApproached, t, 2);
  EXPECT_EQ(net.Count("Event"), 3u);  // at 1006 and 1012
  trainEvents.events->active = 0;
  // One second after the announcement at 1012 the six-second spacing alone would hold this back;
  // the rise from 2 to 3 overrides it.
  Report(kEventSignalApproached, 1013, 3);  // higher: active again, announced at once
  EXPECT_EQ(trainEvents.events->active, 1);
  EXPECT_EQ(net.Count("Event"), 4u);
  // A report without send is never announced.
  RegisterEvent(kEventSignalPassed, 2000, 5, 105, -1, false, 3, 80, -1);
  EXPECT_EQ(net.Count("Event"), 4u);
  // The alerts come from the first report, the rise to 3 and the unsent event: an alert does not
  // depend on sending, and repeats at the same severity raise none.
  EXPECT_EQ(console.alerts, (std::vector<std::int32_t>{2, 3, 3}));
}

TEST_F(TrainEventsTest, TheThresholdTakesTheReportsSeverity) {
  trainEvents.importance = 3;
  Report(kEventSignalPassed, 500, 2, 30);
  EXPECT_EQ(trainEvents.grid.RowCount(), 2);  // titles and the spare row
  EXPECT_TRUE(console.alerts.empty());
  Report(kEventSignalPassed, 501, 3, 31);
  ASSERT_EQ(trainEvents.grid.RowCount(), 3);
  EXPECT_EQ(Cell(1, 4), "Проследование закрытого сигнала на скорости 31");
  // The event takes the new value 35, but this report is below the threshold, so the row keeps the
  // text written for 31.
  Report(kEventSignalPassed, 502, 2, 35);
  EXPECT_EQ(Cell(1, 4), "Проследование закрытого сигнала на скорости 31");
  EXPECT_EQ(trainEvents.events->value, 35);
}

TEST_F(TrainEventsTest, RowsNewestFirstAndTheDisplayRule) {
  Report(kEventDerailment, 10, 1, 20);
  Report(kEventDerailment, 20, 2, 30);
  Report(kEventDerailment, 30, 3, 40);
  ASSERT_EQ(trainEvents.grid.RowCount(), 5);
  EXPECT_EQ(Cell(0, 0), "ID");
  EXPECT_EQ(Cell(1, 4), "Сход с рельс на скорости 40");
  EXPECT_EQ(Cell(3, 4), "Сход с рельс на скорости 20");
  EXPECT_EQ(Cell(4, 0), "");
  trainEvents.importance = 2;
  // The list runs oldest first, the reverse of the grid. Severity 1 falls below the threshold and
  // the middle event is inactive, which leaves one row between the titles and the spare row.
  trainEvents.events->next->active = 0;
  RefillEventsGrid();
  ASSERT_EQ(trainEvents.grid.RowCount(), 3);
  EXPECT_EQ(Cell(1, 4), "Сход с рельс на скорости 40");
  trainEvents.showInactive = 1;
  RefillEventsGrid();
  EXPECT_EQ(trainEvents.grid.RowCount(), 4);
  // Two steps from the head is the newest event, the one in row 1. The oldest has no row to delete
  // at this threshold.
  DeleteEventRow(*trainEvents.events->next->next);
  EXPECT_EQ(trainEvents.grid.RowCount(), 3);
  // The spare row's blank id cell must not be taken for id 0.
  EXPECT_EQ(FindEventRow(0), -1);
}

TEST_F(TrainEventsTest, IdsKeepRisingAfterTheEventsAreCleared) {
  Report(kEventDerailment, 10, 3);
  const std::uint32_t first = trainEvents.events->id;
  ClearEvents();
  EXPECT_EQ(trainEvents.events, nullptr);
  EXPECT_EQ(trainEvents.grid.RowCount(), 2);
  Report(kEventDerailment, 10, 3);
  EXPECT_GT(trainEvents.events->id, first);
  auto* loaded = new TrainEvent;
  // This id was already given out before the clear, so AddLoadedEvent has to replace it with one
  // above those in the list.
  loaded->id = first;
  loaded->type = kEventSignalPassed;
  loaded->severity = 2;
  loaded->active = 1;
  loaded->firstTime = 4000;
  loaded->lastTime = 4100;
  AddLoadedEvent(loaded);
  EXPECT_GT(loaded->id, trainEvents.events->id);
  EXPECT_EQ(FindEventRow(loaded->id), 1);
  // Both times lie after 3000 and are cut back to it, and the row is rewritten to match: 3000 s is
  // 0:50:00.
  ClampEventTimes(3000);
  EXPECT_EQ(loaded->firstTime, 3000);
  EXPECT_EQ(loaded->lastTime, 3000);
  EXPECT_EQ(Cell(1, 2), "0:50:00");
  // The derailment was already announced when it was reported, so the count is taken as a baseline
  // before both events are sent.
  const std::size_t announced = net.Count("Event");
  SendAllEvents(7);
  EXPECT_EQ(net.Count("Event"), announced + 2);
  EXPECT_EQ(net.sent.back(), "Event " + std::to_string(loaded->id) + " 7 2");
}

}  // namespace
