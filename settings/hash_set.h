// IntSet: the ordered set of digest algorithm numbers (NIDs) a caller wants, which never holds
// 0 (the NID of no algorithm). HashSet: a byte-stream receiver that computes the digests of
// every algorithm of such a set in one pass, read back by NID after the stream has ended.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "platform/streams/data_receiver.h"
#include "xml/mime/file_digests.h"

class IntSet {
 public:
  using Values = std::set<std::int32_t>;

  // Inserts unless the value is 0 or present already.
  void Insert(std::int32_t value) {
    if (value != 0) values_.insert(value);
  }
  void InsertAll(const IntSet& other) { values_.insert(other.values_.begin(), other.values_.end()); }
  void Erase(std::int32_t value) { values_.erase(value); }
  void Clear() { values_.clear(); }
  // Keeps only the values the other set also holds.
  void RetainOnly(const IntSet& other);

  std::size_t Count() const { return values_.size(); }
  bool Contains(std::int32_t value) const { return values_.count(value) != 0; }
  const Values& AllValues() const { return values_; }
  Values::const_iterator begin() const { return values_.begin(); }
  Values::const_iterator end() const { return values_.end(); }
  friend bool operator==(const IntSet&, const IntSet&) = default;

  static IntSet FromOne(std::int32_t a);
  static IntSet FromTwo(std::int32_t a, std::int32_t b);
  static IntSet FromThree(std::int32_t a, std::int32_t b, std::int32_t c);

 private:
  Values values_;
};

class HashSet : public DataReceiver {
 public:
  HashSet() = default;
  HashSet(const HashSet&) = delete;
  HashSet& operator=(const HashSet&) = delete;

  // Sets up one digest receiver per algorithm of the set (a second call replaces the first's).
  void SetAlgorithms(const IntSet& algorithms);
  // The receiver of that algorithm, or null when it was not set up.
  OpenSSLHashReceiver* Find(std::int32_t nid) const;
  const IntSet& Algorithms() const { return algorithms_; }

  void Begin() override;
  void Receive(UText bytes) override;
  void End() override;

 private:
  std::map<std::int32_t, std::unique_ptr<OpenSSLHashReceiver>> receivers_;
  IntSet algorithms_;
};
