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
  first_ = std::lower_bound(first_, last_, wanted, [&](const GuardTableRow& row, int v) { return key(row) < v; });
  last_ = std::upper_bound(first_, last_, wanted, [&](int v, const GuardTableRow& row) { return v < key(row); });
  ++column_;
  return !Empty();
}
