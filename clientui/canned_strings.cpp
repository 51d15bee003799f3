// The canned texts: looked up in the current overrides, formatted, and for widgets converted
// to the locale's encoding with the "<Invalid String>" fallback.
#include "clientui/canned_strings.h"

#include "data/numerals/numerals.h"
#include "platform/exceptions/debuggable_exception.h"
#include "relevance/datetime/date_time.h"
#include "text/format/date_time_text.h"
#include "text/format/format_message.h"
#include "text/strings/local_conversions.h"
#include "text/strings/stream_transcoder.h"
#include "text/strings/utf8_validity.h"

namespace {

AutoUString<UTF8> CountText(std::int32_t count) {
  return AutoUString<UTF8>(FormatDecimal32(static_cast<std::uint32_t>(count), 1).Text());
}

// The local time of day of an instant, in the zone offset that is local now.
AutoUString<UTF8> LocalTimeOfDay(std::int64_t instant) {
  const DateTime local = DateTime::FromMicroseconds(instant, LocalTimeZoneOffset());
  return FormatTimeOfDayText(TextTimeOfDay{local.time.hour, local.time.minute, local.time.second});
}

DisplayText DisplayOfBuiltIn(const char* builtIn) {
  return ToLocalDisplayStringOrInvalid(FormatText(LookupCannedText(builtIn)));
}

}  // namespace

DisplayText ToLocalDisplayString(UText utf8) {
  // In a UTF-8 locale the conversion is a copy: bytes that do not decode fail here as they do
  // in every other locale, and never reach a widget.
  if (!IsValidUTF8(utf8)) throw InvalidTextEncoding();
  AutoUString<Local8Bit> converted = ConvertUTF8ToLocal8Bit(utf8);
  // Xt takes C strings: keep a zero byte after the text, inside the storage.
  converted.Append('\0');
  converted.SetEnd(converted.end() - 1);
  return converted;
}

LookedUpText LookupCannedText(const char* builtIn) {
  return FormatWithCurrentOverrides(builtIn ? UText(builtIn) : UText());
}

DisplayText GetCannedString(const LookedUpText& text) { return ToLocalDisplayString(FormatText(text).AsUText()); }

DisplayText ToLocalDisplayStringOrInvalid(AutoUString<UTF8> utf8) {
  try {
    return ToLocalDisplayString(utf8.AsUText());
  } catch (const DebuggableException&) {
    // Whatever the locale cannot show becomes the fallback text, which is converted in its
    // turn; a failure of that conversion is the caller's.
    return GetCannedString(LookupCannedText(CannedText::InvalidString.builtIn));
  }
}

AutoUString<UTF8> GetCannedText(CannedUTF8Entry entry) { return FormatText(LookupCannedText(entry.builtIn)); }

DisplayText GetCannedText(CannedDisplayEntry entry) { return DisplayOfBuiltIn(entry.builtIn); }

AutoUString<UTF8> NewOffersText(std::int32_t count) {
  if (count == 1) return FormatText(LookupCannedText("You Have 1 New Offer"));
  return FormatText(LookupCannedText("You Have {number} New Offers"), CountText(count));
}

DisplayText VersionText() {
  return ToLocalDisplayStringOrInvalid(
      FormatText(LookupCannedText("Vantor Tessrel version {version}"), UText(ClientUIVersion)));
}

DisplayText PendingActionsText(std::int32_t count) {
  if (count == 0) return DisplayOfBuiltIn("Click to open Vantor Tessrel");
  if (count == 1) return DisplayOfBuiltIn("You have 1 pending action.");
  return ToLocalDisplayStringOrInvalid(
      FormatText(LookupCannedText("You have {number} pending actions."), CountText(count)));
}

DisplayText QuietFeatureDisabledText(const std::int64_t& start, const std::int64_t& end) {
  return ToLocalDisplayStringOrInvalid(
      FormatText(LookupCannedText("Your administrator has disabled this feature between {start} and {end}."),
                 LocalTimeOfDay(start), LocalTimeOfDay(end)));
}

DisplayText QuietApplicationClosingText(const std::int64_t& start, const std::int64_t& end) {
  return ToLocalDisplayStringOrInvalid(FormatText(
      LookupCannedText(
          "Your administrator has disabled the Vantor Tessrel between {start} and {end}.  The application will "
          "now close."),
      LocalTimeOfDay(start), LocalTimeOfDay(end)));
}

DisplayText LegalNoticeText() {
  return ToLocalDisplayStringOrInvalid(
      AutoUString<UTF8>(UText("Copyright (C) 2001-2026 Vantor Systems, Inc. All rights reserved.")));
}
