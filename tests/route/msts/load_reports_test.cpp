// The tally of the route loader's reports: one line per code with its count
// and its first report in words; reports a hold drops are not counted, and
// every report still reaches its sink.
#include "route/msts/load_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps each report that reaches the sink, so a test can compare delivery with counting. The
// sink's lambda captures this fixture, so TearDown must clear the sink before the fixture and its
// vector are destroyed.
class LoadReportTallyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLoadReportSink([this](const LoadReport& report) { delivered.push_back(report); });
  }
  void TearDown() override { SetLoadReportSink(nullptr); }
  std::vector<LoadReport> delivered;
};

TEST_F(LoadReportTallyTest, OneLinePerCodeWithItsCountAndFirstExample) {
  LoadReportTally tally;
  ReportProgress("Loading global track sections");
  ReportFileOpen(33, u"C:\\MSTS\\GLOBAL\\tsection.dat");
  ReportError(146, 12, 40100);  // of a shape's path
  ReportFileOpen(31, u"C:\\MSTS\\ROUTES\\R\\R.TDB");
  ReportError(146, 81, 40049);
  ReportError(147, 90, 777);
  for (int i = 0; i < 10; ++i) ReportError(146, 82 + i, 40050);
  ReportError(31);
  ReportError(999, u"odd", 5);
  // Lines follow the first report of each code, not the code's number: 31 comes after 147. The 12
  // is 1 + 1 + 10, and its example stays the shape of the first 146.
  EXPECT_EQ(tally.Lines(), (std::vector<std::u16string>{
                               u"146 x 12: section 40100 of shape 12 in neither table",
                               u"147 x 1: junction node 90 has unknown shape 777",
                               u"31 x 1: damaged track database C:\\MSTS\\ROUTES\\R\\R.TDB",
                               u"999 x 1: error odd 5 in C:\\MSTS\\ROUTES\\R\\R.TDB",
                           }));
  // One progress report, two opened files and 15 errors make 18, though only the errors get lines.
  EXPECT_EQ(delivered.size(), 18u);  // all of them still go on
}

TEST_F(LoadReportTallyTest, NodeSectionsOfTheTrackDatabase) {
  LoadReportTally tally;
  ReportFileOpen(31, u"/msts/ROUTES/R/r.tdb");
  // The code is the same 146 as for a shape, but after a file opened as 31 its second value is
  // worded as a node.
  for (int i = 0; i < 12; ++i) ReportError(146, 81 + i, 40049 + i);
  EXPECT_EQ(tally.Lines(), std::vector<std::u16string>{u"146 x 12: section 40049 of node 81 in neither table"});
}

TEST_F(LoadReportTallyTest, WhatAHoldDropsIsNotCountedWhatItReleasesIs) {
  LoadReportTally tally;
  {
    ReportHold dropped;
    ReportError(67, 0, 5 | (1u << 16));
  }
  {
    ReportHold released;
    // The last value packs two numbers: the low half 4 reads as node 5, the high half 2 as pin 2.
    ReportError(67, 0, 4 | (2u << 16));
    EXPECT_TRUE(tally.Lines().empty());
    released.Release();
  }
  EXPECT_EQ(tally.Lines(), std::vector<std::u16string>{u"67 x 1: pin 2 of node 5 leads to no node"});
}

TEST_F(LoadReportTallyTest, OnlyWhileItLives) {
  ReportError(38, 0, 0);
  std::vector<std::u16string> lines;
  {
    LoadReportTally tally;
    ReportError(48, u"sigscr.dat", u"OLDTYPE");
    // Copied out because the tally ends with this block; neither 38 may show up in it.
    lines = tally.Lines();
  }
  ReportError(38, 0, 0);
  EXPECT_EQ(lines, std::vector<std::u16string>{u"48 x 1: script OLDTYPE of sigscr.dat has no signal type"});
}

}  // namespace
