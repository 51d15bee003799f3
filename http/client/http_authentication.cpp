// The challenge scan and the header-field lookup.
#include "http/client/http_authentication.h"

#include <string>

#include "data/codecs/base64.h"
#include "platform/ascii.h"

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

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

namespace HeaderBlock {

UText FindAtLineStart(UText block, UText text, const char* from) {
  const std::string_view all = block.View();
  std::size_t at = from ? static_cast<std::size_t>(from - block.begin) : 0;
  while (at <= all.size()) {
    const std::size_t found = all.find(text.View(), at);
    if (found == std::string_view::npos) break;
    if (found == 0 || IsLineEnd(all[found - 1])) return UText(block.begin + found, text.Length());
    at = found + 1;
  }
  return UText(block.end, block.end);
}

UText FindName(UText block, UText name, const char* from) {
  if (UText::EndsWith(name, UText(":"))) return FindAtLineStart(block, name, from);
  std::string key(name.begin, name.Length());
  key += ':';
  return FindAtLineStart(block, UText(key), from);
}

UText RestOfLine(const char* from, const char* end) {
  const char* stop = from;
  while (stop < end && *stop != '\0' && !IsLineEnd(*stop)) ++stop;
  return UText(from, stop);
}

// The name without white space at either end.
static UText TrimmedName(UText name) {
  const char* nameBegin = name.begin;
  const char* nameEnd = name.end;
  while (nameBegin < nameEnd && IsWhiteSpace(*nameBegin)) ++nameBegin;
  while (nameEnd > nameBegin && IsWhiteSpace(nameEnd[-1])) --nameEnd;
  return UText(nameBegin, nameEnd);
}

UText FindField(UText block, UText name) {
  const UText trimmed = TrimmedName(name);
  const UText found = FindName(block, trimmed.IsEmpty() ? UText(":") : trimmed);
  if (found.IsEmpty()) return found;
  const std::string_view text = block.View();
  std::size_t stop = static_cast<std::size_t>(found.end - block.begin);
  for (;;) {
    while (stop < text.size() && !IsLineEnd(text[stop])) ++stop;
    std::size_t next = stop;
    if (next < text.size() && text[next] == '\r') ++next;
    if (next < text.size() && text[next] == '\n' && (next == stop || text[stop] == '\r')) ++next;
    if (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
      stop = next;
      continue;
    }
    return UText(found.begin, block.begin + stop);
  }
}

UText FieldValue(UText block, UText name) {
  const UText field = FindField(block, name);
  if (field.IsEmpty()) return UText(block.end, block.end);
  // The value starts after the name's own colon, not the first one: a name may hold a colon.
  const UText trimmed = TrimmedName(name);
  const bool hasColon = UText::EndsWith(trimmed, UText(":")) && !trimmed.IsEmpty();
  return UText(field.begin + trimmed.Length() + (hasColon ? 0 : 1), field.end);
}

}  // namespace HeaderBlock
