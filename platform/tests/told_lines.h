// The lines the platform layer's failure log is given while a test watches it, kept in order
// instead of written to standard error; the writer is put back when the watch ends.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/failure_log.h"

class ToldLines {
 public:
  ToldLines() {
    Lines().clear();
    FailureLog::Install(&Keep);
  }
  ~ToldLines() { FailureLog::Install(nullptr); }
  ToldLines(const ToldLines&) = delete;
  ToldLines& operator=(const ToldLines&) = delete;

  static std::vector<std::string>& Lines() {
    static std::vector<std::string> kept;
    return kept;
  }
  // In byte order, for lines told in an order of no meaning (a folder's own).
  static std::vector<std::string> Sorted() {
    std::vector<std::string> sorted = Lines();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

 private:
  static void Keep(UText line) { Lines().push_back(line.ToStdString()); }
};
