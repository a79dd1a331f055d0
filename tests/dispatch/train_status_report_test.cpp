// The trains' status report: which trains it lists under the type filter,
// the words for where each stands or goes, and a second report on top of
// the first.
#include "dispatch/train_status_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/game_clock.h"
#include "dispatch/train_world.h"
#include "dispatch/trains.h"

namespace {

using trainworld::Cars;
using trainworld::MakeTrain;

class TrainStatusReportTest : public trainworld::LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    // 36000 + 3720 + 5 = 39725 seconds is 11:02:05, the stamp the expected reports open with. It
    // has to follow the base SetUp, which puts the clock at 36000.
    SetGameClock(36000 + 62 * 60 + 5);
  }
  // Hides the base method and fixes the node to V2. The trains are 90 m long, so the tails 100 m
  // apart in the first test keep them from overlapping.
  MultTrain* Placed(std::uint16_t type, float tail, std::uint32_t number, const char16_t* name) {
    MultTrain* train = LineTest::Placed(type, line->v2, tail);
    train->number = number;
    train->name = name;
    return train;
  }
};

TEST_F(TrainStatusReportTest, OneLinePerTrainOnTheTrackThatPassesTheFilter) {
  Placed(kTrainStatic, 50, 1, u"Depot");
  MultTrain* stopped = Placed(kTrainTraffic, 150, 2, u"Local");
  MultTrain* started = Placed(kTrainTraffic, 250, 3, u"Express");
  started->flags |= kTrainStarted;
  started->speed = 12;
  // Distances are reported in whole metres, rounded to the nearest: 250.4 becomes 250 and 119.6
  // below becomes 120.
  started->pathLength = 250.4f;
  started->signalAspect = 1;
  started->signalDistance = 119.6f;
  // The empty name still leaves its space, as in "Поезд (7)", and the path length of -1 drops the
  // words about the route's end.
  MultTrain* driver = Placed(kTrainPlayer, 350, 7, u"");
  driver->speed = 0;
  driver->pathLength = -1;
  driver->signalAspect = 0;  // no closed signal ahead: no distance to it
  driver->signalDistance = 80;
  MultTrain* rolling = Placed(kTrainLoose, 450, 8, u"Cars");
  // Running backwards is motion too: -0.5 gives the moving wording even without the started flag.
  rolling->speed = -0.5f;
  // Its type passes filters 0 and 2, but it is never put on the track, so number 9 must appear in
  // neither report.
  MultTrain* offTrack = MakeTrain(Cars(1), kTrainPlayer);
  offTrack->number = 9;
  (void)stopped;

  EXPECT_EQ(TrainStatusLines(0), (std::vector<std::u16string>{
                                     u"[11:02:05]",
                                     u"Поезд Local(2): остановлен. Около Unknown location",
                                     u"Поезд Express(3): движется, до конца маршрута 250 м, до закрытого сигнала "
                                     u"120 м. Около Unknown location",
                                     u"Поезд (7): ожидает. Около Unknown location",
                                     u"Поезд Cars(8): движется. Около Unknown location",
                                 }));
  // "PLAYER" is item 2 of the filter, "STATIC" item 1.
  EXPECT_EQ(TrainStatusLines(2),
            (std::vector<std::u16string>{u"[11:02:05]", u"Поезд (7): ожидает. Около Unknown location"}));
  // The static train stands on the track, yet even its own filter item leaves only the clock line.
  EXPECT_EQ(TrainStatusLines(1), std::vector<std::u16string>{u"[11:02:05]"});
}

// A name is an argument, never a format.
TEST_F(TrainStatusReportTest, ANameWithPercentSignsStandsAsItIs) {
  Placed(kTrainPlayer, 100, 4, u"100% %s%n");
  EXPECT_EQ(TrainStatusLines(0).at(1), u"Поезд 100% %s%n(4): ожидает. Около Unknown location");
}

TEST_F(TrainStatusReportTest, TheNewerReportGoesOnTopAfterAnEmptyLine) {
  MultTrain* driver = Placed(kTrainPlayer, 100, 4, u"D");
  const std::vector<std::u16string> first = ComposeTrainStatus({}, 0);
  EXPECT_EQ(first, (std::vector<std::u16string>{u"[11:02:05]", u"Поезд D(4): ожидает. Около Unknown location", u""}));
  SetGameClock(gameClock + 60);
  driver->speed = 3;
  // The first report comes back unchanged below the new one: its line still says the train waits,
  // though the train now moves at 3.
  const std::vector<std::u16string> second = ComposeTrainStatus(first, 0);
  EXPECT_EQ(second, (std::vector<std::u16string>{u"[11:03:05]", u"Поезд D(4): движется. Около Unknown location", u"",
                                                 u"[11:02:05]", u"Поезд D(4): ожидает. Около Unknown location", u""}));
}

}  // namespace
