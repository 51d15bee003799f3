// Construction, structure, comparison and rendering of file locations.
#include "platform/files/file_location.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <limits>

#include "platform/files/file_error.h"
#include "platform/files/raise_file_error.h"
#include "platform/local_text.h"
#include "text/strings/utf8_validity.h"

namespace {

// Builds locations in one of two forms, text_ for names that are text and binary_ for raw bytes; a
// binary_ that is not empty marks the byte form, and text_ is then empty. Key gives whichever form
// is set, so comparing and the test for the root work alike on both. Joining keeps the parent's
// form, except that JoinBytes turns a text parent into bytes and records in parentLength_ where
// the parent ends. Parent and Name cut there when it is set, and otherwise at the last "/". Only
// Exists and FreeSpace ask the file system here, through NativePath.
void TrimOneSeparator(std::string& text) {
  // The size test keeps "/" whole, while "/var/" becomes "/var" and "//" becomes "/".
  if (text.size() >= 2 && text.back() == '/') text.pop_back();
}

// Separators inside stay: "/a//b/" gives "a//b", and "//" gives an empty range. The result points
// into the child's own bytes and must not outlive them.
UText StripSeparators(UText child) {
  const char* b = child.begin;
  const char* e = child.end;
  if (child.IsEmpty()) return UText();
  while (b < e && *b == '/') ++b;
  while (e > b && *(e - 1) == '/') --e;
  return UText(b, e);
}

std::unique_ptr<LocationAttachment> CloneAttachment(const LocationAttachment* attachment) {
  return attachment ? attachment->Clone() : nullptr;
}

}  // namespace

FileLocation::FileLocation(UText text) : text_(text.ToStdString()) { TrimOneSeparator(text_); }

FileLocation::FileLocation(std::string&& text) : text_(std::move(text)) { TrimOneSeparator(text_); }

FileLocation::FileLocation(AutoUString<UTF8>&& text) : text_(text.begin(), text.Size()) {
  text.Reset();
  TrimOneSeparator(text_);
}

FileLocation::FileLocation(const FileLocation& parent, UText child) {
  // A byte-form parent has no text_ to append to, so its children take the byte form too.
  if (parent.IsBinary()) {
    *this = JoinBytes(parent, child);
    return;
  }
  if (parent.text_.empty()) throw EmptyFileLocationError(0);
  UText stripped = StripSeparators(child);
  text_ = parent.text_;
  if (!stripped.IsEmpty()) {
    // A parent that already ends with "/" gets no second one: "/" and "etc" give "/etc".
    if (text_.back() != '/') text_ += '/';
    text_.append(stripped.begin, stripped.Length());
  }
  attachment_ = CloneAttachment(parent.attachment_.get());
}

// A failed conversion is not reported to the caller, who can tell it only by IsBinary.
FileLocation FileLocation::FromNativePath(const char* path) {
  FileLocation result;
  if (!path) return result;
  UText bytes(path);
  try {
    result.text_ = LocalText::Local8BitToUTF8(bytes);
  } catch (...) {
    result.text_.clear();
    result.binary_ = bytes.ToStdString();
  }
  return result;
}

// Empty bytes give the empty location, which then does not count as binary.
FileLocation FileLocation::FromBytes(UText bytes) {
  FileLocation result;
  result.binary_ = bytes.ToStdString();
  return result;
}

FileLocation FileLocation::JoinBytes(const FileLocation& parent, UText child) {
  UText parentBytes = parent.Key();
  if (parentBytes.IsEmpty()) throw EmptyFileLocationError(0);
  FileLocation result;
  result.binary_ = parentBytes.ToStdString();
  result.attachment_ = CloneAttachment(parent.attachment_.get());
  UText stripped = StripSeparators(child);
  if (stripped.IsEmpty()) return result;
  // parentLength_ is the index of the separator: "/a" and "b" give "/a/b" with 2, so the name
  // starts at 3. It keeps a child that itself holds "/" whole in Name. Under "/" it comes out as
  // 0, which reads as unset, and the search for the last "/" takes over.
  if (result.binary_.back() != '/') {
    result.parentLength_ = static_cast<int32_t>(result.binary_.size());
    result.binary_ += '/';
  } else {
    result.parentLength_ = static_cast<int32_t>(result.binary_.size() - 1);
  }
  result.binary_.append(stripped.begin, stripped.Length());
  return result;
}

FileLocation FileLocation::ChildNamed(const FileLocation& parent, UText name) {
  std::string_view view = name.View();
  // A NUL is refused as well, because system calls get the path through c_str() and would stop
  // reading there.
  if (view.empty() || view == "." || view == ".." || view.find('/') != std::string_view::npos ||
      view.find('\0') != std::string_view::npos)
    throw IllegalFileName();
  return FileLocation(parent, name);
}

FileLocation::FileLocation(const FileLocation& other)
    : text_(other.text_),
      binary_(other.binary_),
      parentLength_(other.parentLength_),
      attachment_(CloneAttachment(other.attachment_.get())) {}

FileLocation& FileLocation::operator=(const FileLocation& other) {
  if (this == &other) return *this;
  text_ = other.text_;
  attachment_ = CloneAttachment(other.attachment_.get());
  binary_ = other.binary_;
  parentLength_ = other.parentLength_;
  return *this;
}

bool FileLocation::IsRoot() const {
  if (IsEmpty()) throw EmptyFileLocationError(0);
  return Key().View() == "/";
}

