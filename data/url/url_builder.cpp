// Setting and composing the components of a URL, and the path and query encoders.
#include "data/url/url_builder.h"

#include <algorithm>

#include "data/numerals/numerals.h"
#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass the
// comparison. Empty text counts as ASCII.
bool IsASCII(UText text) {
  for (const char* p = text.begin; p < text.end; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

// Returns `end` when the character is absent, so callers can use the result as the end of a range
// without a separate case.
const char* Find(const char* from, const char* end, char c) { return std::find(from, end, c); }

}  // namespace

// An opaque URL has only its scheme-specific part copied, since Compose writes either that or the
// host, path and query.
void URLBuilder::SetFromURLInfo(const URLInfo& url) {
  if (url.HasScheme()) SetScheme(url.Scheme());
  if (url.IsOpaque()) {
    SetOpaque(url.SchemeSpecificPart());
  } else {
    if (url.HasUserInfo()) SetUserInfo(url.UserInfo());
    if (url.HasAuthority()) SetHost(url.Host());
    if (url.HasPort()) SetPort(url.Port());
    if (url.HasPath()) SetPath(url.Path());
    if (url.HasQuery()) SetQuery(url.Query());
  }
  if (url.HasFragment()) SetFragment(url.Fragment());
}

void URLBuilder::SetHost(UText text) {
  // The first character is read only after the text is known not to be empty. "::1" is stored as
  // "[::1]", and "[::1]" stays as it is.
  if (!text.IsEmpty() && UText::ContainsCharacter(text, ':') && text.begin[0] != '[') {
    AutoUString<UTF8> bracketed(UText("["));
    bracketed << text << ']';
    host_ = std::move(bracketed);
  } else {
    host_ = AutoUString<UTF8>(text);
  }
}

void URLBuilder::SetPathText(const char* text) {
  const UText path(text);
  // The check comes first, so a throw leaves the previous path in place.
  if (!IsASCII(path)) throw URLPathNonAscii();
  SetPath(path);
}

void URLBuilder::SetUserInfoEncoded(UText text) { userInfo_ = UrlEncodeBytes(text, URLUserInfoSet()); }
void URLBuilder::SetQueryEncoded(UText text) { query_ = UrlEncodeBytes(text, URLQueryCharacterSet()); }
void URLBuilder::SetFragmentEncoded(UText text) { fragment_ = UrlEncodeBytes(text, URLFragmentCharacterSet()); }

// Clearing first keeps an old user name or port from surviving when the new authority lacks one.
// If the user information is then rejected, the three slots stay cleared.
void URLBuilder::SetAuthority(UText authority) {
  ClearAuthority();
  const char* end = authority.begin + authority.Length();
  const char* at = Find(authority.begin, end, '@');
  const bool hasUserInfo = at != end;
  const UText hostAndPort(hasUserInfo ? at + 1 : authority.begin, end);
  const char* colon;
  if (hostAndPort.Length() >= 2 && hostAndPort.begin[0] == '[') {
    // Colons inside the brackets belong to the address, so the search for the port starts after
    // ']'. "[::1]:80" gives host "[::1]" and port 80.
    const char* close = Find(hostAndPort.begin + 1, end, ']');
    colon = Find(close == end ? hostAndPort.begin + 1 : close + 1, end, ':');
  } else {
    colon = Find(hostAndPort.begin, end, ':');
  }
  if (hasUserInfo) {
    const UText userInfo(authority.begin, at);
    if (!IsASCII(userInfo)) throw URLEncodedDataNonAscii();
    SetUserInfo(userInfo);
  }
  // Without a colon, `colon` equals `end` and the host takes the rest. The host slot is set even
  // when that text is empty.
  SetHost(UText(hostAndPort.begin, colon));
  std::uint32_t port = 0;
  // The test against `end` must come first, because `colon + 1` would otherwise lie beyond the
  // text.
  if (colon != end && ParseDecimal32Strict(UText(colon + 1, end), port) == NumeralResult::Success) SetPort(port);
}

void URLBuilder::ClearAuthority() {
  userInfo_.reset();
  host_.reset();
  port_.reset();
}

void URLBuilder::Clear() {
  scheme_.reset();
  opaque_.reset();
  ClearAuthority();
  path_.reset();
  query_.reset();
  fragment_.reset();
}

// An opaque part takes precedence over host, path and query, while scheme and fragment are written
// in either case. User information and port appear only with a host.
AutoUString<UTF8> URLBuilder::Compose() const {
  AutoUString<UTF8> url;
  if (scheme_) url << *scheme_ << ':';
  if (opaque_) {
    url << *opaque_;
  } else {
    if (host_) {
      url << UText("//");
      if (userInfo_) url << *userInfo_ << '@';
      url << *host_;
      if (port_) url << ':' << FormatDecimal32(*port_, 1).Text();
    }
    if (path_) {
      const UText path = path_->AsUText();
      if (host_) {
        // The slash is added before dot segments are removed, so that "a/../b" after a host is
        // handled as "/a/../b" and cannot run into the host name.
        AutoUString<UTF8> absolute(UText("/"));
        absolute << URLPathWithoutLeadingSlash(path);
        url << URLRemoveDotSegments(absolute.AsUText());
      } else if (scheme_ || URLPathStartsWithSlash(path)) {
        url << path;
      } else {
        // A colon in the first segment of a relative path would read as a scheme.
        const char* end = path.begin + path.Length();
        // Only the first segment is escaped: in "a:b/c:d" the part "/c:d" is copied unchanged.
        // With no slash, the whole path is the first segment and the tail is empty.
        const char* slash = Find(path.begin, end, '/');
        const UText first(path.begin, slash);
        if (UText::ContainsCharacter(first, ':'))
          url << UrlEncodeBytes(first, URLSegmentNoColonSet()) << UText(slash, end);
        else
          url << path;
      }
    }
    if (query_ && !query_->IsEmpty()) url << '?' << *query_;
  }
  // Unlike the query, a fragment that is set but empty still writes its '#'.
  if (fragment_) url << '#' << *fragment_;
  return url;
}

// The encoder starts from the current path, and its changes reach this builder only through
// Commit. It keeps a plain pointer, so the builder must outlive it and stay at the same address.
URLPathEncoder URLBuilder::PathEncoder() { return URLPathEncoder(path_ ? path_->AsUText() : UText(), this); }

URLQueryEncoder URLBuilder::QueryEncoder() { return URLQueryEncoder(query_ ? query_->AsUText() : UText(), this); }

void URLPathEncoder::MakeAbsolute() {
  if (URLPathStartsWithSlash(text_.AsUText())) return;
  AutoUString<UTF8> absolute(UText("/"));
  absolute << text_;
  text_ = std::move(absolute);
}

// Empty text gets no slash, so appending "a" and then "b" gives the relative path "a/b". The
// emptiness test also guards the read of the last character.
void URLPathEncoder::EnsureTrailingSlash() {
  if (!text_.IsEmpty() && text_.end()[-1] != '/') text_ << '/';
}

void URLPathEncoder::StripLeadingSlash() {
  if (URLPathStartsWithSlash(text_.AsUText())) text_.EraseCount(0, 1);
}

void URLPathEncoder::AppendSegment(UText segment) {
  EnsureTrailingSlash();
  text_ << UrlEncodeBytes(segment, URLPathCharacterSet());
}

// The ';' is written outside both encoded parts, so it remains the mark between name and
// parameter.
void URLPathEncoder::AppendSegmentWithParameter(UText name, UText parameter) {
  EnsureTrailingSlash();
  text_ << UrlEncodeBytes(name, URLPathCharacterSet()) << ';' << UrlEncodeBytes(parameter, URLPathCharacterSet());
}

// With "a" held, "/b/c" gives "a/b/c". Empty text takes "/b/c" whole and so becomes absolute.
void URLPathEncoder::AppendPath(UText path) {
  const bool wasEmpty = text_.IsEmpty();
  EnsureTrailingSlash();
  text_ << (wasEmpty ? path : URLPathWithoutLeadingSlash(path));
}

// Replaces the builder's whole path. The encoder keeps its text, so it can be extended and
// committed again.
URLBuilder& URLPathEncoder::Commit() {
  if (!builder_) throw URLEncoderNotBound();
  builder_->SetPath(text_.AsUText());
  return *builder_;
}

URLQueryEncoder::URLQueryEncoder(UText text, URLBuilder* builder) : text_(text), builder_(builder) {
  formSet_ = URLCharacterClasses();
  // Characters in this set pass through the encoder unescaped. The space is among them so that
  // EncodeFormValue can still find it.
  for (const char* p = "%!$'()*,:@/ "; *p; ++p) formSet_.Add(static_cast<unsigned char>(*p));
}

AutoUString<UTF8> URLQueryEncoder::EncodeFormValue(UText value) const {
  AutoUString<UTF8> encoded = UrlEncodeBytes(value, formSet_);
  // A '+' in the value has already been escaped by now, so each '+' written here stands for a
  // space: "a b" becomes "a+b".
  for (char& c : encoded)
    if (c == ' ') c = '+';
  return encoded;
}

void URLQueryEncoder::AddSeparator() {
  if (!text_.IsEmpty()) text_ << '&';
}

void URLQueryEncoder::AppendItem(UText item) {
  AddSeparator();
  text_ << item;
}

void URLQueryEncoder::AppendPair(UText name, UText value) {
  AddSeparator();
  text_ << name << '=' << value;
}

// Committing empty text sets an empty query, which Compose then leaves out along with its '?'.
URLBuilder& URLQueryEncoder::Commit() {
  if (!builder_) throw URLEncoderNotBound();
  builder_->SetQuery(text_.AsUText());
  return *builder_;
}

AutoUString<UTF8> URLWithHTTPScheme(UText url) {
  URLBuilder builder(url);
  builder.SetScheme("http");
  return builder.Compose();
}

AutoUString<UTF8> URLWithHTTPSSchemeIf(UText url, bool https) {
  // The copy is returned without parsing, so URL errors can arise only when `https` is set.
  if (!https) return AutoUString<UTF8>(url);
  URLBuilder builder(url);
  builder.SetScheme("https");
  return builder.Compose();
}
