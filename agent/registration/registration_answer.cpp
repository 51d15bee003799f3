#include "agent/registration/registration_answer.h"

#include <limits>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A run of at least one digit at `p`, bounded by `limit`; false when empty or too large.
bool ReadDecimal(const char*& p, const char* end, std::uint64_t limit, std::uint64_t& value) {
  if (p == end || !IsDigit(*p)) return false;
  value = 0;
  while (p != end && IsDigit(*p)) {
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
    ++p;
  }
  return true;
}

bool Expect(const char*& p, const char* end, char c) {
  if (p == end || *p != c) return false;
  ++p;
  return true;
}

}  // namespace

bool ParseComputerIdHeader(UText value, ComputerIdFields& fields) {
  fields = ComputerIdFields{};
  const char* p = value.begin;
  const char* end = value.end;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t number = 0;
  if (!ReadDecimal(p, end, kMax, number) || number == 0 || !Expect(p, end, ',')) return false;
  fields.computerId = number;
  if (!ReadDecimal(p, end, kMax, number) || !Expect(p, end, ',')) return false;
  if (!ReadDecimal(p, end, kMax, number) || number == 0 || number > 65534) return false;
  fields.listenPort = static_cast<std::uint16_t>(number);
  if (p == end || *p != ',' || p + 1 == end || (p[1] != '0' && p[1] != '1')) return true;
  ++p;
  fields.reportCheck = *p == '1';
  ++p;
  if (!Expect(p, end, ',')) return false;
  if (!ReadDecimal(p, end, kMax, fields.acknowledged)) return false;
  fields.hasReportSequence = true;
  if (p != end && *p == ',') {
    ++p;
    if (!ReadDecimal(p, end, kMax, fields.fullReportSequence)) fields.fullReportSequence = 0;
  }
  return true;
}

ServerIdentity ParseServerIdentity(UText value) {
  std::string text(value.begin, value.Length());
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  const auto semicolon = text.find(';');
  std::string idText = text.substr(0, semicolon);
  while (!idText.empty() && idText.back() == ' ') idText.pop_back();
  ServerIdentity identity;
  std::uint64_t id = 0;
  const char* p = idText.data();
  if (!ReadDecimal(p, idText.data() + idText.size(), std::numeric_limits<std::uint32_t>::max(), id) ||
      p != idText.data() + idText.size())
    return identity;
  identity.serverId = static_cast<std::uint32_t>(id);
  if (semicolon != std::string::npos) {
    const auto next = text.find(';', semicolon + 1);
    identity.serverName = text.substr(semicolon + 1, next == std::string::npos ? std::string::npos : next - semicolon - 1);
  }
  return identity;
}

const char* PersistentConnectionMessage(std::int32_t code) {
  switch (code) {
    case 0:
      return "RegisterOnce: Client is entitled to open a persistent connection.";
    case 1:
      return "RegisterOnce: Client is not eligible for a persistent connection. It is connected to the root server or "
             "to the local relay, or the connected relay does not have persistent connection enabled.";
    case 2:
      return "RegisterOnce: Client is not eligible for a persistent connection. The subnet information for this "
             "client cannot be retrieved.";
    case 3:
      return "RegisterOnce: Client is not eligible for a persistent connection. It will be served by other clients "
             "in this subnet.";
    case 4:
      return "RegisterOnce: Client is not eligible for a persistent connection. The relay reached the maximum number "
             "of persistent connections available.";
    default:
      return "RegisterOnce: Client is not eligible for a persistent connection.";
  }
}

std::int32_t PersistentConnectionCode(UText value) {
  const char* p = value.begin;
  while (p != value.end && *p == ' ') ++p;
  std::uint64_t code = 0;
  if (!ReadDecimal(p, value.end, std::numeric_limits<std::int32_t>::max(), code)) return 1;
  return static_cast<std::int32_t>(code);
}
