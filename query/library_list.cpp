// The library list lives in a deque so that records keep their addresses as it grows; it is
// filled on the main thread during start-up and only read afterwards.
#include "query/library_list.h"

#include <deque>

#include "query/expression_message_maker.h"

namespace {

std::deque<LibraryRecord>& Records() {
  static std::deque<LibraryRecord> records;
  return records;
}

}  // namespace

namespace LibraryList {

const LibraryRecord& Add(std::uint32_t kind, UText name) {
  return Records().emplace_back(LibraryRecord{kind, name.ToStdString()});
}

const LibraryRecord* FindByName(UText name) {
  for (const LibraryRecord& record : Records()) {
    if (UTextEquals(UText(record.name), name)) return &record;
  }
  return nullptr;
}

const LibraryRecord* At(std::size_t index) { return index < Records().size() ? &Records()[index] : nullptr; }

std::size_t Count() { return Records().size(); }

}  // namespace LibraryList

void ExpressionMessageMaker::AddHostApplicationEntry() { LibraryList::Add(0, UText("HostApplication")); }
