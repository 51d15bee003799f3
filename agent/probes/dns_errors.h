// The failures of the DNS-format codecs. Each element has a pair: Bad<Element> for input that
// cannot be read, <Element>TooLong for a destination that is too small. Only the two name
// failures carry a message (what was wrong, and with which text).
#pragma once

#include "platform/exceptions/debuggable_exception.h"
#include "platform/exceptions/exception_pl.h"

struct BadDNSMessageHeader : DebuggableException {};
struct DNSMessageHeaderTooLong : DebuggableException {};
struct BadDNSCompressedName : DebuggableException {};
struct DNSCompressedNameTooLong : DebuggableException {};
struct BadDNSName : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};
struct DNSNameTooLong : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};
struct BadDNSQuestion : DebuggableException {};
struct DNSQuestionTooLong : DebuggableException {};
struct BadDNSRecord : DebuggableException {};
struct DNSRecordTooLong : DebuggableException {};
struct BadDNSServiceRecordData : DebuggableException {};
struct DNSServiceRecordDataTooLong : DebuggableException {};
struct BadDNSIP4Or6AddressRecordData : DebuggableException {};
struct DNSIP4Or6AddressRecordDataTooLong : DebuggableException {};
struct BadDNSVantorTTLRecordData : DebuggableException {};
struct DNSVantorTTLRecordDataTooLong : DebuggableException {};
