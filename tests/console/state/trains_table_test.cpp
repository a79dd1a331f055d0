// The trains window's model on the sample route: the rows it writes, the
// four sort modes, the five filter modes with the type filter, the text
// colours of the shown cells, the speed and obstacle cells, and the rows of
// split and deleted trains.
#include "console/state/trains_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/players.h"
#include "sample_trains_world.h"

namespace {

using Ids = std::vector<std::u16string>;

Player MakePlayer(const char16_t* name, std::uint32_t id) {
  Player player;
  for (std::size_t i = 0; name[i] != u'\0' && i + 1 < player.name.size(); ++i) player.name[i] = name[i];
  player.id = id;
  return player;
}

class TrainsTableTest : public testworld::SampleTrainsWorld {
 protected:
  // Four trains: 1 STATIC no. 5 "Alpha" on node 2; 2 PLAYER no. 0 "Bravo"
  // driven by Ivanov, off the track; 3 TRAFFIC no. 12 "alpha" with notes
  // "Bravo goods" on node 11; 4 LOOSE no. 7, no name, driver cell empty, on node 13.
  void SetUp() override {
    SampleTrainsWorld::SetUp();
    t1_ = NewTrain(u"Sample Shunter", kTrainStatic, 5, u"Alpha");
    t2_ = NewTrain(u"Sample Express", kTrainPlayer, 0, u"Bravo");
    t3_ = NewTrain(u"Sample Goods", kTrainTraffic, 12, u"alpha");
    t4_ = NewTrain(u"Sample Shunter", kTrainLoose, 7);
    t2_->driver = &ivanov_;
    t3_->notes = u"Bravo goods";
    ASSERT_TRUE(PutOn(*t1_, At(2, 100)));
    ASSERT_TRUE(PutOn(*t3_, At(11, 100)));
    ASSERT_TRUE(PutOn(*t4_, At(13, 300)));
    for (MultTrain* t : {t1_, t2_, t3_, t4_}) trainsTable.RewriteTrainRow(*t);
  }

  Ids Order(std::initializer_list<const MultTrain*> trains) const {
    Ids ids;
    for (const MultTrain* t : trains) ids.push_back(Id(t));
    return ids;
  }

