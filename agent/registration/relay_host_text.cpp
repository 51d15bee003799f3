#include "agent/registration/relay_host_text.h"

#include "data/url/url_info.h"

std::string FormatAddressPort(const IPAddress& address, std::uint16_t port) {
  const std::string text = IPAddress::Format(address).ToStdString();
  return (address.IsIPv6() ? "[" + text + "]" : text) + ":" + std::to_string(port);
}

std::string InventedAddressLabel(const IPAddress& address) {
  return IPAddress::Format(address, false, 0, '_', true, '*').ToStdString();
}

std::string HostPortText(const HostEntry& record) {
  std::string name = record.name.AsUText().ToStdString();
  const auto dot = name.find('.');
  if (!name.empty() && dot != std::string::npos && name.substr(0, dot) == InventedAddressLabel(record.address))
    return FormatAddressPort(record.address, record.portNumber);
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (record.portNumber != 0) name += ":" + std::to_string(record.portNumber);
  return name;
}

namespace {

// The host of a URL without brackets; false when there is none.
bool UrlHost(const std::string& url, std::string& host) {
  const URLInfo info{UText(url)};
  if (!info.HasAuthority()) return false;
  host = info.HostWithoutBrackets().ToStdString();
  return !host.empty();
}

}  // namespace

std::string UrlHostDomain(const std::string& url) {
  std::string host;
  if (!UrlHost(url, host) || IPAddress::IsAddressText(UText(host))) return std::string();
  const auto dot = host.find('.');
  if (dot == std::string::npos || dot + 1 == host.size()) return std::string();
  return host.substr(dot + 1);
}

std::string UrlHostDnsLabel(const std::string& url) {
  std::string host;
  if (!UrlHost(url, host)) return std::string();
  if (IPAddress::IsAddressText(UText(host))) return "TVK" + InventedAddressLabel(IPAddress::Parse(UText(host)));
  return host.substr(0, host.find('.'));
}

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool SeparatedList::IsEmpty() const {
  for (const char c : text_)
    if (c != separator_ && c != ' ' && c != '\t') return false;
  return true;
}

std::string SeparatedList::First() const {
  std::string first = text_.substr(0, text_.find(separator_));
  const auto last = first.find_last_not_of(" \t");
  return last == std::string::npos ? std::string() : first.substr(0, last + 1);
}

void SeparatedList::DropFirst() {
  const auto at = text_.find(separator_);
  text_ = at == std::string::npos ? std::string() : TrimBlanks(text_.substr(at + 1));
}
