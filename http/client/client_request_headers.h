// The header handlers of the requests the agent itself sends to its relay: they name the agent
// in the User-Agent line and capture the values of the response headers their creator names,
// and the server's "date:". PostHeaderHandler adds the headers of a post (reports, query
// results, relay messages, the certificate exchange).
#pragma once

#include <array>
#include <cstddef>

#include "http/client/header_handler.h"
#include "platform/exceptions/debuggable_exception.h"

// A capture slot number of 10 or more.
struct CaptureSlotOutOfRange : DebuggableException {};

class ZOZurevaHeaderHandler : public HeaderHandler {
 public:
  static constexpr std::size_t kCaptureSlots = 10;

  // The names of slots 0, 1 and 2 (each may be empty), as they appear in the lower-cased
  // response, with or without the colon: "x-vantor-zozureva-status:", "x-tvk-command-register".
  explicit ZOZurevaHeaderHandler(UText first = UText(), UText second = UText(), UText third = UText());

  // The base's operation, then each named slot in order, then "date:". A name that starts no
  // line empties its value when the section ends in a line break, and leaves it otherwise.
  void ParseResponseHeaderLine(UText headers) override;

  void SetCaptureName(std::size_t slot, UText name);
  UText CaptureName(std::size_t slot) const;
  // Blanks trimmed at both ends; empty when the header was absent.
  UText CapturedValue(std::size_t slot) const;
  UText DateValue() const { return date_.AsUText(); }

 private:
  struct Capture {
    AutoUString<UTF8> name;
    AutoUString<UTF8> value;
  };
  const Capture& Slot(std::size_t slot) const;

  std::array<Capture, kCaptureSlots> captures_;
  AutoUString<UTF8> date_;
};

class PostHeaderHandler : public ZOZurevaHeaderHandler {
 public:
  // `statusHeaderName` is slot 0; an empty `contentType` sends no content-type line.
  PostHeaderHandler(UText appName, UText statusHeaderName, UText contentType);

  // The base's headers, then "x-vantor-zozureva: 1", the two no-cache lines and the content type.
  void WriteRequestHeaders(AutoUString<UTF8>& request) override;

  UText ContentType() const { return contentType_.AsUText(); }

 private:
  AutoUString<UTF8> contentType_;
};
