// The kinds of the files of site folders, told apart by their extension, and the one table
// that maps each kind to its extension.
#pragma once

#include <cstdint>

#include "platform/text_range.h"

struct FileName;

class SiteFileKind {
 public:
  struct Entry {
    UText extension;
    int32_t kind;
  };

  static constexpr int32_t Qvm = 1, Qvg = 2, Qvf = 3, Html = 4, Txt = 5, Log = 6, Bkg = 7,
                           Library = 8, Dat = 9, Kind10 = 10, Kind12 = 12, Kind11 = 11, NoMatch = 13;

  // The kind of an extension ("." included), ASCII case ignored; NoMatch when none fits.
  static int32_t FromExtension(UText extension);
  // The first entry of the kind; the terminating entry (kind 0, no extension) when none.
  static const Entry& FindEntry(int32_t kind);
  // The kind of a name's text from its last "." on (the whole name when it has none).
  static int32_t OfFileName(const FileName& name);
};
