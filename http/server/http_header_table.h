// HTTPHeaderTable: the headers of one request or response, header name to its values in order
// of arrival, names matched without regard to ASCII case. An open-addressing index over a
// vector of entries, so entries iterate in insertion order and header lines go out in the
// order the code added them; each entry keeps its first value inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

// The values of one header name: the first one inline, the others in a vector. Only the
// table changes a list, so that it can keep its size account.
class HTTPHeaderValues {
 public:
  std::uint32_t Size() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  UText operator[](std::uint32_t index) const { return At(index).AsUText(); }
  UText First() const { return count_ ? first_.AsUText() : UText(); }
  // The value slots the size account counts: one for each value, at least one.
  std::uint32_t Slots() const { return count_ ? count_ : 1; }

  class Iterator {
   public:
    Iterator(const HTTPHeaderValues* values, std::uint32_t index) : values_(values), index_(index) {}
    UText operator*() const { return (*values_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    friend bool operator==(const Iterator&, const Iterator&) = default;

   private:
    const HTTPHeaderValues* values_;
    std::uint32_t index_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, count_); }

 private:
  friend class HTTPHeaderTable;

  void Append(UText value);
  const AutoUString<UTF8>& At(std::uint32_t index) const { return index == 0 ? first_ : rest_[index - 1]; }

  AutoUString<UTF8> first_;
  std::vector<AutoUString<UTF8>> rest_;
  std::uint32_t count_ = 0;
};

class HTTPHeaderTable {
 public:
  struct Entry {
    AutoUString<UTF8> name;  // as spelt when first inserted
    HTTPHeaderValues values;
    std::uint32_t hash = 0;
  };

  // The one process-wide limit on a table's accounted size; the largest 32-bit value, so it
  // never stops a 32-bit count.
  static constexpr std::uint32_t kHeaderSizeLimit = 0xFFFFFFFFu;

  // The name's list, inserting the name with an empty list when it is absent.
  const HTTPHeaderValues& FindOrInsert(UText name) { return entries_[FindOrInsertIndex(name)].values; }
  // The name's list, or null.
  const HTTPHeaderValues* Find(UText name) const;
  // The first value under the name; empty when the name is absent.
  UText FirstValue(UText name) const;
  bool Contains(UText name) const { return Find(name) != nullptr; }

  void Append(UText name, UText value);
  // Append within the size limit: beyond it ExceptionPL "The maximun allowed size for HTTP
  // headers has been reached." and the table is unchanged.
  void Add(UText name, UText value);
  // Every name of `other` gets a copy of its values here, replacing those it had; names only
  // present here stay as they are.
  void AssignFrom(const HTTPHeaderTable& other);
  // The same failure when the caller's text buffer has grown past the limit.
  static void CheckTextCapacity(std::uint64_t capacity);

  // The table's memory footprint as the limit counts it: its slots and entry records, the
  // names, a value record per value (at least one per entry) and the values; 0 before it
  // allocates. Kept as a running account, so a check costs the same however many headers.
  std::uint64_t AccountedSize() const;

  std::size_t EntryCount() const { return entries_.size(); }
  bool IsEmpty() const { return entries_.empty(); }
  const std::vector<Entry>& Entries() const { return entries_; }
  // Every (name, value) pair: entries in table order, values in order; an entry without
  // values yields nothing.
  template <typename Visit>
  void ForEachValue(Visit visit) const {
    for (const Entry& entry : entries_)
      for (UText value : entry.values) visit(entry.name.AsUText(), value);
  }

  // The hash the table files a name under: ASCII letters count as lower case.
  static std::uint32_t HashName(UText name);

 private:
  // The entry index of the name, or -1.
  std::ptrdiff_t IndexOf(UText name, std::uint32_t hash) const;
  std::size_t FindOrInsertIndex(UText name);
  void Grow();

  std::vector<Entry> entries_;
  // Open addressing with linear probing: entry index + 1, 0 for a free slot; a power of two.
  std::vector<std::uint32_t> slots_;
  // The names' and values' bytes, and the value records, of all entries.
  std::uint64_t textBytes_ = 0;
  std::uint64_t valueSlots_ = 0;
};
