// Resolution of references on a URLBuilder; composition removes the dot segments that remain
// once the target has a host.
#include "data/url/url_resolution.h"

#include "data/url/url_builder.h"
#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"
#include "data/url/url_path.h"

AutoUString<UTF8> URLMergePaths(const URLInfo& base, const URLInfo& reference) {
  const UText path = reference.Path();
  if (base.HasAuthority() && !base.HasPath()) {
    AutoUString<UTF8> merged(UText("/"));
    merged << path;
    return merged;
  }
  if (base.HasPath()) {
    const UText basePath = base.Path();
    for (const char* p = basePath.end; p > basePath.begin; --p) {
      if (p[-1] != '/') continue;
      AutoUString<UTF8> merged(UText(basePath.begin, p));
      merged << path;
      return merged;
    }
  }
  return AutoUString<UTF8>(path);
}

AutoUString<UTF8> URLResolve(const URLInfo& reference, const URLInfo& base) {
  URLBuilder target;
  auto takeAuthority = [&target](const URLInfo& url) {
    if (url.HasAuthority()) target.SetAuthority(url.Authority());
  };
  auto takeScheme = [&target](const URLInfo& url) {
    if (url.HasScheme()) target.SetScheme(url.Scheme());
  };
  auto takePathAndQuery = [&target](const URLInfo& url) {
    if (url.HasPath()) target.SetPath(URLRemoveDotSegments(url.Path()).AsUText());
    if (url.HasQuery()) target.SetQuery(url.Query());
  };

  if (reference.HasScheme()) {
    takeScheme(reference);
    takeAuthority(reference);
    takePathAndQuery(reference);
  } else if (reference.HasAuthority()) {
    takeAuthority(reference);
    takePathAndQuery(reference);
    takeScheme(base);
  } else if (reference.HasPath()) {
    const UText path = reference.Path();
    if (URLPathStartsWithSlash(path))
      target.SetPath(URLRemoveDotSegments(path).AsUText());
    else
      target.SetPath(URLRemoveDotSegments(URLMergePaths(base, reference).AsUText()).AsUText());
    if (reference.HasQuery()) target.SetQuery(reference.Query());
    takeAuthority(base);
    takeScheme(base);
  } else {
    if (base.HasPath()) target.SetPath(base.Path());
    if (reference.HasQuery())
      target.SetQuery(reference.Query());
    else if (base.HasQuery())
      target.SetQuery(base.Query());
    takeAuthority(base);
    takeScheme(base);
  }
  if (reference.HasFragment()) target.SetFragment(reference.Fragment());
  return target.Compose();
}

AutoUString<UTF8> URLResolveTexts(UText reference, UText base) { return URLResolve(URLInfo(reference), URLInfo(base)); }

void URLResolveToText(AutoUString<UTF8>& reference, UText base) {
  AutoUString<UTF8> target = URLResolveTexts(reference.AsUText(), base);
  reference = std::move(target);
}

AutoUString<UTF8> URLFromPathSegment(UText name) {
  URLBuilder builder;
  builder.SetPath(UrlEncodeBytes(name, URLPathCharacterSet()).AsUText());
  return builder.Compose();
}

AutoUString<UTF8> URLFromFolderSegment(UText name) {
  AutoUString<UTF8> url = URLFromPathSegment(name);
  url << '/';
  return url;
}

AutoUString<UTF8> URLResolveSegment(const URLInfo& base, UText name) {
  AutoUString<UTF8> reference = URLFromPathSegment(name);
  return URLResolve(URLInfo(reference.AsUText()), base);
}

AutoUString<UTF8> URLResolveFolderSegment(const URLInfo& base, UText name) {
  AutoUString<UTF8> reference = URLFromFolderSegment(name);
  return URLResolve(URLInfo(reference.AsUText()), base);
}

AutoUString<UTF8> URLChildOf(UText base, UText name) { return URLResolveSegment(URLInfo(base), name); }

AutoUString<UTF8> URLFolderChildOf(UText base, UText name) { return URLResolveFolderSegment(URLInfo(base), name); }
