// Relay URLs turned into a DNS-format reply, so that a configured relay and a relay list read
// from elsewhere go through one reader: one SRV record per URL, an A or AAAA record for each
// literal address (under a name made from the address), and a TTL record where a URL has one.
// The reply is written into the caller's buffer and is never sent anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "agent/probes/dns_records.h"
#include "data/url/url_info.h"
#include "platform/net/ip_address.h"
#include "text/charset/charset_strings.h"

struct ServiceURLRecord {
  // No TTL record is written for a record with this ttl.
  static constexpr std::uint8_t NoTTL = 255;

  std::string url;
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  // A relative name put in front of the service name to form the SRV owner; may be empty.
  std::string name;
  std::uint8_t ttl = NoTTL;
};

// Making the reply is the construction: `MakeDNSReplyFromServiceURLs(buffer, ...)` writes it at
// the front of `buffer` and moves the buffer's begin past it. Host names are converted from
// UTF-8 into `encoding`; a URL without a port gets `defaultPort`. On failure the buffer holds a
// partial reply that must not be used.
class MakeDNSReplyFromServiceURLs {
 public:
  // The scratch room of one owner name, target name or record data.
  static constexpr std::size_t ScratchSize = 300;

  MakeDNSReplyFromServiceURLs(MutableUText& buffer, UText serviceName, const std::vector<ServiceURLRecord>& records,
                              std::uint16_t defaultPort, UText inventedNameSuffix,
                              const IANANamedTextEncoding& encoding);

  // Writes one label made from the address ("10_1_2_3", or eight four-digit hexadecimal groups
  // joined by '_', then '*' and the zone when there is one); needs 40 free bytes.
  static MutableUText WriteInventedNameComponent(MutableUText destination, const IPAddress& address);

 private:
  // The SRV target of a URL, written into the target scratch; a literal address is added to
  // the address list when `collect` is set.
  DNSName WriteTarget(const URLInfo& url, bool collect);
  DNSName WriteInventedName(char* scratch, const IPAddress& address);

  DNSNameCompressor compressor_;
  UText suffix_;
  const IANANamedTextEncoding& encoding_;
  std::vector<IPAddress> addresses_;
  char owner_[ScratchSize];
  char target_[ScratchSize];
  char data_[ScratchSize];
};

// The address a URL's host text names (white space around it and one pair of brackets
// removed); the unset value when the text is not an address.
IPAddress ParseHostAddress(UText host);
