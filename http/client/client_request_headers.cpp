// Capturing the named response headers of the agent's relay requests, and the post headers.
#include "http/client/client_request_headers.h"

#include "http/client/http_authentication.h"
#include "text/strings/text_range_utilities.h"

namespace {

bool EndsInLineBreak(UText text) { return !text.IsEmpty() && (text.end[-1] == '\r' || text.end[-1] == '\n'); }

// Searches one piece of the response for `name` and replaces `value` when it is found. An empty
// name, as in an unused slot, is never searched for.
void CaptureValue(UText headers, UText name, AutoUString<UTF8>& value) {
  const UText found = name.IsEmpty() ? UText() : HeaderBlock::FindName(headers, name);
  if (!found.IsEmpty()) {
    value = TrimWhitespace(HeaderBlock::RestOfLine(found.end, headers.end));
  } else if (EndsInLineBreak(headers)) {
    // A whole section without the header: it is absent. A piece cut inside a line says nothing.
    value = UText();
  }
}

}  // namespace

ZOZurevaHeaderHandler::ZOZurevaHeaderHandler(UText first, UText second, UText third)
    : HeaderHandler(UText("Vantor TVKClient")) {
  captures_[0].name = first;
  captures_[1].name = second;
  captures_[2].name = third;
}

// May run on several pieces. A later section that lacks a header clears the value an earlier one
// gave, so captures do not carry over from one whole section to the next.
void ZOZurevaHeaderHandler::ParseResponseHeaderLine(UText headers) {
  HeaderHandler::ParseResponseHeaderLine(headers);
  for (Capture& capture : captures_) CaptureValue(headers, capture.name.AsUText(), capture.value);
  CaptureValue(headers, UText("date:"), date_);
}

// Slots 0 to 9 pass; 10 throws. The other slot methods go through here.
const ZOZurevaHeaderHandler::Capture& ZOZurevaHeaderHandler::Slot(std::size_t slot) const {
  if (slot >= kCaptureSlots) throw CaptureSlotOutOfRange();
  return captures_[slot];
}

void ZOZurevaHeaderHandler::SetCaptureName(std::size_t slot, UText name) {
  // Called for its range check alone: it throws before the array is written.
  Slot(slot);
  captures_[slot].name = name;
}

UText ZOZurevaHeaderHandler::CaptureName(std::size_t slot) const { return Slot(slot).name.AsUText(); }
UText ZOZurevaHeaderHandler::CapturedValue(std::size_t slot) const { return Slot(slot).value.AsUText(); }

PostHeaderHandler::PostHeaderHandler(UText name, UText statusHeaderName, UText contentType)
    : ZOZurevaHeaderHandler(statusHeaderName), contentType_(contentType) {
  // Set after the base is built, because the base constructor passes its own fixed name.
  appName = name;
}

// Each line added ends in its own line break, so further headers can follow; the blank line that
// closes the section is not written here.
void PostHeaderHandler::WriteRequestHeaders(AutoUString<UTF8>& request) {
  HeaderHandler::WriteRequestHeaders(request);
  request << UText("x-vantor-zozureva: 1\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n");
  if (!contentType_.IsEmpty()) request << UText("content-type:") << contentType_ << UText("\r\n");
}
