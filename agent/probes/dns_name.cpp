// Names are read and walked in place: a cursor checks each label against the message bounds
// as it is built, and every walk counts its labels, so neither a cut-off name nor a pointer
// loop can make it read outside the message or run without end.
#include "agent/probes/dns_name.h"

#include <cstdint>
#include <cstring>

#include "inspectors/general/encoded_text.h"
#include "platform/memory/stringy.h"

namespace {

constexpr unsigned MaxLabelLength = 63;
constexpr unsigned PointerMark = 0xC0;
// A 14-bit pointer offset reaches this far into a message.
constexpr std::ptrdiff_t PointerReach = 0x4000;

unsigned ByteAt(const char* p) { return static_cast<unsigned char>(*p); }

std::string WithText(const char* message, UText text) { return std::string(message) + text.ToStdString(); }

std::string WithDecimal(const char* message, unsigned value) {
  return std::string(message) + IntToDecimalCString(static_cast<std::int32_t>(value)).CString();
}

// The text form of `name`: false when the walk stopped at the label past the limit, with
// `text` holding the labels before it.
bool AppendTextForm(const DNSName& name, std::string& text) {
  if (name.IsRoot()) {
    text += '.';
    return true;
  }
  int labels = 0;
  for (DNSName n = name; !n.IsRoot(); n = n.Next()) {
    if (++labels > MaxDNSNameLabels) return false;
    const UText label = n.Label();
    text.append(label.begin, label.Length());
    text += '.';
  }
  return true;
}

}  // namespace

UText DNSCompressedName::Read(UText range, DNSCompressedName& name) {
  const char* p = range.begin;
  for (;;) {
    if (p >= range.end) throw BadDNSCompressedName();
    const unsigned length = ByteAt(p);
    if (length == 0) {
      ++p;
      break;
    }
    if (length <= MaxLabelLength) {
      // The label and at least one byte after it (the next length byte or the root).
      if (range.end - p < static_cast<std::ptrdiff_t>(length) + 2) throw BadDNSCompressedName();
      p += 1 + length;
      continue;
    }
    if (length < PointerMark || range.end - p < 2) throw BadDNSCompressedName();
    p += 2;
    break;
  }
  name.start = range.begin;
  name.end = p;
  return UText(p, range.end);
}

MutableUText DNSCompressedName::Write(MutableUText destination, const DNSCompressedName& name) {
  const std::size_t size = name.Size();
  if (destination.Length() < size) throw DNSCompressedNameTooLong();
  if (size) std::memcpy(destination.begin, name.start, size);
  destination.begin += size;
  return destination;
}

DNSName::DNSName(UText message, const char* position) : message_(message), position_(position) {
  if (position_ == nullptr) return;
  if (position_ < message_.begin || position_ >= message_.end)
    throw BadDNSName(WithText("DNSName(): message.End() - name < 1, theMessage = ", message_));
  if (ByteAt(position_) >= PointerMark) {
    if (message_.end - position_ < 2)
      throw BadDNSName(WithText("DNSName(): message.End() - name < 2, theMessage = ", message_));
    const std::size_t offset = (ByteAt(position_) & 0x3F) * 256u + ByteAt(position_ + 1);
    if (offset >= message_.Length())
      throw BadDNSName(WithText("DNSName(): offset >= message.Length(), theMessage = ", message_));
    position_ = message_.begin + offset;
  }
  // One pointer only: a pointer to a pointer fails here like a reserved length byte.
  const unsigned length = ByteAt(position_);
  if (length > MaxLabelLength) throw BadDNSName(WithDecimal("DNSName(): *name >= uncompressedEnd, *name= ", length));
  if (static_cast<std::ptrdiff_t>(length) >= message_.end - position_)
    throw BadDNSName(WithDecimal("DNSName():  *name >= message.End() - name, *name= ", length));
}

UText DNSName::Label() const {
  if (IsRoot()) return UText();
  return UText(position_ + 1, ByteAt(position_));
}

DNSName DNSName::Next() const { return DNSName(message_, position_ + 1 + ByteAt(position_)); }

bool DNSName::operator==(const DNSName& other) const {
  DNSName a = *this, b = other;
  for (int pairs = 0; !a.IsRoot() && !b.IsRoot();) {
    if (a.SamePosition(b)) return true;
    if (!UTextEqualsIgnoringCase(a.Label(), b.Label())) return false;
    if (++pairs > MaxDNSNameLabels) throw BadDNSName(std::string("DNSName(): operator== "));
    a = a.Next();
    b = b.Next();
  }
  return a.IsRoot() && b.IsRoot();
}

bool DNSName::operator<(const DNSName& other) const {
  DNSName a = *this, b = other;
  for (int pairs = 0; !a.IsRoot() && !b.IsRoot();) {
    if (a.SamePosition(b)) return false;
    if (const int order = UTextCompareIgnoringCase(a.Label(), b.Label())) return order < 0;
    if (++pairs > MaxDNSNameLabels) throw BadDNSName(std::string("DNSName(): operator < "));
    a = a.Next();
    b = b.Next();
  }
  return a.IsRoot() && !b.IsRoot();
}

