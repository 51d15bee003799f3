// The path of a URL as '/'-separated segments: an iterator that walks them both ways, the
// split of a segment into name and parameters, lookups by position, path equality, and the
// removal of "." and ".." segments that composition and resolution apply.
#pragma once

#include <cstddef>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

// A requested segment does not exist.
struct NoSuchURLPathComponent : DebuggableException {};

// One segment: the name runs to the first ';' or '?', the parameters (with that delimiter)
// from there to the segment's end.
struct URLPathSegment {
  const char* begin = nullptr;
  const char* nameEnd = nullptr;
  const char* parametersBegin = nullptr;
  const char* end = nullptr;

  static URLPathSegment FromText(UText text);
  UText Text() const { return UText(begin, end); }
  UText Name() const { return UText(begin, nameEnd); }
  UText Parameters() const { return UText(parametersBegin, end); }
};

// Walks the segments of a path without one leading '/'. The empty path and "/" have none;
// otherwise each '/' separates two segments and empty segments count.
class URLPath {
 public:
  explicit URLPath(UText path);
  static URLPath FromEnd(UText path);

  void Next();
  void Previous();
  bool AtEnd() const { return atEnd_; }
  const URLPathSegment& Segment() const { return segment_; }
  bool SameSegment(const URLPath& other) const;

 private:
  void SetSegment(const char* begin, const char* end);

  const char* begin_;
  const char* end_;
  URLPathSegment segment_;
  bool atEnd_ = true;
};

URLPathSegment URLFirstPathSegment(UText path);
URLPathSegment URLLastPathSegment(UText path);
bool URLPathHasSegment(UText path, std::size_t index);
URLPathSegment URLPathSegmentAt(UText path, std::size_t index);

bool URLPathStartsWithSlash(UText path);
UText URLPathWithoutLeadingSlash(UText path);
// Segment by segment: names with escapes decoded, parameters exactly; a leading '/' counts.
bool URLPathEquals(UText a, UText b);
// The order whose ties are exactly the equal paths.
int URLPathCompare(UText a, UText b);
// The part after the last '/', percent-decoded, equals `text` byte for byte.
bool URLPathLastSegmentEquals(UText path, UText text);
AutoUString<UTF8> URLRemoveDotSegments(UText path);
// The first segment with its leading '/' when the path has one.
AutoUString<UTF8> URLFirstSegmentText(UText path);
// Removes the last segment of a path being built; a trailing '/' goes with it.
void URLRemoveLastSegment(AutoUString<UTF8>& path);
