/*
 * Turns header events into stored or forwarded headers. A block passes through LineMaker and
 * HeaderMaker to a MessageReceiver, which either collects name and value for HTTPHeaderTable::Add
 * or hands both on to an HTTPRequestReceiver. Anything after the headers is discarded by the
 * shared ignoring receiver.
 */
#include "http/server/http_header_parser.h"

#include "data/streams/header_maker.h"
#include "data/streams/ignore_receivers.h"
#include "data/streams/line_maker.h"

DataReceiver& HTTPRequestReceiver::HeaderReceiver(UText) { return IgnoreDataReceiver::Instance(); }

HTTPHeadersParser::HTTPHeadersParser(HTTPHeaderTable& target)
    : target_(target), valueReceiver_(value_), labeller_(valueReceiver_.AsReceiver()) {}

// The name is copied because Add runs only in EndOfHeader. One buffer serves each value in turn,
// so it is emptied before the next value's bytes arrive.
DataReceiver& HTTPHeadersParser::HeaderReceiver(StreamOffset, UText name) {
  name_.AssignUText(name);
  value_.Clear();
  return labeller_;
}

void HTTPHeadersParser::EndOfHeader(StreamOffset) { target_.Add(name_.AsUText(), value_.AsUText()); }

LineReceiver& HTTPHeadersParser::BodyReceiver(StreamOffset) { return IgnoreLineReceiver::Instance(); }

DataReceiver& HeadersToRequest::HeaderReceiver(StreamOffset, UText name) { return target_.HeaderReceiver(name); }

void HeadersToRequest::EndOfHeader(StreamOffset) { target_.EndOfHeader(); }

LineReceiver& HeadersToRequest::BodyReceiver(StreamOffset) { return IgnoreLineReceiver::Instance(); }

namespace {

void PushHeaderLines(UText block, MessageReceiver& target) {
  HeaderMaker headers(target);
  LineMaker lines(headers);
  DataReceiver::ReceiveWhole(lines, block);
}

}  // namespace

void ParseHeaderBlock(UText block, HTTPHeaderTable& target) {
  HTTPHeadersParser parser(target);
  PushHeaderLines(block, parser);
}

// The target's own Begin and End are not called on this path, since the forwarder's are empty; a
// caller that needs them calls them around this.
void ParseHeadersInto(UText block, HTTPRequestReceiver& target) {
  HeadersToRequest forwarder(target);
  PushHeaderLines(block, forwarder);
}

void DeliverHeader(HTTPRequestReceiver& target, UText name, UText value) {
  DataReceiver::ReceiveWhole(target.HeaderReceiver(name), value);
  target.EndOfHeader();
}

void DeliverHeaderTable(const HTTPHeaderTable& table, HTTPRequestReceiver& target) {
  table.ForEachValue([&](UText name, UText value) { DeliverHeader(target, name, value); });
}
