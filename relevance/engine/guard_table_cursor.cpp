// The first byte is looked up in the table's run index; later bytes narrow a run of a few
// rows, scanned in order.
#include "relevance/engine/guard_table_cursor.h"

#include <algorithm>

bool GuardTableCursor::Feed(unsigned char c) {
  const std::uint32_t column = column_++;
  if (column == 0 && firstBytes_) {
    const auto& run = (*firstBytes_)[c];
    last_ = first_ + run[1];
    first_ += run[0];
    return !Empty();
  }
  // A row that ends at this column sorts before every row that goes on.
  auto key = [column](const GuardTableRow& row) {
    return row.length > column ? static_cast<int>(static_cast<unsigned char>(row.text[column])) : -1;
  };
  const int wanted = c;
  if (last_ - first_ > 8) {
    first_ = std::lower_bound(first_, last_, wanted, [&](const GuardTableRow& row, int v) { return key(row) < v; });
    last_ = std::upper_bound(first_, last_, wanted, [&](int v, const GuardTableRow& row) { return v < key(row); });
    return !Empty();
  }
  while (first_ != last_ && key(*first_) < wanted) ++first_;
  const GuardTableRow* end = first_;
  while (end != last_ && key(*end) == wanted) ++end;
  last_ = end;
  return !Empty();
}
