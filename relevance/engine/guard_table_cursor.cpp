// Binary searches for the run of rows whose byte at the cursor's column is the one fed.
#include "relevance/engine/guard_table_cursor.h"

#include <algorithm>

bool GuardTableCursor::Feed(unsigned char c) {
  const std::uint32_t column = column_;
  // A row that ends at this column sorts before every row that goes on.
  auto key = [column](const GuardTableRow& row) {
    return row.length > column ? static_cast<int>(static_cast<unsigned char>(row.text[column])) : -1;
  };
  const int wanted = c;
  ++column_;
  if (last_ - first_ == 1) {
    // Once a single row is left, as within most words, one comparison decides.
    const int k = key(*first_);
    if (k < wanted) first_ = last_;
    if (k > wanted) last_ = first_;
    return !Empty();
  }
  first_ = std::lower_bound(first_, last_, wanted, [&](const GuardTableRow& row, int v) { return key(row) < v; });
  last_ = std::upper_bound(first_, last_, wanted, [&](int v, const GuardTableRow& row) { return v < key(row); });
  return !Empty();
}
