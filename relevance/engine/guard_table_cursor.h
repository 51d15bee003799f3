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
  // Keeps the rows that continue with `c`; answers whether any is left.
  bool Feed(unsigned char c);

  bool Empty() const { return first_ == last_; }
  bool Complete() const { return !Empty() && first_->length == column_; }
  bool Single() const { return last_ - first_ == 1; }
  const GuardParsingAction* Action() const { return first_->action; }
  std::uint32_t Column() const { return column_; }

 private:
  const GuardTableRow* first_ = nullptr;
  const GuardTableRow* last_ = nullptr;
  const GuardFirstByteRuns* firstBytes_ = nullptr;
  std::uint32_t column_ = 0;
};
