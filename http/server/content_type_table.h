// ContentTypeTable: the media type the HTTPS server sends for a file, chosen by the file
// name's extension. Built-in rows, extended by the lines of "ContentTypeHeaders.txt" when that
// file exists; when it does not, the built-in rows are written into it for an administrator
// to extend. Filled once by the constructor, then read-only (lookups from any thread).
#pragma once

#include <map>
#include <span>

#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

// The part of `name` from its last "." to its end; a name without "." whole.
UText FileNameExtension(UText name);

class ContentTypeTable {
 public:
  struct BuiltInRow {
    const char* extension;
    const char* mediaType;
  };

  // Builds the table and performs the file step at `headersFile` (no file step when the
  // location is empty). Failures of the file step go to the server logger's debug output.
  explicit ContentTypeTable(const FileLocation& headersFile);

  // The media type for the extension of the location's path text (the whole path is
  // searched: a dot in a folder name counts when the file name has none); empty when the
  // table has none. Keys compare exactly, so case matters. Valid while the table lives.
  UText Lookup(const FileLocation& file) const;

  std::size_t Size() const { return types_.size(); }

  // The built-in rows in key order.
  static std::span<const BuiltInRow> BuiltInRows();

 private:
  struct KeyLess {
    using is_transparent = void;
    bool operator()(UText a, UText b) const { return a.View() < b.View(); }
    bool operator()(const AutoUString<UTF8>& a, const AutoUString<UTF8>& b) const { return a < b; }
    bool operator()(const AutoUString<UTF8>& a, UText b) const { return a.AsUText().View() < b.View(); }
    bool operator()(UText a, const AutoUString<UTF8>& b) const { return a.View() < b.AsUText().View(); }
  };

  void AddBuiltInTypes();
  void WriteHeadersFile() const;
  void ReadHeadersFile();

  std::map<AutoUString<UTF8>, AutoUString<UTF8>, KeyLess> types_;
  FileLocation headersFile_;
};
