// The URL parser (one forward pass, a switch on each byte), the component accessors and the
// equivalence and order of URLs.
#include "data/url/url_info.h"

#include "data/numerals/numerals.h"
#include "data/url/url_encoding.h"
#include "data/url/url_path.h"

namespace {

bool IsASCII(UText text) {
  for (const char* p = text.begin; p < text.end; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

// Gives -1 when only b has the component, 1 when only a has it, and 0 when they agree.
int Presence(bool a, bool b) { return static_cast<int>(a) - static_cast<int>(b); }

}  // namespace

void URLInfo::Assign(UText text) {
  begin_ = text.begin;
  end_ = text.IsEmpty() ? text.begin : text.end;
  Parse();
}

void URLInfo::AssignASCII(UText text) {
  if (!IsASCII(text)) throw URLInfoNonAscii();
  Assign(text);
}

void URLInfo::Parse() {
  scheme_ = authority_ = at_ = port_ = path_ = query_ = fragment_ = nullptr;
  // The first '[' inside the authority and the last ']' after it: colons between them belong
  // to an IPv6 literal, not to a port.
  const char* open = nullptr;
  const char* close = nullptr;
  for (const char* p = begin_; p < end_; ++p) {
    switch (*p) {
      case '#':
        // The first '#' ends the scan, so any later '/', '?' or ':' is plain fragment text.
        fragment_ = p;
        return;
      case '/':
        if (query_) break;
        // A slash at the very start or right after the scheme's colon starts a path for now; a
        // second slash straight after it turns the pair into the start of an authority.
        if (p == begin_ || p - 1 == scheme_) {
          path_ = p;
        } else if (!authority_) {
          if (p - 1 == path_) {  // "//" where a path could start
            authority_ = p - 1;
            path_ = nullptr;
          }
        } else if (!path_) {
          path_ = p;
        }
        break;
      case ':':
        if (path_ || query_) break;
        if (!authority_) {
          // Only the first colon ends the scheme, so "mailto:a:b" has the scheme "mailto".
          if (!scheme_) scheme_ = p;
        } else if (!open || close) {
          // A later colon replaces an earlier one, so the last colon outside the brackets marks
          // the port: in "//[::1]:80" it is the one after ']'.
          port_ = p;
        }
        break;
      case '?':
        // In an opaque URL such as "mailto:a?b" the '?' belongs to the scheme-specific part and
        // starts no query.
        if (query_ || IsOpaque()) break;
        query_ = p;
        break;
      case '@':
        if (authority_ && !path_ && !query_) {
          at_ = p;
          // A colon seen before the '@' separated parts of the user information: "//u:p@h" has no
          // port. With several '@' the last one counts.
          port_ = nullptr;
        }
        break;
      case '[':
        if (authority_ && !path_ && !open) open = p;
        break;
      case ']':
        if (open) close = p;
        break;
      default:
        break;
    }
  }
}

UText URLInfo::Scheme() const {
  if (!scheme_) throw NoSchemeError();
  return UText(begin_, scheme_);
}

UText URLInfo::SchemeSpecificPart() const {
  if (!scheme_) throw NoSchemeError();
  return UText(scheme_ + 1, fragment_ ? fragment_ : end_);
}

// Without a path the authority runs to the query, the fragment or the end, whichever comes first:
// in "//h?q" it stops at the '?'.
const char* URLInfo::AuthorityEnd() const {
  if (!authority_) throw NoAuthorityError();
  return path_ ? path_ : PathEnd();
}

UText URLInfo::Authority() const {
  const char* end = AuthorityEnd();
  return UText(authority_ + 2, end);
}

UText URLInfo::UserInfo() const {
  if (!authority_) throw NoAuthorityError();
  if (!at_) throw NoUserInfoError();
  return UText(authority_ + 2, at_);
}

UText URLInfo::Host() const {
  if (!authority_) throw NoHostError();
  // Parse drops a port position found before the '@', so port_ is never before the start of the
  // host. The colon is left out even when no digits follow it: "//h:" has the host "h".
  return UText(at_ ? at_ + 1 : authority_ + 2, port_ ? port_ : AuthorityEnd());
}

UText URLInfo::HostWithoutBrackets() const {
  UText host = Host();
  if (HasBracketedHost()) return UText(host.begin + 1, host.end - 1);
  return host;
}

std::string URLInfo::ConnectHost() const {
  std::string host = HostWithoutBrackets().ToStdString();
  if (!HasBracketedHost()) return host;
  const std::size_t zone = host.find('%');
  // Erasing the two bytes after the '%' turns "%25" into "%". Only the first '%' is examined, and
  // a zone written with a bare '%' stays as it is.
  if (zone != std::string::npos && host.compare(zone, 3, "%25") == 0) host.erase(zone + 1, 2);
  return host;
}

bool URLInfo::HasBracketedHost() const {
  if (!authority_) return false;
  UText host = Host();
  return host.Length() >= 2 && host.begin[0] == '[' && host.end[-1] == ']';
}

// The distance includes the colon, so more than 1 means that something follows it. port_ is set
// only inside an authority, so AuthorityEnd() can't throw here.
bool URLInfo::HasPort() const { return port_ && AuthorityEnd() - port_ > 1; }

std::uint32_t URLInfo::Port() const {
  if (!HasPort()) throw NoPortError();
  std::uint32_t value = 0;
  // 65535 is accepted; 65536 and text that doesn't parse as a number both raise InvalidPortNumber.
  if (ParseDecimal32Strict(UText(port_ + 1, AuthorityEnd()), value) != NumeralResult::Success || value > 65535)
    throw InvalidPortNumber();
  return value;
}

// Parse sets path_ only at a slash. Without one, and without an authority, the text after the
// scheme is still a path if it isn't empty: "mailto:x" has the path "x", while "?q" has none.
bool URLInfo::HasPath() const {
  if (path_) return true;
  if (authority_) return false;
  return UText(scheme_ ? scheme_ + 1 : begin_, PathEnd()).Length() > 0;
}

UText URLInfo::Path() const {
  if (!HasPath()) throw NoPathError();
  return UText(path_ ? path_ : scheme_ ? scheme_ + 1 : begin_, PathEnd());
}

UText URLInfo::Query() const {
  if (!query_) throw NoQueryError();
  return UText(query_ + 1, fragment_ ? fragment_ : end_);
}

UText URLInfo::Fragment() const {
  if (!fragment_) throw NoFragmentError();
  return UText(fragment_ + 1, end_);
}

bool URLInfo::IsFileURL() const {
  return scheme_ && authority_ && scheme_ > begin_ && UTextEqualsIgnoringCase(Scheme(), UText("file"));
}

// Component by component in the order of the equivalence rules; a component one URL lacks
// sorts before the same component present.
int URLInfo::Order(const URLInfo& a, const URLInfo& b) {
  // Presence is compared before content at each step. Once it ties, both URLs have the component
  // or both lack it, so testing only a is enough to know that neither accessor will throw.
  if (int c = Presence(a.HasScheme(), b.HasScheme())) return c;
  if (a.HasScheme())
    if (int c = UText::Compare(a.Scheme(), b.Scheme())) return c;
  if (int c = Presence(a.IsOpaque(), b.IsOpaque())) return c;
  if (a.IsOpaque()) return PercentInsensitiveCompare(a.SchemeSpecificPart(), b.SchemeSpecificPart());
  if (int c = Presence(a.HasAuthority(), b.HasAuthority())) return c;
  if (a.HasAuthority())
    if (int c = PercentInsensitiveCompare(a.Authority(), b.Authority())) return c;
  if (int c = Presence(a.HasPath(), b.HasPath())) return c;
  if (a.HasPath())
    if (int c = URLPathCompare(a.Path(), b.Path())) return c;
  if (int c = Presence(a.HasQuery(), b.HasQuery())) return c;
  if (a.HasQuery())
    if (int c = PercentInsensitiveCompare(a.Query(), b.Query())) return c;
  if (int c = Presence(a.HasFragment(), b.HasFragment())) return c;
  if (a.HasFragment()) return PercentInsensitiveCompare(a.Fragment(), b.Fragment());
  return 0;
}

// Built on Order, so equivalence and sort order can't disagree.
bool URLInfo::Equivalent(const URLInfo& a, const URLInfo& b) { return Order(a, b) == 0; }

bool URLInfo::Compare(UText a, UText b) {
  if (a.IsEmpty() && b.IsEmpty()) return true;
  // Identical texts need no parsing. Different texts may still be equivalent, such as "/%41" and
  // "/A" in a query.
  if (UTextEquals(a, b)) return true;
  return Equivalent(URLInfo(a), URLInfo(b));
}

bool URLInfo::Less(UText a, UText b) {
  // Identical texts are never less than each other, and this answers without parsing either.
  if (UTextEquals(a, b)) return false;
  return Order(URLInfo(a), URLInfo(b)) < 0;
}
