// Items, their names and the list that numbers them.
#include "actions/downloads/download_item.h"

#include <new>
#include <string_view>

#include "data/numerals/numerals.h"
#include "platform/files/file_location.h"
#include "text/format/format_message.h"
#include "text/strings/text_range_utilities.h"

namespace {

AutoUString<UTF8> Lowered(UText text) { return AutoUString<UTF8>(UText(text.ToLowerStdString())); }

// The name as it will stand in a folder: exactly one plain component.
void RequirePlainName(UText name) { FileLocation::ChildNamed(FileLocation("/"), name); }

AutoUString<UTF8> PlainName(AutoUString<UTF8> name) {
  RequirePlainName(name.AsUText());
  return name;
}

}  // namespace

bool SplitHashSpec(UText spec, AutoUString<UTF8>& algorithm, AutoUString<UTF8>& value) {
  algorithm = UText();
  value = UText();
  const std::string_view text = spec.View();
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon + 1 == text.size()) return false;
  if (text.find(':', colon + 1) != std::string_view::npos) return false;
  algorithm = Lowered(UText(spec.begin, colon));
  value = Lowered(UText(spec.begin + colon + 1, spec.end));
  if (value.AsUText().View() == "null") {
    value = UText();
    return false;
  }
  return !algorithm.AsUText().IsEmpty();
}

bool NormalizeSizeText(UText spec, AutoUString<UTF8>& normalized, std::uint64_t& value) {
  value = 0;
  const std::string lowered = spec.ToLowerStdString();
  UText text = TrimWhitespace(UText(lowered));
  if (text.IsEmpty()) {
    normalized = UText();
    return false;
  }
  if (text.Length() > 4 && text.View().starts_with("size:")) {
    text = TrimWhitespace(UText(text.begin + 5, text.end));
    if (text.IsEmpty() || text.View() == "null") {
      normalized = UText();
      return false;
    }
  }
  normalized = text;
  for (const char c : text.View())
    if (c < '0' || c > '9') return false;
  return ParseDecimal64(text, value) == NumeralResult::Success;
}

DownloadItem::DownloadItem(UText urlText, UText sizeSpec, UText hashSpec, UText fileName, bool isActive,
                           bool isNumbered, std::int32_t itemOrdinal, bool isAlreadyPlaced)
    : name(fileName),
      url(TrimWhitespace(urlText)),
      active(isActive),
      alreadyPlaced(isAlreadyPlaced),
      numbered(isNumbered),
      ordinal(itemOrdinal) {
  std::uint64_t ignored = 0;
  NormalizeSizeText(sizeSpec, sizeText, ignored);
  SplitHashSpec(hashSpec, hashAlgorithm, hashValue);
}

bool DownloadItem::ParseSize(std::uint64_t& value) const {
  value = 0;
  if (sizeText.AsUText().IsEmpty()) return false;
  AutoUString<UTF8> normalized;
  return NormalizeSizeText(sizeText.AsUText(), normalized, value);
}

AutoUString<UTF8> DownloadItem::FileName() const {
  if (!name.AsUText().IsEmpty()) return PlainName(name);
  const FileLocation location(url.AsUText());
  const std::string_view path = location.Text();
  const std::size_t slash = path.rfind('/');
  return PlainName(AutoUString<UTF8>(UText(slash == std::string_view::npos ? path : path.substr(slash + 1))));
}

AutoUString<UTF8> DownloadItem::ContentFileName() const {
  if (numbered) return PlainName(UInt64ToAutoUString(static_cast<std::uint32_t>(ordinal)));
  return PlainName(FormatText(UText("__d{a}_{h}"), hashAlgorithm, hashValue));
}

AutoUString<UTF8> DownloadItem::RedirectionFileName() const {
  if (numbered)
    return PlainName(FormatText(UText("{a}_{o}_{h}"), hashAlgorithm, Int64ToAutoUString(ordinal), hashValue));
  return PlainName(FormatText(UText("{a}_{h}"), hashAlgorithm, hashValue));
}

AutoUString<UTF8> DownloadItem::SearchPattern() const {
  if (numbered) return FormatText(UText("{ha}_{o}_*"), hashAlgorithm, Int64ToAutoUString(ordinal));
  return FormatText(UText("{ha}_d_{h}"), hashAlgorithm, hashValue);
}

// DownloadList -----------------------------------------------------------------------------

DownloadList::DownloadList()
    : items_(sizeof(DownloadItem), MutableUText(reinterpret_cast<char*>(firstItem_),
                                                reinterpret_cast<char*>(firstItem_) + sizeof firstItem_)) {}

DownloadList::DownloadList(const DownloadList& other) : DownloadList() {
  for (std::uint32_t i = 0; i < other.Count(); ++i) {
    void* slot = items_.Append();
    try {
      new (slot) DownloadItem(other.At(i));
    } catch (...) {
      items_.RemoveLastIf(slot);
      Clear();
      throw;
    }
  }
  complete = other.complete;
  counter = other.counter;
}

DownloadList::~DownloadList() { Clear(); }

void DownloadList::Clear() {
  for (std::uint32_t i = 0; i < Count(); ++i) At(i).~DownloadItem();
  items_.Clear();
  complete = false;
  counter = 0;
}

DownloadItem& DownloadList::Add(UText url, UText sizeSpec, UText hashSpec, UText name, bool active,
                                bool alreadyPlaced, bool numbered, std::int32_t ordinal) {
  void* slot = items_.Append();
  try {
    return *new (slot) DownloadItem(url, sizeSpec, hashSpec, name, active, numbered, ordinal, alreadyPlaced);
  } catch (...) {
    items_.RemoveLastIf(slot);
    throw;
  }
}

DownloadItem& DownloadList::AddNumbered(UText url, UText sizeSpec, UText hashSpec, UText name, bool active,
                                        bool alreadyPlaced) {
  ++counter;
  return Add(url, sizeSpec, hashSpec, name, active, alreadyPlaced, true, counter);
}

DownloadItem& DownloadList::AddUnnumbered(UText url, UText sizeSpec, UText hashSpec, UText name, bool active,
                                          bool alreadyPlaced) {
  return Add(url, sizeSpec, hashSpec, name, active, alreadyPlaced, false, 0);
}

bool DownloadList::HasUnnumberedItems() const {
  for (std::uint32_t i = 0; i < Count(); ++i)
    if (!At(i).numbered) return true;
  return false;
}

bool DownloadList::ActiveOfOrdinal(std::int32_t ordinal) const {
  for (std::uint32_t i = 0; i < Count(); ++i)
    if (At(i).numbered && At(i).ordinal == ordinal) return At(i).active;
  return false;
}

bool DownloadList::FirstActiveFrom(std::uint32_t index) const {
  for (std::uint32_t i = index; i < Count(); ++i)
    if (At(i).active) return true;
  return false;
}

bool DownloadList::HasSingleActiveSmallerThan(std::uint64_t limit) const {
  bool found = false;
  std::uint64_t size = 0;
  bool sized = false;
  for (std::uint32_t i = 0; i < Count(); ++i) {
    if (!At(i).active) continue;
    if (found) return false;
    found = true;
    sized = At(i).ParseSize(size);
  }
  return found && sized && size < limit;
}
