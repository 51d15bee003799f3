// What the pinger tests share: a look inside the pinger (the group being measured, its TTL),
// a log receiver that keeps the lines, candidates, and datagrams built byte by byte with a
// checksum of the tests' own, as routers and hosts would send them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "agent/probes/icmp_pinger.h"
#include "platform/streams/data_receiver.h"
#include "sites/client_cpu_budget.h"

struct IcmpPingerInspection {
  static void StartGroup(IcmpPinger& pinger) { pinger.StartGroup(); }
  static void SetTTL(IcmpPinger& pinger, std::uint8_t ttl) { pinger.ttl_ = ttl; }
  static std::uint16_t Identifier(const IcmpPinger& pinger) { return pinger.identifier_; }
  static std::uint8_t NextTTL(IcmpPinger& pinger) { return pinger.NextTTL(); }
  // The group being measured, in its current order.
  static std::vector<HostCandidate> Group(const IcmpPinger& pinger) {
    return std::vector<HostCandidate>(IcmpPinger::Position(pinger.next_), IcmpPinger::Position(pinger.groupEnd_));
  }
  static HostCandidate& Member(IcmpPinger& pinger, const IPAddress& address) {
    return *std::find_if(pinger.next_, pinger.groupEnd_,
                         [&](const HostCandidate& c) { return IPAddress::Equals(c.Address, address); });
  }
};

namespace PingerTest {

// Keeps every line the pinger logs.
struct LogLines : DataReceiver {
  std::vector<std::string> lines;
  std::string current;
  void Begin() override { current.clear(); }
  void Receive(UText bytes) override { current += bytes.ToStdString(); }
  void End() override {
    if (!current.empty()) lines.push_back(current);
    current.clear();
  }
  bool Has(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line == text; });
  }
  bool HasPrefix(const std::string& prefix) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  }
  std::size_t Count(const std::string& text) const {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
  }
  std::string All() const {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }
};

// Counts the CPU-budget checks while it lives.
struct CpuBudgetCounter {
  CpuBudgetCounter() {
    Checks() = 0;
    ClientCpuBudget::Install([] { ++Checks(); });
  }
  ~CpuBudgetCounter() { ClientCpuBudget::Install(nullptr); }
  CpuBudgetCounter(const CpuBudgetCounter&) = delete;
  CpuBudgetCounter& operator=(const CpuBudgetCounter&) = delete;
  static int& Checks() {
    static int checks = 0;
    return checks;
  }
};

inline HostCandidate Candidate(const IPAddress& address, std::uint16_t priority = 0, std::uint16_t weight = 0) {
  HostCandidate candidate;
  candidate.Address = address;
  candidate.Port = 52311;
  candidate.Priority = priority;
  candidate.Weight = weight;
  return candidate;
}

inline IPAddress V6(const std::string& text) { return IPAddress::ParseText(UText(text)); }

inline std::string Text(const IPAddress& address) { return IPAddress::Format(address).ToStdString(); }

// RFC 1071, written out again here so the codec is not checked against itself.
inline std::uint16_t Checksum(const std::string& bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto high = static_cast<unsigned char>(bytes[i]);
    const auto low = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
    sum += high << 8 | low;
  }
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

inline std::string U16(unsigned value) {
  return std::string{static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

inline std::string AddressBytes(const IPAddress& address) {
  return std::string(reinterpret_cast<const char*>(address.Part()), address.PartSize());
}

inline std::string Echo(unsigned identifier, unsigned sequence, const std::string& data) {
  return U16(identifier) + U16(sequence) + data;
}

// Type, code, checksum (over the message, or 0 without `withChecksum`) and body.
inline std::string Icmp(unsigned type, unsigned code, const std::string& body, bool withChecksum = true) {
  std::string message = std::string{static_cast<char>(type), static_cast<char>(code), 0, 0} + body;
  if (withChecksum) {
    const std::string sum = U16(Checksum(message));
    message[2] = sum[0];
    message[3] = sum[1];
  }
  return message;
}

// An error body: 4 unused bytes, then the quoted datagram.
inline std::string ErrorBody(const std::string& quoted) { return std::string(4, '\0') + quoted; }

// A 20-byte IPv4 header with its checksum, and the payload.
inline std::string IPv4(const IPAddress& source, const IPAddress& destination, unsigned ttl, unsigned protocol,
                        const std::string& payload) {
  std::string header = std::string{0x45, 0} + U16(20 + static_cast<unsigned>(payload.size())) + U16(0x4242) +
                       U16(0) + std::string{static_cast<char>(ttl), static_cast<char>(protocol), 0, 0} +
                       AddressBytes(source) + AddressBytes(destination);
  const std::string sum = U16(Checksum(header));
  header[10] = sum[0];
  header[11] = sum[1];
  return header + payload;
}

// A 40-byte IPv6 header (version 6, ICMPv6 next header).
inline std::string IPv6(const IPAddress& source, const IPAddress& destination, unsigned hopLimit,
                        const std::string& payload) {
  return std::string{0x60, 0, 0, 0} + U16(static_cast<unsigned>(payload.size())) +
         std::string{58, static_cast<char>(hopLimit)} + AddressBytes(source) + AddressBytes(destination) + payload;
}

// The probe the pinger sends to `target` at `ttl`, as a router quotes it: IPv4 header and all.
inline std::string QuotedProbe4(const IPAddress& from, const IPAddress& target, unsigned identifier, unsigned ttl) {
  return IPv4(from, target, 1, 1, Icmp(8, 0, Echo(identifier, ttl << 8, AddressBytes(target))));
}

inline std::string QuotedProbe6(const IPAddress& from, const IPAddress& target, unsigned identifier, unsigned ttl) {
  return IPv6(from, target, 1, Icmp(128, 0, Echo(identifier, ttl << 8, AddressBytes(target)), false));
}

}  // namespace PingerTest
