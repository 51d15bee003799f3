#include "sites/operator_list.h"

#include "platform/text_range.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) { return UTextEqualsIgnoringCase(UText(a), UText(b)); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A malformed escape empties the whole value.
std::string PercentDecoded(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    if (i + 2 >= value.size()) return {};
    int high = HexDigit(value[i + 1]), low = HexDigit(value[i + 2]);
    if (high < 0 || low < 0) return {};
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::string Field(std::string_view record, std::string_view key) {
  std::size_t at = record.find(key);
  if (at == std::string_view::npos) return {};
  std::size_t from = at + key.size();
  std::size_t to = record.find(':', from);
  if (to == std::string_view::npos) return {};
  return PercentDecoded(record.substr(from, to - from));
}

// Decimal digits, blanks ignored; anything else or more than 32 bits gives 0.
std::int32_t Sequence(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return 0;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

bool operator==(const SiteOperatorRecord& a, const SiteOperatorRecord& b) {
  return a.seq == b.seq && a.cn == b.cn && a.type == b.type && EqualsIgnoringCase(a.dbname, b.dbname) &&
         a.enabled == b.enabled;
}

const SiteOperatorRecord& OperatorList::DefaultRecord() {
  static const SiteOperatorRecord record{0, "", "Administrator", "", false, true, false};
  return record;
}

bool OperatorList::Parse(std::string_view text) {
  Clear();
  constexpr std::string_view kFirstLine = "version=2";
  if (text.size() < 12 || !EqualsIgnoringCase(text.substr(0, kFirstLine.size()), kFirstLine) ||
      !IsLineBreak(text[kFirstLine.size()]))
    return false;
  text.remove_prefix(kFirstLine.size());
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || IsLineBreak(text.front())))
    text.remove_prefix(1);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) break;
    std::string_view record = text.substr(start, end - start);
    std::int32_t seq = Sequence(Field(record, ":seq="));
    std::string cn = Field(record, ":cn="), type = Field(record, ":type="), dbname = Field(record, ":dbname=");
    std::string actions = Field(record, ":actions=");
    if (seq > 0 && !cn.empty() && !type.empty() && !dbname.empty() && !actions.empty())
      Add(seq, std::move(cn), std::move(type), std::move(dbname), actions == "Enable",
          EqualsIgnoringCase(Field(record, ":dbis="), "true"));
    start = text.find(':', end);
  }
  return true;
}

const SiteOperatorRecord& OperatorList::At(std::size_t index) const {
  if (index >= records_.size()) throw BadOperatorIndex();
  return records_[index];
}

const SiteOperatorRecord& OperatorList::FindByDbName(std::string_view dbname) const {
  for (const SiteOperatorRecord& record : records_)
    if (EqualsIgnoringCase(record.dbname, dbname)) return record;
  return DefaultRecord();
}

void OperatorList::Add(std::int32_t seq, std::string cn, std::string type, std::string dbname, bool enabled,
                       bool dbis) {
  SiteOperatorRecord record{seq, std::move(cn), std::move(type), std::move(dbname), enabled, true, dbis};
  if (!dbis) {
    for (SiteOperatorRecord& other : records_) {
      if (!other.dbis && EqualsIgnoringCase(other.cn, record.cn) && EqualsIgnoringCase(other.type, record.type)) {
        other.unique = false;
        record.unique = false;
      }
    }
  }
  records_.push_back(std::move(record));
}

void OperatorList::Assign(const OperatorList& other) {
  if (&other == this) return;
  Clear();
  for (const SiteOperatorRecord& r : other.records_) Add(r.seq, r.cn, r.type, r.dbname, r.enabled, r.dbis);
}

bool OperatorList::Equals(const OperatorList& other) const { return records_ == other.records_; }
