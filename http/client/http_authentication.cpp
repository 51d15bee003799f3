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

namespace HeaderBlock {

UText FindField(UText block, UText name) {
  const char* nameBegin = name.begin;
  const char* nameEnd = name.end;
  while (nameBegin < nameEnd && IsWhiteSpace(*nameBegin)) ++nameBegin;
  while (nameEnd > nameBegin && IsWhiteSpace(nameEnd[-1])) --nameEnd;
  std::string key(nameBegin, static_cast<std::size_t>(nameEnd - nameBegin));
  if (key.empty() || key.back() != ':') key += ':';

  const std::string_view text = block.View();
  std::size_t from = 0;
  for (;;) {
    const std::size_t found = text.find(key, from);
    if (found == std::string_view::npos) return UText(block.end, block.end);
    if (found == 0 || IsLineEnd(text[found - 1])) {
      std::size_t stop = found + key.size();
      for (;;) {
        while (stop < text.size() && !IsLineEnd(text[stop])) ++stop;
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
    from = found + 1;
  }
}

UText FieldValue(UText block, UText name) {
  const UText field = FindField(block, name);
  if (field.IsEmpty()) return UText(block.end, block.end);
  const char* colon = field.begin;
  while (colon < field.end && *colon != ':') ++colon;
  if (colon >= field.end) return UText(field.end, field.end);
  return UText(colon + 1, field.end);
}

}  // namespace HeaderBlock