FileLocation FileLocation::Parent() const {
  if (IsRoot()) throw RootHasNoParent(*this, 0);
  if (IsBinary() && parentLength_ > 0) {
    // The recorded separator must lie inside the bytes, or the cut below would not be a proper
    // parent.
    if (static_cast<std::size_t>(parentLength_) >= binary_.size()) throw BinaryManipulationNotSupported();
    return FromBytes(UText(binary_.data(), static_cast<std::size_t>(parentLength_)));
  }
  std::string_view key = Key().View();
  std::size_t slash = key.rfind('/');
  // A relative name of one component, such as "a", has no parent to give and raises.
  if (slash == std::string_view::npos) throw InvalidFileLocation(*this, 0);
  // The head before the first "/" would be empty, so the root is named outright, in text form even
  // for a byte-form path.
  if (slash == 0) return FileLocation(UText("/"));
  UText head(key.data(), slash);
  return IsBinary() ? FromBytes(head) : FileLocation(head);
}

FileName FileLocation::Name() const {
  FileName name;
  if (IsEmpty()) return name;
  if (!IsBinary()) {
    std::size_t slash = text_.rfind('/');
    name.text = slash == std::string::npos ? text_ : text_.substr(slash + 1);
    return name;
  }
  if (parentLength_ > 0) {
    // At least one byte must follow the separator, so a name cut here is not empty.
    if (static_cast<std::size_t>(parentLength_) + 1 >= binary_.size()) throw BinaryManipulationNotSupported();
    name.binary = binary_.substr(static_cast<std::size_t>(parentLength_) + 1);
    return name;
  }
  std::size_t slash = binary_.rfind('/');
  name.binary = slash == std::string::npos ? binary_ : binary_.substr(slash + 1);
  return name;
}

int FileLocation::Compare(const FileLocation& other) const { return UText::Compare(Key(), other.Key()); }

// Climbs from `other` to the root, comparing whole locations, so "/a" contains "/a/b" and itself
// but not "/ab". A relative `other` that meets no match ends in Parent's InvalidFileLocation
// instead of false.
bool FileLocation::Contains(const FileLocation& other) const {
  if (IsEmpty() || other.IsEmpty()) throw EmptyFileLocationError(0);
  FileLocation walk = other;
  for (;;) {
    if (walk.Compare(*this) == 0) return true;
    if (walk.IsRoot()) return false;
    walk = walk.Parent();
  }
}

bool FileLocation::ContainsStrictly(const FileLocation& other) const {
  // Contains counts a location as inside itself, so equality is answered first. Empty locations
  // fall through to Contains, which raises for them.
  if (!IsEmpty() && Compare(other) == 0) return false;
  return Contains(other);
}

std::string FileLocation::DisplayText() const {
  if (!IsBinary()) return text_;
  std::string result;
  result.reserve(binary_.size() * 2 + 16);
  // Each byte becomes two hex digits, so 0x12 0x34 starts the text with 1234; bytes that happen to
  // be valid UTF-8 are shown readably after them.
  for (unsigned char c : binary_) {
    result += HexDigitCharacter(c >> 4);
    result += HexDigitCharacter(c & 0xF);
  }
  if (IsValidUTF8(UText(binary_))) result += " (UTF8: " + binary_ + ")";
  return result;
}

std::string FileLocation::NativePath() const {
  if (IsBinary()) return binary_;
  return LocalText::UTF8ToLocal8Bit(UText(text_));
}

bool FileLocation::Exists() const {
  struct stat64 status;
  // lstat asks about the name itself, so a dangling link exists. Any failure, refused access
  // included, counts as not existing.
  return ::lstat64(NativePath().c_str(), &status) == 0;
}

std::string FileLocation::SplitPattern(FileLocation& folder) const {
  // A byte-form location has no text_ and raises here too.
  if (text_.empty()) throw EmptyFileLocationError(0);
  std::size_t slash = text_.rfind('/');
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string_view last = std::string_view(text_).substr(start);
  if (last.find_first_of("*?") == std::string_view::npos) {
    folder = FileLocation(UText(text_));
    return std::string();
  }
  folder = slash == std::string::npos ? FileLocation() : FileLocation(UText(text_.data(), slash + 1));
  return std::string(last);
}

uint64_t FileLocation::FreeSpace() const {
  // All bits set says "unknown": callers that size a write against it then go on and let the
  // write itself report the failure.
  constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();
  struct statvfs64 info;
  std::string native;
  try {
    native = NativePath();
  } catch (const std::exception&) {
    return kUnknown;
  }
  if (::statvfs64(native.c_str(), &info) != 0) return kUnknown;
  // Two 64-bit factors can overflow 64 bits: 4096 times 2^52 would wrap to 0 and read as a full
  // disk. The wide product is compared before it is narrowed.
  unsigned __int128 product = static_cast<unsigned __int128>(info.f_frsize) * info.f_bfree;
  if (product > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()))
    return kUnknown;
  return static_cast<uint64_t>(product);
}

void FileLocation::DateFromName(int& year, int& month, int& day) const {
  FileName name = Name();
  UText key = name.Key();
  // The first eight bytes are read as year, month and day, so "20240131.log" gives 2024, 1 and 31.
  if (key.Length() < 8) throw IllegalFileName();
  auto digit = [&](std::size_t i) { return key.begin[i] - '0'; };
  year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
  month = digit(4) * 10 + digit(5);
  day = digit(6) * 10 + digit(7);
}
