// The string grids and their row helpers.
#include "console/state/string_grid.h"

#include <utility>

#include "platform/numbers.h"

namespace {

// Stores a grid of text cells and adds, finds and removes rows by the id in column 0. Row 0 holds
// the titles and the last row is a spare; the row helpers treat only the rows between as data and
// keep both ends in place. The sorted inserts count the rows that go before the new one and pass
// that count to GridInsertRowAfter, so they rely on the data already being in order.
constexpr std::int32_t kNoNumber = 10000;

// Cell returns a reference, so a read outside the grid needs a string that outlives the call.
const std::u16string kEmpty;

std::u16string IdText(std::uint32_t id) {
  const std::string digits = std::to_string(id);
  return std::u16string(digits.begin(), digits.end());
}

// The number a sorted insert compares: not an integer, or 0, is 10000.
std::int32_t SortNumber(const StringGrid& grid, int column, int row) {
  std::int32_t value = 0;
  if (!GridCellInt(grid, column, row, value) || value == 0) return kNoNumber;
  return value;
}

}  // namespace

StringGrid::StringGrid(int columnCount) : columnCount_(columnCount > 0 ? columnCount : 1) {
  rows_.assign(2, std::vector<std::u16string>(static_cast<std::size_t>(columnCount_)));
}

const std::u16string& StringGrid::Cell(int column, int row) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= columnCount_) return kEmpty;
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void StringGrid::SetCell(int column, int row, std::u16string text) {
  if (row < 0 || row >= RowCount() || column < 0 || column >= columnCount_) return;
  rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = std::move(text);
}

void StringGrid::ClearRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  for (std::u16string& cell : rows_[static_cast<std::size_t>(row)]) cell.clear();
}

// Keeps the titles and puts back one empty spare row, the same shape a new grid has.
void StringGrid::ClearDataRows() {
  rows_.resize(1);
  rows_.emplace_back(static_cast<std::size_t>(columnCount_));
}

void StringGrid::InsertEmptyRow(int row) {
  // A row equal to the row count is allowed and appends at the end.
  if (row < 0 || row > RowCount()) return;
  rows_.insert(rows_.begin() + row, std::vector<std::u16string>(static_cast<std::size_t>(columnCount_)));
}

void StringGrid::RemoveRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  rows_.erase(rows_.begin() + row);
}

bool GridCellInt(const StringGrid& grid, int column, int row, std::int32_t& value) {
  return platform::TryParseInt(grid.Cell(column, row), value);
}

void GridDeleteRow(StringGrid& grid, int row) {
  // The title row and the spare row stay.
  if (row < 1 || row >= grid.RowCount() - 1) return;
  grid.RemoveRow(row);
}

int GridFindRowById(const StringGrid& grid, std::uint32_t id) {
  for (int row = 1; row < grid.RowCount() - 1; ++row) {
    std::int32_t value = 0;
    // The sign is checked before the cast, or a cell of -1 would match id 4294967295.
    if (GridCellInt(grid, 0, row, value) && value >= 0 && static_cast<std::uint32_t>(value) == id) return row;
  }
  return -1;
}

int GridAppendRowId(StringGrid& grid, std::uint32_t id) {
  // The old spare row becomes the data row, and a new empty one is added below it.
  const int row = grid.RowCount() - 1;
  grid.ClearRow(row);
  grid.SetCell(0, row, IdText(id));
  grid.InsertEmptyRow(grid.RowCount());
  return row;
}

int GridInsertRowAfter(StringGrid& grid, std::uint32_t id, int position) {
  // Between the title row and the spare row, whatever the caller asks.
  if (position < 0) position = 0;
  // With 5 rows the highest position is 3: the new row becomes 4 and the spare moves to 5.
  if (position > grid.RowCount() - 2) position = grid.RowCount() - 2;
  const int row = position + 1;
  grid.InsertEmptyRow(row);
  grid.SetCell(0, row, IdText(id));
  return row;
}

int GridInsertSortedByInt(StringGrid& grid, std::uint32_t id, int column, std::int32_t key) {
  // Equal keys go after those present: cells 5, 10, 10, 20 with key 10 stop at i = 3, so the new
  // row is 4.
  int i = 0;
  while (i < grid.RowCount() - 2 && SortNumber(grid, column, i + 1) <= key) ++i;
  return GridInsertRowAfter(grid, id, i);
}

int GridInsertSortedByText(StringGrid& grid, std::uint32_t id, int column, const std::u16string& key) {
  int i = 0;
  // A row without a key goes last, just above the spare.
  if (key.empty()) {
    i = grid.RowCount() - 2;
  } else {
    while (i < grid.RowCount() - 2) {
      const std::u16string& cell = grid.Cell(column, i + 1);
      // Stopping at an empty cell keeps rows with text ahead of those without. The order is by
      // character code, so case matters.
      if (cell.empty() || cell > key) break;
      ++i;
    }
  }
  return GridInsertRowAfter(grid, id, i);
}
