// The logical-domain stand-in: each call reads its fixture files, so a test changes the
// answers by writing files, and a host without any answers as a machine without logical
// domains does.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/ascii.h"
#include "platform/sys/logical_domain_source.h"
#include "platform/sys/small_file.h"
#include "platform/system_paths.h"
#include "platform/text_range.h"

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::strchr(" \t\r\n", text.front())) text.remove_prefix(1);
  while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.remove_suffix(1);
  return text;
}

// A C integer literal filling the whole text (an optional sign, decimal, 0x or 0 prefix).
bool ParseInteger(std::string_view text, std::int64_t& value) {
  const std::string digits(Trimmed(text));
  if (digits.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(digits.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return false;
  value = parsed;
  return true;
}

bool ParseErrorNumber(std::string_view text, int& errorNumber) {
  static constexpr struct {
    const char* name;
    int number;
  } kNames[] = {{"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EIO", EIO},       {"ENXIO", ENXIO},
                {"ENOMEM", ENOMEM}, {"EACCES", EACCES}, {"EFAULT", EFAULT}, {"EBUSY", EBUSY},
                {"EINVAL", EINVAL}, {"ENOTSUP", ENOTSUP}};
  text = Trimmed(text);
  for (const auto& entry : kNames) {
    if (text == entry.name) {
      errorNumber = entry.number;
      return true;
    }
  }
  std::int64_t number = 0;
  if (!ParseInteger(text, number) || number <= 0 || number > 0xFFFF) return false;
  errorNumber = static_cast<int>(number);
  return true;
}

LogicalDomainAnswer Failure(int errorNumber, std::int64_t value = -1) { return {value, errorNumber}; }

}  // namespace

FileLogicalDomainSource::FileLogicalDomainSource(std::string folder) : folder_(std::move(folder)) {}

std::string FileLogicalDomainSource::PathOf(const char* leaf) const {
  return (folder_.empty() ? SystemPaths::Map("/etc/v12n") : folder_) + "/" + leaf;
}

bool FileLogicalDomainSource::Read(const char* leaf, std::string& contents, LogicalDomainAnswer& answer) const {
  std::string errorText;
  if (ReadSmallFile(PathOf((std::string(leaf) + ".errno").c_str()), errorText)) {
    int errorNumber = 0;
    answer = Failure(ParseErrorNumber(errorText, errorNumber) ? errorNumber : EINVAL);
    return false;
  }
  if (!ReadSmallFile(PathOf(leaf), contents)) {
    answer = Failure(ENOTSUP);
    return false;
  }
  return true;
}

std::int64_t FileLogicalDomainSource::Capabilities() const {
  std::string text;
  std::int64_t bits = 0;
  if (!ReadSmallFile(PathOf("capabilities"), text) || !ParseInteger(text, bits)) return 0;
  return bits;
}

LogicalDomainAnswer FileLogicalDomainSource::DomainRoles() const {
  std::string text;
  LogicalDomainAnswer answer;
  if (!Read("roles", text, answer)) return answer;
  if (!ParseInteger(text, answer.value)) return Failure(EINVAL);
  return answer;
}

LogicalDomainAnswer FileLogicalDomainSource::ChassisSerialNumber(char* buffer, std::size_t size) const {
  std::string serial;
  LogicalDomainAnswer answer;
  if (!Read("serial", serial, answer)) return answer;
  if (!serial.empty() && serial.back() == '\n') serial.pop_back();
  if (size > 0) {
    const std::size_t copied = std::min(serial.size(), size - 1);
    std::memcpy(buffer, serial.data(), copied);
    buffer[copied] = '\0';
  }
  answer.value = static_cast<std::int64_t>(serial.size()) + 1;
  return answer;
}

LogicalDomainAnswer FileLogicalDomainSource::DomainUUID(unsigned char (&bytes)[16]) const {
  std::string text;
  LogicalDomainAnswer answer;
  if (!Read("uuid", text, answer)) return answer;
  const std::string_view digits = Trimmed(text);
  if (digits.size() != 32) return Failure(EINVAL, 1);
  for (const char c : digits) {
    if (!HexDigitSet().Contains(c)) return Failure(EINVAL, 1);
  }
  for (std::size_t i = 0; i < 16; ++i) {
    bytes[i] = static_cast<unsigned char>(HexDigitValue(static_cast<unsigned char>(digits[2 * i])) * 16 +
                                          HexDigitValue(static_cast<unsigned char>(digits[2 * i + 1])));
  }
  return answer;
}

long FileLogicalDomainSource::HostId() const { return ::gethostid(); }

const LogicalDomainSource& SystemLogicalDomainSource() {
  static const FileLogicalDomainSource source;
  return source;
}
