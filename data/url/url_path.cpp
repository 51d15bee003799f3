// Path segments, path comparison and dot-segment removal.
#include "data/url/url_path.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "data/url/url_encoding.h"

namespace {

const char* FindSlash(const char* from, const char* end) { return std::find(from, end, '/'); }

const char* FindLastSlash(const char* begin, const char* end) {
  for (const char* p = end; p > begin; --p)
    if (p[-1] == '/') return p - 1;
  return nullptr;
}

}  // namespace

URLPathSegment URLPathSegment::FromText(UText text) {
  URLPathSegment segment;
  segment.begin = text.begin;
  segment.end = text.begin + text.Length();
  segment.nameEnd = std::find_if(segment.begin, segment.end, [](char c) { return c == ';' || c == '?'; });
  segment.parametersBegin = segment.nameEnd;
  return segment;
}

URLPath::URLPath(UText path) {
  UText range = URLPathWithoutLeadingSlash(path);
  begin_ = range.begin;
  end_ = range.begin + range.Length();
  if (begin_ < end_) SetSegment(begin_, FindSlash(begin_, end_));
}

URLPath URLPath::FromEnd(UText path) {
  URLPath walk(path);
  if (!walk.atEnd_) {
    const char* slash = FindLastSlash(walk.begin_, walk.end_);
    walk.SetSegment(slash ? slash + 1 : walk.begin_, walk.end_);
  }
  return walk;
}

void URLPath::SetSegment(const char* begin, const char* end) {
  segment_ = URLPathSegment::FromText(UText(begin, end));
  atEnd_ = false;
}

void URLPath::Next() {
  if (atEnd_ || segment_.end >= end_) {
    atEnd_ = true;
    return;
  }
  const char* start = segment_.end + 1;
  SetSegment(start, FindSlash(start, end_));
}

void URLPath::Previous() {
  if (atEnd_ || segment_.begin <= begin_) {
    atEnd_ = true;
    return;
  }
  const char* end = segment_.begin - 1;
  const char* slash = FindLastSlash(begin_, end);
  SetSegment(slash ? slash + 1 : begin_, end);
}

bool URLPath::SameSegment(const URLPath& other) const {
  if (atEnd_) return other.atEnd_;
  return !other.atEnd_ && segment_.begin == other.segment_.begin;
}

URLPathSegment URLFirstPathSegment(UText path) {
  URLPath walk(path);
  if (walk.AtEnd()) throw NoSuchURLPathComponent();
  return walk.Segment();
}

URLPathSegment URLLastPathSegment(UText path) {
  URLPath walk = URLPath::FromEnd(path);
  if (walk.AtEnd()) throw NoSuchURLPathComponent();
  return walk.Segment();
}

bool URLPathHasSegment(UText path, std::size_t index) {
  URLPath walk(path);
  for (std::size_t i = 0; i < index && !walk.AtEnd(); ++i) walk.Next();
  return !walk.AtEnd();
}

URLPathSegment URLPathSegmentAt(UText path, std::size_t index) {
  URLPath walk(path);
  for (std::size_t i = 0; i < index && !walk.AtEnd(); ++i) walk.Next();
  if (walk.AtEnd()) throw NoSuchURLPathComponent();
  return walk.Segment();
}

bool URLPathStartsWithSlash(UText path) { return !path.IsEmpty() && path.begin[0] == '/'; }

UText URLPathWithoutLeadingSlash(UText path) {
  if (URLPathStartsWithSlash(path)) return UText(path.begin + 1, path.end);
  return path;
}

int URLPathCompare(UText a, UText b) {
  if (UTextEquals(a, b)) return 0;
  const bool aSlash = URLPathStartsWithSlash(a);
  const bool bSlash = URLPathStartsWithSlash(b);
  if (aSlash != bSlash) return aSlash ? 1 : -1;
  URLPath x(a);
  URLPath y(b);
  for (; !x.AtEnd(); x.Next(), y.Next()) {
    if (y.AtEnd()) return 1;
    if (int c = PercentInsensitiveCompare(x.Segment().Name(), y.Segment().Name())) return c;
    if (int c = UText::Compare(x.Segment().Parameters(), y.Segment().Parameters())) return c;
  }
  return y.AtEnd() ? 0 : -1;
}

bool URLPathEquals(UText a, UText b) { return URLPathCompare(a, b) == 0; }

bool URLPathLastSegmentEquals(UText path, UText text) {
  const char* end = path.begin + path.Length();
  const char* slash = FindLastSlash(path.begin, end);
  return UTextEquals(UrlDecodeBytes(UText(slash ? slash + 1 : path.begin, end)).AsUText(), text);
}

AutoUString<UTF8> URLFirstSegmentText(UText path) {
  const char* end = path.begin + path.Length();
  const char* from = URLPathStartsWithSlash(path) ? path.begin + 1 : path.begin;
  return AutoUString<UTF8>(UText(path.begin, FindSlash(from, end)));
}

void URLRemoveLastSegment(AutoUString<UTF8>& path) {
  if (path.IsEmpty()) return;
  if (path.end()[-1] == '/') path.SetEnd(path.end() - 1);
  if (path.IsEmpty()) return;
  const char* slash = FindLastSlash(path.begin(), path.end());
  path.SetEnd(slash ? path.begin() + (slash - path.begin()) : path.begin());
}

AutoUString<UTF8> URLRemoveDotSegments(UText path) {
  std::string input(path.View());
  std::size_t position = 0;
  AutoUString<UTF8> output;
  auto startsWith = [&](std::string_view prefix) { return std::string_view(input).substr(position).starts_with(prefix); };
  auto is = [&](std::string_view whole) { return std::string_view(input).substr(position) == whole; };
  while (position < input.size()) {
    if (startsWith("../")) {
      position += 3;
    } else if (startsWith("./")) {
      position += 2;
    } else if (startsWith("/./")) {
      position += 2;
    } else if (is("/.")) {
      input.resize(position + 1);
    } else if (startsWith("/../")) {
      position += 3;
      URLRemoveLastSegment(output);
    } else if (is("/..")) {
      input.resize(position + 1);
      URLRemoveLastSegment(output);
    } else if (is("..") || is(".")) {
      break;
    } else {
      AutoUString<UTF8> segment = URLFirstSegmentText(UText(input.data() + position, input.size() - position));
      position += segment.Size();
      output.Append(segment.AsUText());
    }
  }
  return output;
}
