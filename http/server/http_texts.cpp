/*
 * Turns status codes and times into the wording of HTTP answers and sends a finished answer to a
 * client. Codes are looked up in two fixed tables, each with its own fallback for codes it lacks.
 * WriteResponseHeaderBlock gathers the whole header in one string, taking the status line from
 * StatusText and the date from HttpDate, and writes it before the body. It ends with a single
 * Completed call, whether the writes succeeded or not.
 */
#include "http/server/http_texts.h"

#include "data/numerals/numerals.h"
#include "relevance/datetime/calendar_names.h"
#include "text/format/format_message.h"

namespace {

struct CodeText {
  std::int32_t code;
  const char* text;
};

constexpr CodeText kReasonPhrases[] = {
    {200, "OK"},
    {206, "Partial Content"},
    {301, "Moved Permanently"},
    {302, "Object Moved"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {414, "Request-URI Too Long"},
    {416, "Range Not Satisfiable"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {503, "Service Unavailable"},
    {507, "InsufficientStorage"},
};

// Shorter than the reason phrases: every other code reads "Internal Error".
constexpr CodeText kStatusTexts[] = {
    {200, "OK"},
    {302, "Object Moved"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {503, "Service Unavailable"},
};

template <std::size_t N>
const char* Lookup(const CodeText (&table)[N], std::int32_t code) {
  for (const CodeText& row : table)
    if (row.code == code) return row.text;
  return nullptr;
}

FixedCapacityText<10> TwoDigits(int value) { return FormatDecimal32(static_cast<std::uint32_t>(value), 2); }

// The header lines of `extra` hold one named "Date".
bool HasDateHeader(UText extra) {
  // Looks at one line per round: the name is whatever stands before the first colon and must match
  // in full, so "X-Date: ..." does not count. A line without a colon is passed over.
  const char* p = extra.begin;
  while (p < extra.end) {
    const char* lineEnd = p;
    while (lineEnd < extra.end && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
    const char* colon = p;
    while (colon < lineEnd && *colon != ':') ++colon;
    if (colon < lineEnd && UTextEqualsIgnoringCase(UText(p, colon), UText("Date"))) return true;
    p = lineEnd;
    while (p < extra.end && (*p == '\r' || *p == '\n')) ++p;
  }
  return false;
}

}  // namespace

UText ReasonPhrase(std::int32_t code) {
  const char* text = Lookup(kReasonPhrases, code);
  return text ? UText(text) : UText();
}

AutoUString<UTF8> StatusText(std::int32_t code) {
  // The short table decides here, so 501 gives "501 Internal Error" although ReasonPhrase(501)
  // gives "Not Implemented".
  const char* text = Lookup(kStatusTexts, code);
  return FormatText(UText("{code} {text}"), FormatSignedDecimal32(code, 1).Text(),
                    UText(text ? text : "Internal Error"));
}

AutoUString<UTF8> HttpDateOf(const std::tm& utc, bool httpForm) {
  // Checked before the casts to unsigned below, where a negative field would become a huge number.
  // Second 60 is let through for leap seconds.
  if (utc.tm_wday < 0 || utc.tm_wday > 6 || utc.tm_mday < 0 || utc.tm_mday > 31 || utc.tm_mon < 0 ||
      utc.tm_mon > 11 || utc.tm_hour < 0 || utc.tm_hour > 24 || utc.tm_min < 0 || utc.tm_min > 60 ||
      utc.tm_sec < 0 || utc.tm_sec > 60)
    return AutoUString<UTF8>();
  // tm_year counts from 1900, so 94 becomes 1994; widening to 64 bits first keeps the addition
  // from overflowing an int.
  const auto year = FormatSignedDecimal(static_cast<std::int64_t>(utc.tm_year) + 1900, 1);
  AutoUString<UTF8> date = FormatText(
      UText("{day} {month} {year} {hour}:{minute}:{second} {isHttp}"), TwoDigits(utc.tm_mday).Text(),
      MonthAbbreviation(static_cast<std::uint32_t>(utc.tm_mon) + 1), year.Text(), TwoDigits(utc.tm_hour).Text(),
      TwoDigits(utc.tm_min).Text(), TwoDigits(utc.tm_sec).Text(), UText(httpForm ? "GMT" : "+0000"));
  if (!httpForm) return date;
  AutoUString<UTF8> withWeekday(WeekdayAbbreviation(static_cast<std::uint32_t>(utc.tm_wday)));
  withWeekday.Append(UText(", ")).Append(date.AsUText());
  return withWeekday;
}

AutoUString<UTF8> HttpDateAt(std::time_t seconds, bool httpForm) {
  std::tm utc{};
  // gmtime_r fails when the year does not fit its field; the empty text then makes
  // WriteResponseHeaderBlock leave out the Date line.
  if (!::gmtime_r(&seconds, &utc)) return AutoUString<UTF8>();
  return HttpDateOf(utc, httpForm);
}

AutoUString<UTF8> HttpDate(bool httpForm) { return HttpDateAt(std::time(nullptr), httpForm); }

bool WriteResponseHeaderBlock(ResponseClient& client, UText body, UText extraHeaders, std::int32_t statusCode,
                              bool withoutStatusLine, UText contentTypeHeader, bool failure) {
  AutoUString<UTF8> header;
  if (!withoutStatusLine) {
    header.Append(FormatText(UText("HTTP/1.1 {statusCode}{_crlf}"), StatusText(statusCode)).AsUText());
    // The generated date belongs to the status line: without one, no Date is added even if
    // extraHeaders has none.
    if (!HasDateHeader(extraHeaders)) {
      const AutoUString<UTF8> date = HttpDate(true);
      if (!date.IsEmpty()) header.Append(FormatText(UText("Date: {date}{_crlf}"), date).AsUText());
    }
  }
  // Nothing is put between contentTypeHeader and what follows, so it must bring its own CR LF, as
  // the two constants in the header do.
  header.Append(FormatText(UText("MIME-Version: 1.0{_crlf}{contentTypeHeader}"), contentTypeHeader).AsUText());
  header.Append(extraHeaders);
  header.Append(FormatText(UText("Cache-Control: no-cache{_crlf}Cache-Control: private{_crlf}Expires: 0{_crlf}"
                                 "Pragma: no-cache{_crlf}"
                                 "Strict-Transport-Security: max-age=31536000; includeSubDomains{_crlf}"
                                 "Content-Length: {length}"),
                           FormatDecimal64(body.Length(), 1).Text())
                    .AsUText());
  // Content-Length above was left without a line end; the CR LF opening each of these endings
  // closes it, and the last CR LF makes the empty line before the body. A failure outranks the
  // code: 200 with failure set sends "0", while 404 without it sends no status header at all.
  if (failure)
    header.Append(UText("\r\nx-vantor-zozureva-status: 0\r\n\r\n"));
  else if (statusCode == 200)
    header.Append(UText("\r\nx-vantor-zozureva-status: 1\r\n\r\n"));
  else
    header.Append(UText("\r\n\r\n"));

  if (!client.WriteClient(header.AsUText())) {
    client.Completed(0, UText("Unable to WriteClient header"));
    return false;
  }
  if (!body.IsEmpty() && !client.WriteClient(body)) {
    client.Completed(0, UText("Unable to WriteClient body"));
    return false;
  }
  client.Completed(statusCode, body);
  return true;
}
