// The string grids of the console's record lists (the trains window, the
// players window): one row per record, its integer id in column 0, and the
// row discipline every such grid keeps: row 0 the titles, data rows 1 to
// RowCount - 2, and an empty spare row last that becomes the next appended
// row. The widgets show these grids; the grids know no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class StringGrid {
 public:
  // The title row and the spare row.
  explicit StringGrid(int columnCount);

  int ColCount() const { return columnCount_; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Empty outside the grid.
  const std::u16string& Cell(int column, int row) const;
  // Nothing outside the grid.
  void SetCell(int column, int row, std::u16string text);
  // Empties every cell of a row.
  void ClearRow(int row);
  // Back to the title row (kept) and the spare row.
  void ClearDataRows();

  // The grid's own row operations for the helpers below.
  void InsertEmptyRow(int row);
  void RemoveRow(int row);

 private:
  int columnCount_;
  std::vector<std::vector<std::u16string>> rows_;
};

// A cell read as an integer as the grids read their ids and numbers: the
// whole text (blanks around it allowed) a decimal integer of 32 bits; false
// otherwise, so that such a cell matches no id and sorts as no number.
bool GridCellInt(const StringGrid& grid, int column, int row, std::int32_t& value);

// Clears the row and moves every later row (the spare row too) up by one.
void GridDeleteRow(StringGrid& grid, int row);
// The first data row whose column 0 holds the id; -1 when none. A cell that is
// not an integer never matches.
int GridFindRowById(const StringGrid& grid, std::uint32_t id);
// The spare row becomes a data row with the id; a new spare row follows.
int GridAppendRowId(StringGrid& grid, std::uint32_t id);
// The rows from position + 1 on move down by one; the row at position + 1 is
// empty but for the id. Returns position + 1.
int GridInsertRowAfter(StringGrid& grid, std::uint32_t id, int position);
// Before the first data row whose cell in the column is a greater integer (a
// cell that is not an integer, or 0, counts as 10000); rows with equal values
// keep their order, the new one after them.
int GridInsertSortedByInt(StringGrid& grid, std::uint32_t id, int column, std::int32_t key);
// Before the first data row whose cell in the column is empty or greater than
// a non-empty key; an empty key goes last. Texts compare by their UTF-16 code
// units, case-sensitively.
int GridInsertSortedByText(StringGrid& grid, std::uint32_t id, int column, const std::u16string& key);
