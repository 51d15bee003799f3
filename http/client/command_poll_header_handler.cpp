// Reading the gather requests of a command-poll answer.
#include "http/client/command_poll_header_handler.h"

#include <optional>

#include "data/numerals/numerals.h"
#include "http/client/http_authentication.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Parsed {
  UText rest;  // the value before the version
  std::uint32_t version = 0;
};

// The trailing version of `value`: 1 to 2^32-1, else nothing.
std::optional<Parsed> TrailingVersion(UText value) {
  const char* digits = value.end;
  while (digits > value.begin && IsDigit(digits[-1])) --digits;
  std::uint32_t version = 0;
  if (digits == value.end || ParseDecimal32Strict(UText(digits, value.end), version) != NumeralResult::Success ||
      version == 0)
    return std::nullopt;
  return Parsed{UText(value.begin, digits), version};
}

// The text before the separator character that ends `rest`.
UText BeforeSeparator(UText rest) { return rest.IsEmpty() ? rest : UText(rest.begin, rest.end - 1); }

// Every value of `name` at a line start: after its colon and blanks, to the line's end, without
// trailing blanks.
template <typename Visit>
void ForEachValue(UText headers, UText name, Visit visit) {
  const char* from = headers.begin;
  for (;;) {
    const UText found = HeaderBlock::FindName(headers, name, from);
    if (found.IsEmpty()) return;
    const char* start = found.end;
    while (start < headers.end && IsBlank(*start)) ++start;
    UText value = HeaderBlock::RestOfLine(start, headers.end);
    while (!value.IsEmpty() && IsBlank(value.end[-1])) --value.end;
    visit(value);
    from = found.end;
  }
}

}  // namespace

void CommandPollHeaderHandler::ParseResponseHeaderLine(UText headers) {
  ZOZurevaHeaderHandler::ParseResponseHeaderLine(headers);
  ForEachValue(headers, UText("x-tvk-command-siteversion"), [&](UText value) {
    const std::optional<Parsed> parsed = TrailingVersion(value);
    if (!parsed) return;
    siteVersions.push_back({AutoUString<UTF8>(BeforeSeparator(parsed->rest)), parsed->version, false});
  });
  ForEachValue(headers, UText("x-tvk-command-hasiteversion"), [&](UText value) {
    const std::optional<Parsed> parsed = TrailingVersion(value);
    if (!parsed) return;
    UText rest = parsed->rest;
    while (!rest.IsEmpty() && IsBlank(rest.end[-1])) --rest.end;
    if (rest.IsEmpty() || (rest.end[-1] != '0' && rest.end[-1] != '1')) return;
    const bool flag = rest.end[-1] == '1';
    const UText site = BeforeSeparator(UText(rest.begin, rest.end - 1));
    siteVersions.push_back({AutoUString<UTF8>(site), parsed->version, flag});
    sawHasSiteVersion = true;
  });
}
