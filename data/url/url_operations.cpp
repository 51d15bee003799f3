// URL rewrites over the parsed view and the builder.
#include "data/url/url_operations.h"

#include "data/url/url_builder.h"
#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"
#include "data/url/url_errors.h"
#include "data/url/url_info.h"
#include "data/url/url_path.h"

AutoUString<UTF8> RewriteToHttpsPort(UText url, std::uint32_t plainPort, std::uint32_t securePort) {
  const URLInfo parsed(url);
  if (!parsed.HasScheme() || !UTextEqualsIgnoringCase(parsed.Scheme(), UText("http")) || !parsed.HasPort())
    return AutoUString<UTF8>(url);
  try {
    if (parsed.Port() != plainPort) return AutoUString<UTF8>(url);
  } catch (const InvalidPortNumber&) {
    // A port that is no number is not the plain port: the URL goes out as it came.
    return AutoUString<UTF8>(url);
  }
  URLBuilder builder(parsed);
  builder.SetScheme(UText("https"));
  builder.SetPort(securePort);
  return builder.Compose();
}

AutoUString<UTF8> URLLastPathComponent(const URLInfo& url) {
  if (!url.HasPath()) throw URLHasNoLastComponent();
  const UText path = url.Path();
  if (path.IsEmpty()) throw URLHasNoLastComponent();
  const char* last = path.end;
  while (last > path.begin && last[-1] != '/') --last;
  const UText component(last, path.end);
  AutoUString<UTF8> decoded(static_cast<std::uint32_t>(component.Length()), 0);
  MutableUText output(decoded.begin(), decoded.end());
  URLDecodeRange(component, output);
  decoded.SetEnd(output.begin);
  return decoded;
}

AutoUString<UTF8> URLTextLastPathComponent(UText url) { return URLLastPathComponent(URLInfo(url)); }

AutoUString<UTF8> URLPathInEncoding(UText url, const IANANamedTextEncoding& encoding) {
  const URLInfo parsed(url);
  if (!parsed.HasPath()) return AutoUString<UTF8>(url);
  const UText path = parsed.Path();
  AutoUString<UTF8> result(UText(url.begin, path.begin));
  if (URLPathStartsWithSlash(path)) result << '/';
  bool first = true;
  for (URLPath walk(path); !walk.AtEnd(); walk.Next()) {
    if (!first) result << '/';
    first = false;
    const std::string decoded = UrlDecodeToString(walk.Segment().Text());
    result << UrlEncodeWithSet(UText(decoded), encoding, URLCharacterClasses(), InvalidCharacterAction::Substitute)
                  .AsUText();
  }
  result << UText(path.end, url.end);
  return result;
}
