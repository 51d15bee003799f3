// Domain names inside DNS-format messages: the stored bytes of a name (labels ended by the
// root byte or a compression pointer), the cursor that walks its labels through pointers, the
// writers of names given as dot-separated text, and the compressor that turns repeated names
// of a message being written into pointers. Nothing here owns the message bytes.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "agent/probes/dns_errors.h"
#include "platform/text_range.h"
#include "text/charset/charset_strings.h"

// No walk goes past this many labels: a longer name, or one whose pointers loop, is refused.
inline constexpr int MaxDNSNameLabels = 255;

// The bytes of one name as stored in a message, from its first length byte up to and including
// its root byte or its final two-byte pointer.
struct DNSCompressedName {
  const char* start = nullptr;
  const char* end = nullptr;

  UText Bytes() const { return UText(start, end); }
  std::size_t Size() const { return Bytes().Length(); }

  // Scans one stored name from the front of `range`; the pointer's target is not examined.
  // Returns the range after the name.
  static UText Read(UText range, DNSCompressedName& name);
  // Copies the stored bytes unchanged; returns the rest of the destination.
  static MutableUText Write(MutableUText destination, const DNSCompressedName& name);
};

// A cursor at one label of a name inside a message. Building one follows a compression pointer
// at the position, so the cursor always stands on a real label or on the root.
class DNSName {
 public:
  // The root name outside any message.
  DNSName() = default;
  DNSName(UText message, const char* position);

  bool IsRoot() const { return position_ == nullptr || *position_ == 0; }
  // The bytes of the current label.
  UText Label() const;
  // The cursor at the following label (or the root).
  DNSName Next() const;
  bool SamePosition(const DNSName& other) const { return position_ == other.position_; }
  const char* Position() const { return position_; }
  UText Message() const { return message_; }

  // Label by label, letters compared without regard to ASCII case.
  bool operator==(const DNSName& other) const;
  // Ordered from the first (leftmost) label on.
  bool operator<(const DNSName& other) const;
  // Against a dot-separated text; a final dot is allowed.
  bool EqualsText(UText text) const;

  // Every label, then the root byte; returns the rest of the destination.
  MutableUText WriteUncompressed(MutableUText destination) const;
  // "." for the root, otherwise every label followed by a dot.
  std::string MakeString() const;
  // The text form read in `encoding` and given as UTF-8.
  UTF8String MakeUString(const IANANamedTextEncoding& encoding) const;

 private:
  UText message_;
  const char* position_ = nullptr;
};

// One length byte and the label.
MutableUText WriteDNSNameComponent(MutableUText destination, UText label);
MutableUText WriteRootLabel(MutableUText destination);
// The labels of a dot-separated text, without the root byte.
MutableUText WriteRelativeDNSName(MutableUText destination, UText text);
// The labels of a dot-separated text and the root byte.
MutableUText WriteAbsoluteDNSName(MutableUText destination, UText text);

// Remembers the names written into one message so that a name written again (or a name that
// ends like one written before) becomes a pointer to the earlier bytes.
class DNSNameCompressor {
 public:
  // Pointer offsets count from `message.begin`; every destination lies inside `message`.
  explicit DNSNameCompressor(MutableUText message) : message_(message) {}

  // Writes `name` with as many of its labels as needed before a pointer; a `depth` below the
  // name's label count refuses it. Returns the rest of the destination.
  MutableUText Compress(MutableUText destination, const DNSName& name, int depth);
  MutableUText WriteCompressionPointer(MutableUText destination, const DNSName& target) const;

 private:
  MutableUText message_;
  std::set<DNSName> written_;
};
