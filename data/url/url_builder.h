// URLBuilder: a URL held as separate owned components that are set, replaced or cleared one
// by one and written out by Compose; with the path encoder (a path built segment by segment,
// each percent-encoded) and the query encoder (name=value pairs in form encoding) that make
// the system's request URLs.
#pragma once

#include <cstdint>
#include <optional>

#include "data/url/url_info.h"
#include "data/url/url_path.h"
#include "platform/ascii.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

class URLPathEncoder;
class URLQueryEncoder;

class URLBuilder {
 public:
  using Slot = std::optional<AutoUString<UTF8>>;

  URLBuilder() = default;
  // InvalidPortNumber and the other URLInfo errors propagate.
  explicit URLBuilder(UText url) : URLBuilder(URLInfo(url)) {}
  explicit URLBuilder(const URLInfo& url) { SetFromURLInfo(url); }

  // Sets the slots of the components the URL has; the others keep their values.
  void SetFromURLInfo(const URLInfo& url);

  // Copies, unchecked and unencoded.
  void SetScheme(UText text) { scheme_ = AutoUString<UTF8>(text); }
  void SetOpaque(UText text) { opaque_ = AutoUString<UTF8>(text); }
  void SetUserInfo(UText text) { userInfo_ = AutoUString<UTF8>(text); }
  // A host with ':' that is not already bracketed is stored as "[host]".
  void SetHost(UText text);
  void SetPort(std::uint32_t port) { port_ = port; }
  void SetPath(UText text) { path_ = AutoUString<UTF8>(text); }
  // URLPathNonAscii for a byte of 128 or more.
  void SetPathText(const char* text);
  void SetQuery(UText text) { query_ = AutoUString<UTF8>(text); }
  void SetFragment(UText text) { fragment_ = AutoUString<UTF8>(text); }
  void SetUserInfoEncoded(UText text);
  void SetQueryEncoded(UText text);
  void SetFragmentEncoded(UText text);
  // User information, host and port from one authority text; an empty or invalid port text
  // sets no port. URLEncodedDataNonAscii for non-ASCII user information.
  void SetAuthority(UText authority);

  void ClearScheme() { scheme_.reset(); }
  void ClearOpaque() { opaque_.reset(); }
  void ClearUserInfo() { userInfo_.reset(); }
  void ClearHost() { host_.reset(); }
  void ClearPort() { port_.reset(); }
  void ClearPath() { path_.reset(); }
  void ClearQuery() { query_.reset(); }
  void ClearFragment() { fragment_.reset(); }
  void ClearAuthority();
  void Clear();

  const Slot& Scheme() const { return scheme_; }
  const Slot& Opaque() const { return opaque_; }
  const Slot& UserInfo() const { return userInfo_; }
  const Slot& Host() const { return host_; }
  const std::optional<std::uint32_t>& Port() const { return port_; }
  const Slot& Path() const { return path_; }
  const Slot& Query() const { return query_; }
  const Slot& Fragment() const { return fragment_; }

  // The URL text. With a host the path is made absolute and freed of dot segments; a relative
  // path whose first segment holds ':' gets that segment escaped; an empty query is left out.
  AutoUString<UTF8> Compose() const;

  URLPathEncoder PathEncoder();
  URLQueryEncoder QueryEncoder();

  // Every path segment equal to `find` (name with escapes decoded, parameters exactly) becomes
  // `write`; all segments are re-encoded (url_path_rewriting.cpp).
  void ReplacePathSegment(const URLPathSegment& find, const URLPathSegment& write);

 private:
  Slot scheme_;
  Slot opaque_;
  Slot userInfo_;
  Slot host_;
  std::optional<std::uint32_t> port_;
  Slot path_;
  Slot query_;
  Slot fragment_;
};

// The builder a companion encoder commits to is missing.
struct URLEncoderNotBound : DebuggableException {};

class URLPathEncoder {
 public:
  URLPathEncoder() = default;
  explicit URLPathEncoder(UText text, URLBuilder* builder = nullptr) : text_(text), builder_(builder) {}
  explicit URLPathEncoder(URLBuilder* builder) : builder_(builder) {}

  void Clear() { text_.Reset(); }
  void MakeAbsolute();
  void EnsureTrailingSlash();
  void StripLeadingSlash();
  // The segment percent-encoded with the path set, so '/' and '?' in it are escaped.
  void AppendSegment(UText segment);
  void AppendSegmentWithParameter(UText name, UText parameter);
  // Appended unchanged, without its leading '/' unless the text was empty.
  void AppendPath(UText path);
  UText Text() const { return text_.AsUText(); }
  URLBuilder& Commit();

 private:
  AutoUString<UTF8> text_;
  URLBuilder* builder_ = nullptr;
};

class URLQueryEncoder {
 public:
  URLQueryEncoder() : URLQueryEncoder(UText()) {}
  explicit URLQueryEncoder(UText text, URLBuilder* builder = nullptr);
  explicit URLQueryEncoder(URLBuilder* builder) : URLQueryEncoder(UText(), builder) {}

  // Form encoding: '&', '+', ';', '=' and '?' escaped, a space written '+'.
  AutoUString<UTF8> EncodeFormValue(UText value) const;
  void AddSeparator();
  void AppendItem(UText item);
  // Name and value as they are; pass values made by EncodeFormValue.
  void AppendPair(UText name, UText value);
  void AppendRaw(UText text) { text_.Append(text); }
  void Clear() { text_.Reset(); }
  bool IsEmpty() const { return text_.IsEmpty(); }
  UText Text() const { return text_.AsUText(); }
  URLBuilder& Commit();

 private:
  AutoUString<UTF8> text_;
  CharacterSet formSet_;
  URLBuilder* builder_ = nullptr;
};

// The URL with its scheme replaced by "http".
AutoUString<UTF8> URLWithHTTPScheme(UText url);
// With `https` set, the URL with its scheme replaced by "https"; otherwise an unchanged copy.
AutoUString<UTF8> URLWithHTTPSSchemeIf(UText url, bool https);
