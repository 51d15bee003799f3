// The action-site epoch a file list states ("vuzazuvedeepoch"), read as a date and time with
// its zone once per list and kept with the list's header.
#pragma once

#include "relevance/datetime/date_time.h"
#include "xml/content/file_list_records.h"

class FileListEpoch {
 public:
  // False for an empty epoch text; the time parser's failure for one that does not parse.
  // Once parsed, later calls answer true without parsing again.
  bool Parse(const FileListHeader& header);
  const DateTime& Value() const { return value_; }
  // Forgets the parse, for the next list.
  void Reset() { *this = FileListEpoch(); }

 private:
  bool parsed_ = false;
  DateTime value_;
};
