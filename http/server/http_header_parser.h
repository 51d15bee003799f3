// Adapters between the system's MIME-style header maker and the server's header records: a
// block of header lines parsed into an HTTPHeaderTable, or delivered header by header to any
// HTTPRequestReceiver, and a table delivered the same way. Request reading parses its own
// lines; these serve code that holds a header block as bytes.
#pragma once

#include "data/streams/message_receiver.h"
#include "data/streams/text_encoding_data_labeller.h"
#include "http/server/http_header_table.h"
#include "text/strings/copied_ustring.h"
#include "text/strings/ustring_builder.h"

// The consumer of headers one by one; every operation does nothing by default.
class HTTPRequestReceiver {
 public:
  virtual ~HTTPRequestReceiver() = default;
  virtual void Begin() {}
  // Where the value of the header `name` goes; the shared discarding receiver by default.
  virtual DataReceiver& HeaderReceiver(UText name);
  virtual void EndOfHeader() {}
  virtual void End() {}
};

// Fills a table: each complete header becomes one checked Add.
class HTTPHeadersParser : public MessageReceiver {
 public:
  explicit HTTPHeadersParser(HTTPHeaderTable& target);

  void Begin(StreamOffset) override {}
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset end) override;
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset) override {}

 private:
  HTTPHeaderTable& target_;
  AutoUString<UTF8> name_;
  CopiedUString<UTF8> value_;
  UStringReceiver<CopiedUString<UTF8>> valueReceiver_;
  TextEncodingDataLabeller<UTF8> labeller_;
};

// Forwards headers to an HTTPRequestReceiver.
class HeadersToRequest : public MessageReceiver {
 public:
  explicit HeadersToRequest(HTTPRequestReceiver& target) : target_(target) {}

  void Begin(StreamOffset) override {}
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset end) override;
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset) override {}

 private:
  HTTPRequestReceiver& target_;
};

// Every header line of `block` (continuation lines joined with one blank) added to `target`;
// names arrive lower-cased, as the header maker gives them.
void ParseHeaderBlock(UText block, HTTPHeaderTable& target);
void ParseHeadersInto(UText block, HTTPRequestReceiver& target);
// The whole value to the name's receiver (begin, bytes, end), then the end of the header.
void DeliverHeader(HTTPRequestReceiver& target, UText name, UText value);
// DeliverHeader for every (name, value) pair of the table in its iteration order.
void DeliverHeaderTable(const HTTPHeaderTable& table, HTTPRequestReceiver& target);
