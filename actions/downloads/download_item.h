// DownloadItem and DownloadList: one file an action downloads, and the list of one action's
// downloads in the order the script names them. Each item derives three names from its ordinal
// and digest: its content file, its redirection file and the pattern the job thread looks for.
#pragma once

#include <cstdint>

#include "relevance/engine/segmented_array.h"
#include "text/strings/auto_ustring.h"

// The hash specification "algorithm:digest", both parts lower-cased; false when it has no
// usable digest (no ":", a second ":", nothing after it, or "null"), or no algorithm.
bool SplitHashSpec(UText spec, AutoUString<UTF8>& algorithm, AutoUString<UTF8>& value);
// The size specification lower-cased and trimmed, "size:" removed; true when what is left is
// an unsigned 64-bit decimal number, which `value` then holds.
bool NormalizeSizeText(UText spec, AutoUString<UTF8>& normalized, std::uint64_t& value);

struct DownloadItem {
  DownloadItem(UText urlText, UText sizeSpec, UText hashSpec, UText fileName, bool isActive, bool isNumbered,
               std::int32_t itemOrdinal, bool isAlreadyPlaced);

  bool ParseSize(std::uint64_t& value) const;
  // The script's name, else the URL's last component. Every name here becomes a path inside
  // a folder of the action: one that is not one plain component (empty, "." or "..", or
  // holding "/") raises IllegalFileName.
  AutoUString<UTF8> FileName() const;
  AutoUString<UTF8> ContentFileName() const;
  AutoUString<UTF8> RedirectionFileName() const;
  AutoUString<UTF8> SearchPattern() const;

  AutoUString<UTF8> name;
  AutoUString<UTF8> sizeText;
  AutoUString<UTF8> url;
  AutoUString<UTF8> hashValue;
  AutoUString<UTF8> hashAlgorithm;
  bool active = false;
  bool alreadyPlaced = false;
  bool claimed = false;
  bool numbered = false;
  bool placed = false;
  // Set by "utility": the file is cached among the utilities.
  bool utility = false;
  std::int32_t ordinal = 0;
  // The script line (as the parser counts them) of the command that named the download; 0 when
  // none did. The command on that line, when it runs, confirms this item.
  std::uint16_t line = 0;
};

class DownloadList {
 public:
  DownloadList();
  DownloadList(const DownloadList& other);
  DownloadList& operator=(const DownloadList&) = delete;
  ~DownloadList();

  void Clear();
  DownloadItem& AddNumbered(UText url, UText sizeSpec, UText hashSpec, UText name, bool active, bool alreadyPlaced);
  DownloadItem& AddUnnumbered(UText url, UText sizeSpec, UText hashSpec, UText name, bool active, bool alreadyPlaced);

  std::uint32_t Count() const { return items_.Count(); }
  DownloadItem& At(std::uint32_t index) const { return *static_cast<DownloadItem*>(items_.At(index)); }

  bool HasUnnumberedItems() const;
  bool ActiveOfOrdinal(std::int32_t ordinal) const;
  bool FirstActiveFrom(std::uint32_t index) const;
  // Exactly one item is active and its size parses to less than `limit`.
  bool HasSingleActiveSmallerThan(std::uint64_t limit) const;

  bool complete = false;
  std::int32_t counter = 0;

 private:
  DownloadItem& Add(UText url, UText sizeSpec, UText hashSpec, UText name, bool active, bool alreadyPlaced,
                    bool numbered, std::int32_t ordinal);

  alignas(DownloadItem) unsigned char firstItem_[sizeof(DownloadItem)];
  SegmentedArray items_;
};
