// OperatorList: the operators a masthead's "Operator-List" part names, in parse order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"

struct BadOperatorIndex : DebuggableException {};

struct SiteOperatorRecord {
  std::int32_t seq = 0;
  std::string cn;
  std::string type;
  std::string dbname;
  bool enabled = false;
  bool unique = true;
  bool dbis = false;

  // unique and dbis take no part; dbname ignores ASCII case.
  friend bool operator==(const SiteOperatorRecord& a, const SiteOperatorRecord& b);
};

class OperatorList {
 public:
  // Seq 0, type "Administrator": what lookups that find nothing return.
  static const SiteOperatorRecord& DefaultRecord();

  // Replaces the list by the records of the text; false (list empty) when its first line is
  // not "version=2".
  bool Parse(std::string_view text);
  const SiteOperatorRecord& At(std::size_t index) const;
  const SiteOperatorRecord& FindByDbName(std::string_view dbname) const;
  void Add(std::int32_t seq, std::string cn, std::string type, std::string dbname, bool enabled, bool dbis);
  void Clear() { records_.clear(); }
  // Re-adds every record, so unique flags are computed afresh.
  void Assign(const OperatorList& other);
  bool Equals(const OperatorList& other) const;
  std::size_t Size() const { return records_.size(); }

 private:
  std::vector<SiteOperatorRecord> records_;
};
