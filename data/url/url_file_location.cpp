// Conversions between file locations and file URLs.
#include "data/url/url_file_location.h"

#include <algorithm>

#include "data/url/url_builder.h"
#include "data/url/url_encoding.h"
#include "data/url/url_path.h"

AutoUString<UTF8> URLInfo::FromFileLocation(const FileLocation& location) {
  const UText text = location.Key();
  URLBuilder builder;
  builder.SetScheme("file");
  builder.SetHost(UText(""));
  URLPathEncoder path = builder.PathEncoder();
  path.MakeAbsolute();
  const char* end = text.begin + text.Length();
  const char* piece = text.begin;
  // Each slash closes one segment, so "a//b" passes on an empty segment in the middle.
  for (const char* slash; (slash = std::find(piece, end, '/')) != end; piece = slash + 1)
    path.AppendSegment(UText(piece, slash));
  // Text after the last slash is the final segment. A trailing slash leaves nothing here: "a/b/"
  // gives only "a" and "b".
  if (piece < end) path.AppendSegment(UText(piece, end));
  path.Commit();
  return builder.Compose();
}

FileLocation URLPathToFileLocation(const URLInfo& url) {
  AutoUString<UTF8> text(UText("/"));
  bool first = true;
  for (URLPath walk(url.Path()); !walk.AtEnd(); walk.Next()) {
    // Decoding follows the split into segments, so "%2F" can't act as a separator, and the checks
    // below see the decoded name: "%2e%2e" is refused like "..".
    AutoUString<UTF8> name = UrlDecodeBytes(walk.Segment().Text());
    const UText decoded = name.AsUText();
    if (decoded.View() == "." || decoded.View() == ".." || UText::ContainsCharacter(decoded, '/') ||
        UText::ContainsCharacter(decoded, '\0'))
      throw IllegalFileName();
    // The text already starts with "/", so only later segments need a slash before them: "a" and
    // "b" give "/a/b".
    if (!first) text << '/';
    text << decoded;
    first = false;
  }
  return FileLocation(std::move(text));
}