  Player ivanov_ = MakePlayer(u"Ivanov", 1);
  MultTrain *t1_ = nullptr, *t2_ = nullptr, *t3_ = nullptr, *t4_ = nullptr;
};

TEST_F(TrainsTableTest, TheMasterRowHoldsNumberNameTypeDriverLengthAndMass) {
  const int row = trainsTable.FindTrainRow(*t2_);
  ASSERT_GT(row, 0);
  const StringGrid& m = trainsTable.master;
  EXPECT_EQ(m.Cell(kTrainColId, row), Id(t2_));
  EXPECT_EQ(m.Cell(kTrainColNumber, row), u"0");
  EXPECT_EQ(m.Cell(kTrainColName, row), u"Bravo");
  EXPECT_EQ(m.Cell(kTrainColType, row), u"PLAYER");
  EXPECT_EQ(m.Cell(kTrainColDriver, row), u"Ivanov");
  const std::string length = std::to_string(static_cast<int>(TrainGetHeadOffset(*t2_)));
  EXPECT_EQ(m.Cell(kTrainColLength, row), std::u16string(length.begin(), length.end()));
  const std::string mass = std::to_string(static_cast<int>(TrainGetMass(*t2_) * 0.001)) + "t";
  EXPECT_EQ(m.Cell(kTrainColMass, row), std::u16string(mass.begin(), mass.end()));
  // The shown row copies the six columns.
  const int shown = trainsTable.FindTrainRowS(*t2_);
  for (int column = kTrainColNumber; column <= kTrainColMass; ++column)
    EXPECT_EQ(trainsTable.shown.Cell(column, shown), m.Cell(column, row)) << column;
  // A driver only for a PLAYER train.
  t4_->driver = &ivanov_;
  trainsTable.RewriteTrainRow(*t4_);
  EXPECT_EQ(m.Cell(kTrainColDriver, trainsTable.FindTrainRow(*t4_)), u"");
  EXPECT_EQ(TrainTypeText(9), u"");
}

TEST_F(TrainsTableTest, EachSortModeOrdersTheShownRows) {
  struct Case {
    int mode;
    Ids order;
  } cases[] = {
      // Numbers 5, 7, 12, then 0 (which counts as 10000).
      {kSortByNumber, Order({t1_, t4_, t3_, t2_})},
      // Names by code units, the empty name last.
      {kSortByName, Order({t1_, t2_, t3_, t4_})},
      {kSortByType, Order({t4_, t2_, t1_, t3_})},
      // The driver first; the rows without one keep their master (number) order after him.
      {kSortByDriver, Order({t2_, t1_, t4_, t3_})},
  };
  for (const Case& c : cases) {
    trainsTable.ChooseSortMode(c.mode);
    EXPECT_EQ(ShownIds(), c.order) << c.mode;
  }
  // A train written anew keeps its place by the sort.
  trainsTable.ChooseSortMode(kSortByNumber);
  t2_->number = 6;
  trainsTable.RewriteTrainRow(*t2_);
  EXPECT_EQ(ShownIds(), Order({t1_, t2_, t4_, t3_}));
}

TEST_F(TrainsTableTest, EachFilterModeWithTheTypeFilter) {
  struct Case {
    const char* what;
    int mode;
    int type;  // cbFiltType: 0 any, k type k - 1
    std::u16string text;
    Ids shown;
  } cases[] = {
      {"none", kFilterNone, 0, u"", Order({t1_, t4_, t3_, t2_})},
      {"type only", kFilterNone, 1 + kTrainTraffic, u"x", Order({t3_})},
      {"name, empty text", kFilterName, 0, u"", Order({t1_, t4_, t3_, t2_})},
      {"name, case-sensitive", kFilterName, 0, u"lpha", Order({t1_, t3_})},
      {"name", kFilterName, 0, u"Alpha", Order({t1_})},
      {"name and type", kFilterName, 1 + kTrainStatic, u"alpha", Order({})},
      {"name or notes", kFilterNameNotes, 0, u"Bravo", Order({t3_, t2_})},
      {"driver", kFilterDriver, 0, u"Ivan", Order({t2_})},
      {"driver, case-sensitive", kFilterDriver, 0, u"ivan", Order({})},
      {"driver, empty text", kFilterDriver, 0, u"", Order({t1_, t4_, t3_, t2_})},
  };
  for (const Case& c : cases) {
    trainsTable.ChooseFilterMode(c.mode);
    trainsTable.typeFilter = c.type;
    trainsTable.filterText = c.text;
    trainsTable.RebuildShownTrains();
    EXPECT_EQ(ShownIds(), c.shown) << c.what;
  }
}

TEST_F(TrainsTableTest, TheStateFilterStartsWithNoStateChosenAndFiltersByEach) {
  t3_->speed = 5;
  t4_->flags |= kTrainAtEntranceSignal;
  trainsTable.filterText = u"kept";
  trainsTable.ChooseFilterMode(kFilterDriver);
  EXPECT_EQ(trainsTable.filterItems, Ids{u"Ivanov"}) << "every distinct driver of the master grid";
  EXPECT_EQ(trainsTable.filterText, u"kept");
  trainsTable.ChooseFilterMode(kFilterState);
  ASSERT_EQ(trainsTable.filterItems.size(), 5u);
  EXPECT_EQ(trainsTable.filterText, u"");
  EXPECT_EQ(trainsTable.FilterStateIndex(), -1);
  EXPECT_EQ(ShownIds(), Ids{}) << "no state chosen: an empty grid";

  struct Case {
    int state;
    Ids shown;
  } cases[] = {
      {kStateWaiting, Order({t1_, t4_})},   // on the track and standing
      {kStateAtEntrance, Order({t4_})},
      {kStateMoving, Order({t3_})},
      {kStateNoDriver, Order({})},          // Ivanov drives the one PLAYER train
      {kStateUnplaced, Order({t2_})},
  };
  for (const Case& c : cases) {
    trainsTable.filterText = trainsTable.filterItems[static_cast<std::size_t>(c.state)];
    trainsTable.RebuildShownTrains();
    EXPECT_EQ(ShownIds(), c.shown) << c.state;
  }
  t2_->driver = nullptr;
  trainsTable.filterText = trainsTable.filterItems[kStateNoDriver];
  trainsTable.RebuildShownTrains();
  EXPECT_EQ(ShownIds(), Order({t2_}));
  // Leaving the state mode empties the text; the list goes.
  trainsTable.ChooseFilterMode(kFilterName);
  EXPECT_EQ(trainsTable.filterText, u"");
  EXPECT_TRUE(trainsTable.filterItems.empty());
  EXPECT_EQ(ShownIds().size(), 4u);
}

TEST_F(TrainsTableTest, CellsAreColouredByTypeOnTheTrackOnly) {
  EXPECT_EQ(trainsTable.TrainRowColour(t1_->id, 1), kTrainColourStatic);
  EXPECT_EQ(trainsTable.TrainRowColour(t3_->id, 1), kTrainColourTraffic);
  EXPECT_EQ(trainsTable.TrainRowColour(t4_->id, 1), kTrainColourLoose);
  EXPECT_EQ(trainsTable.TrainRowColour(t2_->id, 1), std::nullopt) << "not on the track";
  ASSERT_TRUE(PutOn(*t2_, At(2, 400)));
  EXPECT_EQ(trainsTable.TrainRowColour(t2_->id, 1), kTrainColourPlayer);
  t2_->driver = nullptr;
  EXPECT_EQ(trainsTable.TrainRowColour(t2_->id, 1), kTrainColourRed) << "no driver in a server session";
  dispatcherAdmitted = 1;
  EXPECT_EQ(trainsTable.TrainRowColour(t2_->id, 1), kTrainColourPlayer) << "a dispatcher client does not mark it";
  dispatcherAdmitted = 0;
  // The speed cell of a train over its limit is red.
  t3_->maxVelocity = 10;
  t3_->postLimit = -1;
  t3_->signalLimit = -1;
  t3_->speed = 12;
  EXPECT_EQ(trainsTable.TrainRowColour(t3_->id, kTrainColSpeed), kTrainColourRed);
  EXPECT_EQ(trainsTable.TrainRowColour(t3_->id, 1), kTrainColourTraffic);
  t3_->speed = 8;
  EXPECT_EQ(trainsTable.TrainRowColour(t3_->id, kTrainColSpeed), kTrainColourTraffic);
  EXPECT_EQ(trainsTable.TrainRowColour(999, 1), std::nullopt);
}

TEST(TrainGridCells, SpeedAndObstacle) {
  struct Case {
    const char* what;
    std::uint16_t type;
    bool started;
    float speed, pathLength, signalDistance;
    std::uint32_t signalAspect;
    std::u16string speedCell, obstacle;
  } cases[] = {
      {"a traffic train not started", kTrainTraffic, false, 0, 300, 120, 1, u"0", u"остановлен"},
      {"a static train", kTrainStatic, false, 0, -1, -1, 0, u"0", u"остановлен"},
      {"signal nearer than the path's end", kTrainTraffic, true, 10, 300, 120, 1, u"36", u"120м(сигнал)"},
      {"the path's end nearer", kTrainTraffic, true, -10, 100, 120, 1, u"36", u"100м(маршрут)"},
      {"a tie goes to the path's end", kTrainTraffic, true, 0, 120, 120, 1, u"0", u"120м(маршрут)"},
      {"a signal that is not closed", kTrainTraffic, true, 0, 300, 120, 6, u"0", u"300м(маршрут)"},
      {"no path, a closed signal", kTrainPlayer, false, 4.2f, -1, 55.4f, 1, u"15", u"55м(сигнал)"},
      {"nothing ahead", kTrainLoose, false, 0, -1, -1, 1, u"0", u""},
  };
  for (const Case& c : cases) {
    MultTrain train;
    train.type = c.type;
    train.flags = c.started ? kTrainStarted : 0;
    train.speed = c.speed;
    train.pathLength = c.pathLength;
    train.signalDistance = c.signalDistance;
    train.signalAspect = c.signalAspect;
    EXPECT_EQ(TrainSpeedCell(train), c.speedCell) << c.what;
    EXPECT_EQ(TrainObstacleCell(train), c.obstacle) << c.what;
  }
}

TEST_F(TrainsTableTest, RowsOfSplitAndDeletedTrainsAndTheRefreshedCellsThatStay) {
  const int shown = trainsTable.FindTrainRowS(*t3_);
  t3_->speed = 10;
  t3_->flags |= kTrainStarted;
  trainsTable.FillTrainGridRow(*t3_, shown);
  EXPECT_EQ(trainsTable.shown.Cell(kTrainColSpeed, shown), u"36");
  // Rewriting or re-sorting keeps the cells the simulation wrote.
  trainsTable.RewriteTrainRow(*t3_);
  trainsTable.ChooseSortMode(kSortByName);
  EXPECT_EQ(trainsTable.shown.Cell(kTrainColSpeed, trainsTable.FindTrainRowS(*t3_)), u"36");

  // A split train's row goes right below its source's.
  MultTrain* split = NewTrain(u"Sample Shunter", kTrainStatic, 99);
  trainsTable.DeleteTrainRows(*split);
  trainsTable.InsertSplitTrainRow(*t1_, *split);
  EXPECT_EQ(trainsTable.FindTrainRow(*split), trainsTable.FindTrainRow(*t1_) + 1);
  // Destroying a train takes its rows away; the others move up.
  const int rows = trainsTable.master.RowCount();
  trainsTable.DeleteTrainRows(*t1_);
  EXPECT_EQ(trainsTable.master.RowCount(), rows - 1);
  EXPECT_EQ(trainsTable.FindTrainRow(*t1_), -1);
  EXPECT_EQ(trainsTable.FindTrainRowS(*t1_), -1);
  EXPECT_EQ(trainsTable.shown.Cell(0, trainsTable.shown.RowCount() - 1), u"") << "the spare row stays last";
}

}  // namespace
