// Path rewriting on a URLBuilder: the segments are walked with URLPath and appended again
// through the path encoder, which escapes what the path set does not allow.
#include "data/url/url_path_rewriting.h"

#include "data/url/url_builder.h"
#include "data/url/url_character_sets.h"
#include "data/url/url_coding_filters.h"
#include "data/url/url_encoding.h"
#include "data/url/url_info.h"

namespace {

// The URL with every path segment replaced by `recode` of it.
template <typename Recode>
AutoUString<UTF8> RecodePathSegments(UText url, Recode recode) {
  const URLInfo info(url);
  if (!info.HasPath()) return AutoUString<UTF8>(url);
  URLBuilder builder(info);
  builder.ClearPath();
  URLPathEncoder path(&builder);
  for (URLPath walk(info.Path()); !walk.AtEnd(); walk.Next()) path.AppendSegment(recode(walk.Segment().Text()).AsUText());
  path.Commit();
  return builder.Compose();
}

}  // namespace

void URLBuilder::ReplacePathSegment(const URLPathSegment& find, const URLPathSegment& write) {
  const AutoUString<UTF8> old = path_ ? *path_ : AutoUString<UTF8>();
  path_.reset();
  URLPathEncoder path;
  for (URLPath walk(old.AsUText()); !walk.AtEnd(); walk.Next()) {
    const URLPathSegment& segment = walk.Segment();
    const bool matches = PercentInsensitiveEquals(segment.Name(), find.Name()) &&
                         UTextEquals(segment.Parameters(), find.Parameters());
    path.AppendSegment(matches ? write.Text() : segment.Text());
  }
  SetPath(path.Text());
}

AutoUString<UTF8> URLReplacePathSegment(UText url, const URLPathSegment& find, const URLPathSegment& write) {
  URLBuilder builder(url);
  builder.ReplacePathSegment(find, write);
  return builder.Compose();
}

AutoUString<UTF8> URLPathAfterReplacingSegment(UText url, const URLPathSegment& find, const URLPathSegment& write) {
  URLBuilder builder(url);
  builder.ReplacePathSegment(find, write);
  return *builder.Path();
}

AutoUString<UTF8> URLPathWithoutLastSegment(UText path) {
  URLPathEncoder rebuilt;
  URLPath walk(path);
  while (!walk.AtEnd()) {
    rebuilt.AppendSegment(walk.Segment().Text());
    walk.Next();
    if (walk.AtEnd()) break;
    walk.Next();
    if (walk.AtEnd()) break;
    walk.Previous();
  }
  return AutoUString<UTF8>(rebuilt.Text());
}

AutoUString<UTF8> URLWithoutLastPathSegment(UText url) {
  URLBuilder builder(url);
  if (builder.Path()) builder.SetPath(URLPathWithoutLastSegment(builder.Path()->AsUText()).AsUText());
  return builder.Compose();
}

AutoUString<UTF8> URLNormalizePathEncoding(UText url) {
  return RecodePathSegments(url, [](UText segment) {
    return UrlEncodeBytes(URLDecoder::DecodeAll(segment).AsUText(), URLCharacterClasses());
  });
}

AutoUString<UTF8> URLNormalizePath(UText url, const IANANamedTextEncoding& encoding) {
  return RecodePathSegments(url, [&encoding](UText segment) {
    return UrlEncodeWithSet(URLDecoder::DecodeAll(segment).AsUText(), encoding, URLCharacterClasses(),
                            InvalidCharacterAction::Stop);
  });
}
