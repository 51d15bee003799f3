// The texts relay selection makes of relay records and URLs: a record's "host:port", an address
// with its port, the domain and first DNS label of a URL's host; and the ";"-separated address
// lists whose first entry is tried and dropped in turn.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/host_entry.h"
#include "platform/net/ip_address.h"

// "[addr]:port" for IPv6, "addr:port" otherwise.
std::string FormatAddressPort(const IPAddress& address, std::uint16_t port);

// The address form the invented relay names use: "_" between the parts, "*" before a zone.
std::string InventedAddressLabel(const IPAddress& address);

// The numeric "addr:port" when the record's name is the invented name of its own address;
// otherwise the name (one final "." removed) and ":port" when there is a port.
std::string HostPortText(const HostEntry& record);

// The host's text after its first "." ("" for an address, a name without a dot or one ending
// in its only dot).
std::string UrlHostDomain(const std::string& url);
// "TVK" and the invented address label for an address host; a name's first label; "" without host.
std::string UrlHostDnsLabel(const std::string& url);

// A text of entries separated by one character; empty when it holds nothing but separators
// and blanks.
class SeparatedList {
 public:
  SeparatedList() = default;
  SeparatedList(std::string text, char separator) : text_(std::move(text)), separator_(separator) {}
  bool IsEmpty() const;
  // The text before the first separator, trailing blanks removed.
  std::string First() const;
  // Removes up to and including the first separator and trims the rest; without a separator
  // the list becomes empty.
  void DropFirst();
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  char separator_ = ';';
};

// Blanks (spaces and tabs) trimmed at both ends.
std::string TrimBlanks(const std::string& text);
