/*
 * Collects the headers of one item and turns them into flags. Begin clears the previous item's
 * values, HeaderReceiver routes a header's value into a text buffer or an integer field, and Flags
 * interprets what was stored once the headers have ended. The receivers are shared between
 * headers, so a value must be complete before the next header is asked for.
 */
#include "xml/mime/merge_item_headers.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "data/streams/ignore_receivers.h"
#include "xml/mime/media_type.h"

namespace {

constexpr char kAnalysisType[] = "application/x-vantor-zozureva-analysis";
// Row 4, entry 39 of the media type table: 4 * 4096 + 39. It has to change when entries before
// that one are added or removed.
constexpr std::int32_t kAnalysisCode = 16423;

// Decimal digits with blanks skipped anywhere; 0 for any other byte or an overflow.
std::uint64_t ParseDecimalIgnoringSpaces(UText text) {
  std::uint64_t value = 0;
  for (const char c : text.View()) {
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so nothing wraps: with value 1844674407370955161 the digit 5 is
    // still taken, reaching UINT64_MAX, and 6 returns 0.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

// The dotted version at the start of `text` (as far as digits and dots go) is at least
// 7.0.0.0; missing components count as 0.
bool MergeItemHeaders::AtLeastVersion7(UText text) {
  std::vector<std::uint64_t> components;
  const char* p = text.begin;
  while (p < text.end && *p >= '0' && *p <= '9') {
    // Capped at UINT32_MAX after each digit, which keeps value * 10 + 9 within 64 bits however
    // many digits follow.
    std::uint64_t value = 0;
    while (p < text.end && *p >= '0' && *p <= '9') value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(*p++ - '0'), UINT32_MAX);
    components.push_back(value);
    if (p < text.end && *p == '.') ++p;
    else break;
  }
  if (components.empty()) return false;
  const std::uint64_t threshold[4] = {7, 0, 0, 0};
  // The first differing component decides: "6.9" stops at 6 with false, "10.1" at 10 with true,
  // and "7" runs through as 7.0.0.0. A fifth component is ignored.
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint64_t c = i < components.size() ? components[i] : 0;
    if (c != threshold[i]) return c > threshold[i];
  }
  return true;
}

void MergeItemHeaders::Begin() {
  for (BufferRecord* b : {static_cast<BufferRecord*>(&tarnelId_), static_cast<BufferRecord*>(&componentType_),
                          static_cast<BufferRecord*>(&urgent_), static_cast<BufferRecord*>(&minimumVersion_),
                          static_cast<BufferRecord*>(&include_)})
    b->Clear();
  offer_ = suppressReporting_ = 0;
}

DataReceiver* MergeItemHeaders::HeaderReceiver(UText name) {
  const auto buffer = [this](BufferRecord& record) -> DataReceiver* {
    filler_.Bind(record, BufferFiller::PlainCopy());
    return &filler_;
  };
  const std::string_view n = name.View();
  if (n == "content-type") return nullptr;
  if (n == "x-action-component-type") return buffer(componentType_);
  // A repeated header replaces the earlier number only when it is valid itself, as IntegerMaker
  // otherwise leaves the field alone.
  if (n == "x-action-suppress-reporting") return &integers_.SetTarget(&suppressReporting_);
  if (n == "x-include-in-group-applicability") return buffer(include_);
  if (n == "x-offer") return &integers_.SetTarget(&offer_);
  if (n == "x-tarnel-id") return buffer(tarnelId_);
  if (n == "x-tarnel-urgent") return buffer(urgent_);
  if (n == "x-vantor-minimum-required-client-version") return buffer(minimumVersion_);
  return &IgnoreDataReceiver::Instance();
}

MergeItemFlags MergeItemHeaders::Flags(bool leaderGroup, bool leaderNewer) const {
  MergeItemFlags flags;
  flags.id = ParseDecimalIgnoringSpaces(tarnelId_.Text());
  flags.group = leaderGroup || componentType_.Text().View() == "Group Header";
  flags.newer = leaderNewer || IsVersion7(minimumVersion_.Text());
  // An absent header counts as included, and only "false" excludes; urgent below works the other
  // way and needs exactly "true".
  flags.include = include_.IsEmpty() || !UTextEqualsIgnoringCase(include_.Text(), "false");
  flags.urgent = urgent_.Text().View() == "true";
  flags.offer = offer_ == 1;
  flags.suppressReporting = suppressReporting_ == 1;
  return flags;
}

bool MergeItemHeaders::IsAnalysisContent(std::int32_t code, UText type) {
  return code == MediaType::kMultipartRelated && UTextEqualsIgnoringCase(type, kAnalysisType);
}

MergeLeafKind MergeItemHeaders::ClassifyLeaf(std::int32_t code, UText type) {
  if (code == kAnalysisCode) return MergeLeafKind::AnalysisContent;
  if (code != MediaType::kMultipartRelated) return MergeLeafKind::Other;
  // Letter case matters here, unlike in IsAnalysisContent: the analysis type written in capitals
  // is LeafContent.
  return type.View() == kAnalysisType ? MergeLeafKind::RelatedAnalysis : MergeLeafKind::LeafContent;
}
