// URLInfo: the parsed view of a URL text that somebody else owns: the positions of the
// delimiters between scheme, authority, user information, port, path, query and fragment,
// found in one pass that never copies, decodes or rejects. Components are read as ranges into
// the text; reading one the URL lacks raises the matching InvalidURLInfoUse error.
#pragma once

#include <cstdint>
#include <string>

#include "data/url/url_errors.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

class FileLocation;

class URLInfo {
 public:
  URLInfo() = default;
  explicit URLInfo(UText text) { Assign(text); }

  void Assign(UText text);
  // URLInfoNonAscii for a byte of 128 or more; the object is then unchanged.
  void AssignASCII(UText text);

  UText Text() const { return UText(begin_, end_); }
  UText Scheme() const;
  UText SchemeSpecificPart() const;
  const char* AuthorityEnd() const;
  UText Authority() const;
  UText UserInfo() const;
  UText Host() const;
  UText HostWithoutBrackets() const;
  // The host to connect to: without brackets, and an IPv6 literal's zone with its "%25"
  // read back as "%" ("fe80::1%25eth0" names fe80::1%eth0).
  std::string ConnectHost() const;
  // The port number, 0 to 65535.
  std::uint32_t Port() const;
  UText Path() const;
  UText Query() const;
  UText Fragment() const;
  UText WithoutFragment() const { return UText(begin_, fragment_ ? fragment_ : end_); }

  bool HasScheme() const { return scheme_ != nullptr; }
  bool HasAuthority() const { return authority_ != nullptr; }
  bool HasUserInfo() const { return at_ != nullptr; }
  bool HasQuery() const { return query_ != nullptr; }
  bool HasFragment() const { return fragment_ != nullptr; }
  bool IsOpaque() const { return scheme_ && !authority_ && !path_; }
  bool HasPath() const;
  bool HasBracketedHost() const;
  bool HasPort() const;
  bool IsFileURL() const;

  // Whether two URL texts name the same resource: components compared with their escapes
  // decoded, scheme and path parameters exactly, host case-sensitively.
  static bool Compare(UText a, UText b);
  static bool Equivalent(const URLInfo& a, const URLInfo& b);
  // A total order whose ties are exactly the equivalent URLs, so it can key maps and sets:
  // negative, 0 or positive.
  static int Order(const URLInfo& a, const URLInfo& b);
  static bool Less(UText a, UText b);

  // The "file://" URL of a location (url_file_location.cpp).
  static AutoUString<UTF8> FromFileLocation(const FileLocation& location);

 private:
  void Parse();
  const char* PathEnd() const { return query_ ? query_ : fragment_ ? fragment_ : end_; }

  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  const char* scheme_ = nullptr;
  const char* authority_ = nullptr;
  const char* at_ = nullptr;
  const char* port_ = nullptr;
  const char* path_ = nullptr;
  const char* query_ = nullptr;
  const char* fragment_ = nullptr;
};
