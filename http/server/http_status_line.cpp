/*
 * Cuts an HTTP message head into pieces without copying: the text results are ranges into the
 * caller's bytes, which must outlive them. The code and phrase readers share the prefix check and
 * the skip past the version, while AfterLineBreak builds on LineOf, so the two together step
 * through a head line by line.
 */
#include "http/server/http_status_line.h"

#include "data/numerals/numerals.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool HasHTTPPrefix(UText line) {
  return line.Length() > 4 && UTextEqualsIgnoringCase(UText(line.begin, 5), UText("HTTP/"));
}

// The position after the version and the blanks that follow it.
const char* AfterVersion(UText line) {
  const char* p = line.begin + 5;
  while (p < line.end && !IsBlank(*p)) ++p;
  while (p < line.end && IsBlank(*p)) ++p;
  return p;
}

}  // namespace

std::uint32_t StatusCodeOf(UText line) {
  if (!HasHTTPPrefix(line)) throw NoHTTPStatusCode();
  const char* start = AfterVersion(line);
  const char* p = start;
  while (p < line.end && IsDigit(*p)) ++p;
  return ParseDecimal32(UText(start, p));
}

UText ReasonPhraseOf(UText line) {
  if (!HasHTTPPrefix(line)) return UText();
  const char* p = AfterVersion(line);
  while (p < line.end && IsDigit(*p)) ++p;
  while (p < line.end && IsBlank(*p)) ++p;
  return LineOf(UText(p, line.end));
}

UText LineOf(UText head) {
  const char* p = head.begin;
  while (p < head.end && *p != '\r' && *p != '\n') ++p;
  return UText(head.begin, p);
}

UText AfterLineBreak(UText head) {
  const char* p = LineOf(head).end;
  if (p == head.end) return UText();
  const char first = *p++;
  // A second break byte is taken only when it differs from the first, so "\n\n" counts as two
  // breaks and the empty line between them survives.
  if (p < head.end && (*p == '\r' || *p == '\n') && *p != first) ++p;
  return UText(p, head.end);
}

std::uint64_t ContentLengthOf(const HTTPHeaderTable& headers) {
  return ParseDecimal64Strict(headers.FirstValue(UText("Content-Length")));
}
