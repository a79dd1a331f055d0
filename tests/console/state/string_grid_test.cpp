// The string grids' row discipline: finding rows by id, appending, inserting
// after a row and in sorted place, deleting, on the edge cases that callers
// meet (an empty grid, 0 and non-numbers among the numbers, empty texts).
#include "console/state/string_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A grid with the given texts in column 1 of its data rows, ids 1, 2, ...
StringGrid GridOf(const std::vector<std::u16string>& cells) {
  StringGrid grid(2);
  std::uint32_t id = 0;
  for (const std::u16string& cell : cells) grid.SetCell(1, GridAppendRowId(grid, ++id), cell);
  return grid;
}

std::vector<std::u16string> Column(const StringGrid& grid, int column) {
  std::vector<std::u16string> cells;
  for (int row = 1; row < grid.RowCount() - 1; ++row) cells.push_back(grid.Cell(column, row));
  return cells;
}

using Cells = std::vector<std::u16string>;

TEST(StringGrid, AnEmptyGridHasTheTitleAndTheSpareRow) {
  StringGrid grid(3);
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(GridFindRowById(grid, 1), -1);
  StringGrid byInt(3), byText(3);
  EXPECT_EQ(GridInsertSortedByInt(byInt, 7, 1, 5), 1);
  EXPECT_EQ(GridInsertSortedByText(byText, 7, 1, u"B"), 1);
  EXPECT_EQ(GridAppendRowId(grid, 4), 1);
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(grid.Cell(0, 1), u"4");
  EXPECT_EQ(grid.Cell(0, 2), u"") << "a new spare row";
  EXPECT_EQ(GridFindRowById(grid, 4), 1);
}

TEST(StringGrid, IdsAreFoundInDataRowsOnlyAndAnIdThatIsNoNumberMatchesNothing) {
  StringGrid grid(2);
  grid.SetCell(0, 0, u"3");  // the title row is never a data row
  GridAppendRowId(grid, 5);
  const int bad = GridAppendRowId(grid, 6);
  grid.SetCell(0, bad, u"x6");
  GridAppendRowId(grid, 3);
  EXPECT_EQ(GridFindRowById(grid, 3), 3);
  EXPECT_EQ(GridFindRowById(grid, 6), -1);
  grid.SetCell(0, bad, u" 6 ");
  EXPECT_EQ(GridFindRowById(grid, 6), 2) << "blanks around a number are allowed";
}

TEST(StringGrid, InsertAfterMovesTheLaterRowsDown) {
  StringGrid grid = GridOf({u"a", u"b"});
  EXPECT_EQ(GridInsertRowAfter(grid, 9, 1), 2);
  EXPECT_EQ(Column(grid, 1), (Cells{u"a", u"", u"b"}));
  EXPECT_EQ(grid.Cell(0, 2), u"9");
  EXPECT_EQ(grid.RowCount(), 5);
  EXPECT_EQ(grid.Cell(1, 4), u"") << "the spare row stays last";
}

TEST(StringGrid, SortedByNumberCountsZeroAndNonNumbersAs10000) {
  struct Case {
    Cells cells;
    std::int32_t key;
    int row;
  } cases[] = {
      {{u"5", u"0", u"7"}, 6, 2},     // before the 0 cell, which counts as 10000, not before 7
      {{u"5", u"7"}, 6, 2},
      {{u"5", u"7"}, 7, 3},           // equal values: after them
      {{u"5", u"7"}, 9, 3},           // before the spare row
      {{u"x", u"5"}, 6, 1},           // the text counts as 10000
      {{u"5", u""}, 10000, 3},        // an empty cell is 10000 too: after it
      {{u"5", u"0"}, 9999, 2},
  };
  for (const Case& c : cases) {
    StringGrid grid = GridOf(c.cells);
    EXPECT_EQ(GridInsertSortedByInt(grid, 99, 1, c.key), c.row) << c.key;
    EXPECT_EQ(grid.Cell(0, c.row), u"99");
  }
}

TEST(StringGrid, SortedByTextStopsAtAnEmptyCellOrAGreaterTextAndAnEmptyKeyGoesLast) {
  struct Case {
    Cells cells;
    std::u16string key;
    int row;
  } cases[] = {
      {{u"A", u"", u"C"}, u"B", 2},  // before the empty cell
      {{u"A", u"C"}, u"B", 2},
      {{u"A", u"B"}, u"B", 3},       // equal: after
      {{u"A", u"C"}, u"", 3},        // an empty key: last
      {{u"a", u"B"}, u"C", 1},       // case-sensitive: "a" is above "C"
      {{u"Иванов", u"Яков"}, u"Петров", 2},
      {{u"Z"}, u"Ё", 2},             // by code units: Cyrillic after Latin
  };
  for (const Case& c : cases) {
    StringGrid grid = GridOf(c.cells);
    EXPECT_EQ(GridInsertSortedByText(grid, 99, 1, c.key), c.row);
  }
}

TEST(StringGrid, DeletingARowMovesTheLaterOnesUpAndKeepsTheSpareRow) {
  StringGrid grid = GridOf({u"a", u"b"});
  GridDeleteRow(grid, 1);
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(Column(grid, 1), (Cells{u"b"}));
  EXPECT_EQ(grid.Cell(0, 1), u"2");
  GridDeleteRow(grid, 2);  // the spare row is no data row
  GridDeleteRow(grid, 0);  // nor is the title row
  EXPECT_EQ(grid.RowCount(), 3);
}

}  // namespace
