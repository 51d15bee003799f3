// The site-file-kind table and its two lookups.
#include "platform/files/site_file_kind.h"

#include <array>

#include "platform/files/file_location.h"

namespace {

// Maps extensions to kinds and back through one table read from the top, so order matters: kind 4
// maps back to ".htm", its first entry. The entry of kind 0 has to stay last, as it ends one
// search and is the other's answer when nothing fits.
const std::array<SiteFileKind::Entry, 14>& Table() {
  static const std::array<SiteFileKind::Entry, 14> table = {{
      {UText(".qvm"), 1},
      {UText(".qvg"), 2},
      {UText(".qvf"), 3},
      {UText(".htm"), 4},
      {UText(".html"), 4},
      {UText(".txt"), 5},
      {UText(".log"), 6},
      {UText(".bkg"), 7},
      {UText(".so"), 8},
      {UText(".dat"), 9},
      {UText(), 10},
      {UText(), 12},
      {UText(), 11},
      {UText(), 0},
  }};
  return table;
}

}  // namespace

int32_t SiteFileKind::FromExtension(UText extension) {
  for (const Entry& entry : Table()) {
    if (entry.kind == 0) break;
    // Kinds 10, 12 and 11 have no extension; skipping them gives an empty argument NoMatch.
    if (entry.extension.IsEmpty()) continue;
    if (UTextEqualsIgnoringCase(entry.extension, extension)) return entry.kind;
  }
  return NoMatch;
}

const SiteFileKind::Entry& SiteFileKind::FindEntry(int32_t kind) {
  const auto& table = Table();
  for (const Entry& entry : table)
    if (entry.kind == kind) return entry;
  return table.back();
}

int32_t SiteFileKind::OfFileName(const FileName& name) {
  std::string_view key = name.Key().View();
  // "a.tar.log" is looked up as ".log" and gives 6; "log" is looked up whole and gives NoMatch.
  std::size_t dot = key.rfind('.');
  return FromExtension(UText(dot == std::string_view::npos ? key : key.substr(dot)));
}