bool DNSName::EqualsText(UText text) const {
  UText rest = text;
  int labels = 0;
  for (DNSName n = *this; !n.IsRoot(); n = n.Next()) {
    if (++labels > MaxDNSNameLabels) throw BadDNSName(std::string("DNSName(): operator==  DNSName a, ConstData b"));
    const UText label = n.Label();
    if (rest.Length() < label.Length()) return false;
    if (!UTextEqualsIgnoringCase(label, UText(rest.begin, label.Length()))) return false;
    rest.begin += label.Length();
    if (!rest.IsEmpty()) {
      if (*rest.begin != '.') return false;
      ++rest.begin;
    }
  }
  return rest.IsEmpty() || (rest.Length() == 1 && *rest.begin == '.');
}

MutableUText DNSName::WriteUncompressed(MutableUText destination) const {
  int labels = 0;
  for (DNSName n = *this; !n.IsRoot(); n = n.Next()) {
    if (++labels > MaxDNSNameLabels) throw BadDNSName(std::string("DNSName(): operator<<"));
    destination = WriteDNSNameComponent(destination, n.Label());
  }
  return WriteRootLabel(destination);
}

std::string DNSName::MakeString() const {
  std::string text;
  // The message shows the labels before the limit; walking the name again would stop there too.
  if (!AppendTextForm(*this, text)) throw BadDNSName("DNSName(): MakeString() : name = " + text);
  return text;
}

UTF8String DNSName::MakeUString(const IANANamedTextEncoding& encoding) const {
  std::string text;
  if (!AppendTextForm(*this, text)) throw BadDNSName("DNSName(): MakeUString() : name = " + text);
  try {
    return EncodedBytesToText(UText(text), encoding, InvalidCharacterAction::Stop);
  } catch (const ICUResult&) {
    throw BadDNSName(std::string("DNSName(): MakeUString() failed the transcoder"));
  }
}

MutableUText WriteDNSNameComponent(MutableUText destination, UText label) {
  const std::size_t length = label.Length();
  if (length > MaxLabelLength)
    throw BadDNSName(WithText("WriteDNSNameComponent(): component length >= 64, component = ", label));
  if (destination.Length() < length + 1)
    throw DNSNameTooLong(WithText("WriteDNSNameComponent(): component length +1 > destination, component = ", label));
  *destination.begin++ = static_cast<char>(length);
  if (length) std::memcpy(destination.begin, label.begin, length);
  destination.begin += length;
  return destination;
}

// The root is the label of length 0.
MutableUText WriteRootLabel(MutableUText destination) { return WriteDNSNameComponent(destination, UText()); }

namespace {

// The labels of a dot-separated text. A final dot ends the name; `rootAtLoneDot` also ends it
// at a rest of exactly "." (so "a.." is "a" and the root), which the relative form refuses.
MutableUText WriteComponents(MutableUText destination, UText text, bool rootAtLoneDot, const char* emptyMessage) {
  const char* p = text.begin;
  while (p < text.end) {
    if (rootAtLoneDot && text.end - p == 1 && *p == '.') break;
    const char* dot = static_cast<const char*>(std::memchr(p, '.', static_cast<std::size_t>(text.end - p)));
    const char* componentEnd = dot ? dot : text.end;
    if (componentEnd == p) throw BadDNSName(WithText(emptyMessage, UText(p, text.end)));
    destination = WriteDNSNameComponent(destination, UText(p, componentEnd));
    if (!dot) break;
    p = dot + 1;
  }
  return destination;
}

}  // namespace

MutableUText WriteRelativeDNSName(MutableUText destination, UText text) {
  return WriteComponents(destination, text, false, "WriteRelativeDNSName(): component is empty for name = ");
}

MutableUText WriteAbsoluteDNSName(MutableUText destination, UText text) {
  return WriteRootLabel(
      WriteComponents(destination, text, true, "WriteAbsoluteDNSName(): component is empty for name = "));
}

MutableUText DNSNameCompressor::Compress(MutableUText destination, const DNSName& name, int depth) {
  if (depth <= 0) throw BadDNSName("DNSNameCompressor::Compress(), name = " + name.MakeString());
  if (name.IsRoot()) return WriteRootLabel(destination);
  if (const auto found = written_.find(name); found != written_.end()) return WriteCompressionPointer(destination, *found);
  char* const at = destination.begin;
  MutableUText rest = WriteDNSNameComponent(destination, name.Label());
  rest = Compress(rest, name.Next(), depth - 1);
  // Remembered once the rest of the name is in place, so the cursor can walk it.
  if (at - message_.begin < PointerReach) written_.insert(DNSName(UText(message_.begin, rest.begin), at));
  return rest;
}

MutableUText DNSNameCompressor::WriteCompressionPointer(MutableUText destination, const DNSName& target) const {
  if (destination.Length() < 2)
    throw DNSNameTooLong(WithText("DNSNameCompressor::WriteCompressionPointer(), destination= ",
                                  UText(destination.begin, destination.end)));
  const auto offset = static_cast<unsigned>(target.Position() - message_.begin);
  *destination.begin++ = static_cast<char>(PointerMark | (offset >> 8));
  *destination.begin++ = static_cast<char>(offset & 0xFF);
  return destination;
}
