/*
 * Stores headers in an open-addressed hash table with linear probing. Entries stay in insertion
 * order in `entries_`, while `slots_` holds entry indexes plus one, with 0 marking a free slot.
 * Insertions and replacements keep running totals of text bytes and value slots, from which
 * AccountedSize is computed without walking the entries. Append and AssignFrom update these totals
 * without testing the limit; Add tests it first.
 */
#include "http/server/http_header_table.h"

#include "platform/ascii.h"
#include "platform/exceptions/exception_pl.h"

namespace {

[[noreturn]] void ThrowHeaderSizeReached() {
  throw ExceptionPL(UText("The maximun allowed size for HTTP headers has been reached."));
}

}  // namespace

// The first value lives in the object itself, so a header that occurs once adds nothing to
// `rest_`.
void HTTPHeaderValues::Append(UText value) {
  if (count_ == 0)
    first_.AssignUText(value);
  else
    rest_.emplace_back(value);
  ++count_;
}

// Folds case byte by byte, because IndexOf compares hashes before names: spellings that differ
// only in case must hash alike.
std::uint32_t HTTPHeaderTable::HashName(UText name) {
  std::uint32_t hash = 0;
  for (const char* p = name.begin; p < name.end; ++p)
    hash ^= Ascii::ToLower(static_cast<unsigned char>(*p)) + 0x9e3779b9u + (hash << 6) + (hash >> 2);
  return hash;
}

std::ptrdiff_t HTTPHeaderTable::IndexOf(UText name, std::uint32_t hash) const {
  if (slots_.empty()) return -1;
  const std::size_t mask = slots_.size() - 1;
  // The slot count is 8 doubled some number of times, so the mask acts as a modulo: with 8 slots,
  // hash 15 starts at slot 7 and the next probe wraps to 0.
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint32_t slot = slots_[at];
    if (slot == 0) return -1;
    const Entry& entry = entries_[slot - 1];
    if (entry.hash == hash && UTextEqualsIgnoringCase(entry.name.AsUText(), name)) return slot - 1;
  }
}

void HTTPHeaderTable::Grow() {
  const std::size_t size = slots_.empty() ? 8 : 2 * slots_.size();
  std::vector<std::uint32_t> grown(size, 0);
  const std::size_t mask = size - 1;
  // Entries keep their indexes; only slots are refilled, from the stored hashes. Names are already
  // distinct, so no comparison is needed.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t at = entries_[i].hash & mask;
    while (grown[at] != 0) at = (at + 1) & mask;
    grown[at] = static_cast<std::uint32_t>(i + 1);
  }
  slots_.swap(grown);
}

// The first insertion makes 8 slots. Six entries fit in them (24 is not above 24); the seventh
// gives 28 > 24 and doubles them to 16.
std::size_t HTTPHeaderTable::FindOrInsertIndex(UText name) {
  const std::uint32_t hash = HashName(name);
  const std::ptrdiff_t found = IndexOf(name, hash);
  if (found >= 0) return static_cast<std::size_t>(found);
  // At most three quarters of the slots in use, so every probe meets a free slot.
  if (4 * (entries_.size() + 1) > 3 * slots_.size()) Grow();
  entries_.push_back(Entry{AutoUString<UTF8>(name), {}, hash});
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  // After the push the size equals the new entry's index plus one, which is the form slots hold.
  slots_[at] = static_cast<std::uint32_t>(entries_.size());
  textBytes_ += name.Length();
  valueSlots_ += entries_.back().values.Slots();
  return entries_.size() - 1;
}

void HTTPHeaderTable::Append(UText name, UText value) {
  HTTPHeaderValues& values = entries_[FindOrInsertIndex(name)].values;
  const std::uint32_t slotsBefore = values.Slots();
  values.Append(value);
  valueSlots_ += values.Slots() - slotsBefore;
  textBytes_ += value.Length();
}

// The pointer leads into `entries_`, so inserting a new name may invalidate it.
const HTTPHeaderValues* HTTPHeaderTable::Find(UText name) const {
  const std::ptrdiff_t found = IndexOf(name, HashName(name));
  return found >= 0 ? &entries_[static_cast<std::size_t>(found)].values : nullptr;
}

UText HTTPHeaderTable::FirstValue(UText name) const {
  const HTTPHeaderValues* values = Find(name);
  return values ? values->First() : UText();
}

std::uint64_t HTTPHeaderTable::AccountedSize() const {
  if (slots_.empty() && entries_.capacity() == 0) return 0;
  return slots_.size() * sizeof(std::uint32_t) + entries_.capacity() * sizeof(Entry) + textBytes_ +
         valueSlots_ * sizeof(AutoUString<UTF8>);
}

void HTTPHeaderTable::Add(UText name, UText value) {
  // Checked before the name is looked up, so a refused header leaves the table as it was.
  if (AccountedSize() + name.Length() + value.Length() > kHeaderSizeLimit) ThrowHeaderSizeReached();
  Append(name, value);
}

// Replaces the values of names found in `other` and keeps headers that only this table has.
void HTTPHeaderTable::AssignFrom(const HTTPHeaderTable& other) {
  if (&other == this) return;
  for (const Entry& entry : other.entries_) {
    HTTPHeaderValues& values = entries_[FindOrInsertIndex(entry.name.AsUText())].values;
    // The old lengths are subtracted before the assignment overwrites them: 3 bytes replaced by 5
    // raise `textBytes_` by 2.
    for (UText value : values) textBytes_ -= value.Length();
    valueSlots_ -= values.Slots();
    values = entry.values;
    for (UText value : values) textBytes_ += value.Length();
    valueSlots_ += values.Slots();
  }
}

// A capacity equal to the limit passes, as in Add.
void HTTPHeaderTable::CheckTextCapacity(std::uint64_t capacity) {
  if (capacity > kHeaderSizeLimit) ThrowHeaderSizeReached();
}
