// The challenge scan and the header-field lookup.
#include "http/client/http_authentication.h"

#include <string>

#include "data/codecs/base64.h"
#include "platform/ascii.h"

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

bool StartsWithIgnoringCase(UText text, UText word) {
  if (word.IsEmpty()) return true;
  if (text.Length() < word.Length()) return false;
  return UTextEqualsIgnoringCase(UText(text.begin, word.Length()), word);
}

const char* SkipToNextLine(const char* position, const char* end) {
  while (position < end && !IsLineEnd(*position)) ++position;
  while (position < end && IsLineEnd(*position)) ++position;
  return position;
}

AutoUString<UTF8> MakeBasicCredentials(const HttpConnectionSettings&, UText user, UText password) {
  std::string pair(user.begin, user.Length());
  pair += ':';
  pair.append(password.begin, password.Length());
  AutoUString<UTF8> value(UText("Basic "));
  value.Append(UText(Base64EncodeBytes(UText(pair))));
  return value;
}

AuthenticationAnswer AnswerAuthenticationChallenge(HttpConnectionSettings& settings, UText challenges,
                                                   bool firstChallenge, std::int32_t status) {
  settings.authenticationSchemeText = UText("Not supported");
  settings.rememberProxyAuthorization = 0;
  AuthenticationAnswer answer;
  const char* at = challenges.begin;
  const char* const end = challenges.end;
  while (at < end) {
    while (at < end && IsWhiteSpace(*at)) ++at;
    if (at >= end) break;
    const UText rest(at, end);
    if (StartsWithIgnoringCase(rest, UText("basic"))) {
      settings.rememberProxyAuthorization = 1;
      if (firstChallenge && settings.authMode == 0) {
        settings.authenticationSchemeText = UText("basic");
        const bool proxy = status == 407;
        const auto& user = proxy ? settings.proxyUser : settings.serverUser;
        const auto& password = proxy ? settings.proxyPassword : settings.serverPassword;
        // Only a complete pair is sent; an incomplete one ends the answer at once.
        if ((proxy || status == 401) && !user.IsEmpty() && !password.IsEmpty()) {
          answer.answered = true;
          answer.value = MakeBasicCredentials(settings, user.AsUText(), password.AsUText());
        }
        return answer;
      }
      at = SkipToNextLine(at, end);
    } else if (StartsWithIgnoringCase(rest, UText("Negotiate")) || StartsWithIgnoringCase(rest, UText("NTLM")) ||
               StartsWithIgnoringCase(rest, UText("digest"))) {
      at = SkipToNextLine(at, end);
    } else {
      ++at;
    }
  }
  return answer;
}

namespace {

// The name trimmed of white space at both ends, with one ":" at its end.
std::string FieldKey(UText name) {
  const char* begin = name.begin;
  const char* end = name.end;
  while (begin < end && IsWhiteSpace(*begin)) ++begin;
  while (end > begin && IsWhiteSpace(end[-1])) --end;
  std::string key(begin, static_cast<std::size_t>(end - begin));
  if (key.empty() || key.back() != ':') key += ':';
  return key;
}

// The field of `key` (name to the end of its last continuation line), or an empty range at
// the block's end.
UText FindKey(UText block, const std::string& key) {
  const std::string_view text = block.View();
  for (std::size_t from = 0;;) {
    const std::size_t found = text.find(key, from);
    if (found == std::string_view::npos) return UText(block.end, block.end);
    if (found != 0 && !IsLineEnd(text[found - 1])) {
      from = found + 1;
      continue;
    }
    std::size_t stop = found + key.size();
    for (;;) {
      while (stop < text.size() && !IsLineEnd(text[stop])) ++stop;
      // One line end: CR LF counts as one.
      std::size_t next = stop;
      if (next < text.size() && text[next] == '\r') ++next;
      if (next < text.size() && text[next] == '\n' && (next == stop || text[stop] == '\r')) ++next;
      if (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
        stop = next;
        continue;
      }
      return UText(block.begin + found, block.begin + stop);
    }
  }
}

}  // namespace

namespace HeaderBlock {

UText FindField(UText block, UText name) { return FindKey(block, FieldKey(name)); }

UText FieldValue(UText block, UText name) {
  const std::string key = FieldKey(name);
  const UText field = FindKey(block, key);
  if (field.IsEmpty()) return UText(block.end, block.end);
  return UText(field.begin + key.size(), field.end);
}

}  // namespace HeaderBlock
