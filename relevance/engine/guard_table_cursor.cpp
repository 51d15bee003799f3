// Narrowing a run of several rows: binary searches over a long run, a scan in order over a
// short one.
#include "relevance/engine/guard_table_cursor.h"

#include <algorithm>

void GuardTableCursor::Narrow(std::uint32_t column, unsigned char c) {
  const int wanted = c;
  if (last_ - first_ > 8) {
    first_ = std::lower_bound(first_, last_, wanted,
                              [column](const GuardTableRow& row, int v) { return Key(row, column) < v; });
    last_ = std::upper_bound(first_, last_, wanted,
                             [column](int v, const GuardTableRow& row) { return v < Key(row, column); });
    return;
  }
  while (first_ != last_ && Key(*first_, column) < wanted) ++first_;
  const GuardTableRow* end = first_;
  while (end != last_ && Key(*end, column) == wanted) ++end;
  last_ = end;
}
