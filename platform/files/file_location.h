// FileLocation: the value that names every file and folder, as UTF-8 text or, when the name
// is not usable as text, as the raw bytes the system gave; and FileName, its last component.
// Paths use "/" only; "." and ".." are not interpreted and nothing is resolved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_layer_openers.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"
#include "text/strings/binary_string_errors.h"

// The name lacks the part that was asked for.
struct IllegalFileName : DebuggableException {};
// The name does not begin with the prefix that was to be removed.
struct PrefixDoesNotMatch : DebuggableException {};

// A record that the filesystem-object inspectors attach to a location. The location owns
// it and deep-copies it; its content belongs to them.
class LocationAttachment {
 public:
  virtual ~LocationAttachment() = default;
  virtual std::unique_ptr<LocationAttachment> Clone() const = 0;
};

// The last component of a location, in the form of the location it came from.
struct FileName {
  std::string text;
  std::string binary;

  static FileName FromText(UText text);
  // The byte form when not empty, else the text form.
  UText Key() const { return binary.empty() ? UText(text) : UText(binary); }
  bool IsEmpty() const { return text.empty() && binary.empty(); }

  static int Compare(const FileName& a, const FileName& b);
  bool StartsWith(UText prefix, bool ignoreCase) const;
  bool EndsWith(UText suffix, bool ignoreCase) const;
  bool HasExtension(UText extension, bool ignoreCase) const;
  // The key before its last "."; the whole key without "."; empty for a leading "." only.
  std::string Stem() const;
  FileName LeadingDigits() const;
  FileName RemovePrefix(UText prefix, bool ignoreCase) const;
};

class FileLocation {
 public:
  FileLocation() = default;
  // UTF-8 text; one trailing "/" is dropped from a text of two bytes or more.
  explicit FileLocation(UText text);
  explicit FileLocation(const char* text) : FileLocation(UText(text)) {}
  explicit FileLocation(const std::string& text) : FileLocation(UText(text)) {}
  explicit FileLocation(std::string&& text);
  // The same; the caller's string is left empty.
  explicit FileLocation(AutoUString<UTF8>&& text);
  // The parent with `child` appended as text (leading and trailing "/" of the child dropped).
  FileLocation(const FileLocation& parent, UText child);

  // A path in the local multibyte encoding as the C library gives it, not trimmed; bytes that
  // cannot be converted give a byte-form location. Null gives the empty location.
  static FileLocation FromNativePath(const char* path);
  // The bytes as they are, in byte form.
  static FileLocation FromBytes(UText bytes);
  // The parent with the child bytes appended in byte form, whatever the parent's form.
  static FileLocation JoinBytes(const FileLocation& parent, UText child);
  // The parent with one name from outside appended; refuses (IllegalFileName) an empty
  // name, "." or "..", and a name that holds "/".
  static FileLocation ChildNamed(const FileLocation& parent, UText name);

  FileLocation(const FileLocation& other);
  FileLocation(FileLocation&& other) noexcept = default;
  FileLocation& operator=(const FileLocation& other);
  FileLocation& operator=(FileLocation&& other) noexcept = default;
  ~FileLocation() = default;

  const std::string& Text() const { return text_; }
  const std::string& Binary() const { return binary_; }
  bool IsBinary() const { return !binary_.empty(); }
  int32_t ParentLength() const { return parentLength_; }
  // The byte form when not empty, else the text.
  UText Key() const { return binary_.empty() ? UText(text_) : UText(binary_); }

  bool IsEmpty() const { return text_.empty() && binary_.empty(); }
  bool IsRoot() const;
  FileLocation Parent() const;
  FileName Name() const;
  int Compare(const FileLocation& other) const;
  bool Contains(const FileLocation& other) const;
  bool ContainsStrictly(const FileLocation& other) const;
  std::string DisplayText() const;
  // The path for system calls, in the local multibyte encoding; c_str() is NUL-terminated.
  std::string NativePath() const;
  bool Exists() const;
  // Splits a trailing wildcard component off: answers the pattern and sets `folder`.
  std::string SplitPattern(FileLocation& folder) const;
  // Free bytes of the file system holding the path; all bits set when it cannot be asked.
  uint64_t FreeSpace() const;
  void DateFromName(int& year, int& month, int& day) const;

  // Status-based tests (file_status.cpp, file_permissions.cpp).
  // Each reads the status again, links followed; InvalidStats when nothing is there.
  bool IsDirectory() const;
  bool IsRegularFile() const;
  bool IsWriteProtected() const;

  TVK_FILE_LAYER_OPENERS
  void SetReadOnly(bool readOnly) const;
  void SetExecutable(bool executable) const;
  // Creating one object (file_operations.cpp).
  void CreateNewFile(unsigned mode) const;
  void CreateNewDirectory(unsigned mode) const;
  void CreateFifo(unsigned mode) const;

 public:

  LocationAttachment* Attachment() const { return attachment_.get(); }
  void SetAttachment(std::unique_ptr<LocationAttachment> attachment) { attachment_ = std::move(attachment); }

  friend bool operator==(const FileLocation& a, const FileLocation& b) { return a.Compare(b) == 0; }
  friend bool operator<(const FileLocation& a, const FileLocation& b) { return a.Compare(b) < 0; }

 private:
  std::string text_;
  std::string binary_;
  int32_t parentLength_ = 0;
  std::unique_ptr<LocationAttachment> attachment_;
};
