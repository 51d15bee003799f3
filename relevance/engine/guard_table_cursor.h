// Byte-by-byte narrowing over a sorted phrase or operator table: the rows whose text begins
// with what was fed form one contiguous run, and a row equal to it is the run's first.
#pragma once

#include <cstdint>

#include "relevance/engine/phrase_tables.h"

class GuardTableCursor {
 public:
  void Start(GuardTable table) {
    first_ = table.begin;
    last_ = table.end;
    firstBytes_ = table.firstBytes;
    column_ = 0;
  }
  // Keeps the rows that continue with `c`; answers whether any is left. The first byte is
  // looked up in the table's run index, a single row left (as within most words) is decided
  // by one comparison, and a longer run is narrowed out of line.
  bool Feed(unsigned char c) {
    const std::uint32_t column = column_++;
    if (column == 0 && firstBytes_) {
      const auto& run = (*firstBytes_)[c];
      last_ = first_ + run[1];
      first_ += run[0];
    } else if (last_ - first_ == 1) {
      const int k = Key(*first_, column);
      if (k != c) last_ = first_;
    } else {
      Narrow(column, c);
    }
    return !Empty();
  }
  // Feeds `c` when some row continues with it, and otherwise leaves the cursor as it was.
  bool FeedIfContinued(unsigned char c) {
    const GuardTableRow* const first = first_;
    const GuardTableRow* const last = last_;
    if (Feed(c)) return true;
    first_ = first;
    last_ = last;
    --column_;
    return false;
  }

  bool Empty() const { return first_ == last_; }
  bool Complete() const { return !Empty() && first_->length == column_; }
  bool Single() const { return last_ - first_ == 1; }
  const GuardParsingAction* Action() const { return first_->action; }
  std::uint32_t Column() const { return column_; }

 private:
  // A row's byte at `column`; a row that ends there sorts before every row that goes on.
  static int Key(const GuardTableRow& row, std::uint32_t column) {
    return row.length > column ? static_cast<int>(static_cast<unsigned char>(row.text[column])) : -1;
  }
  void Narrow(std::uint32_t column, unsigned char c);

  const GuardTableRow* first_ = nullptr;
  const GuardTableRow* last_ = nullptr;
  const GuardFirstByteRuns* firstBytes_ = nullptr;
  std::uint32_t column_ = 0;
};
