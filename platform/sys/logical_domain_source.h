// LogicalDomainSource: what the virtualization library of a partitioned server tells about
// the logical domain the agent runs in (capability and role bits, the chassis serial number,
// the domain's UUID), and the host id that stands in for a serial number it cannot give. The
// calls answer as the library does, -1 or non-zero with the error number it leaves in errno.
// FileLogicalDomainSource answers from fixture files, the stand-in where no such library is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace LogicalDomainCapability {
inline constexpr std::int64_t Supported = 0x1;
inline constexpr std::int64_t Enabled = 0x2;
inline constexpr std::int64_t LogicalDomains = 0x4;
}  // namespace LogicalDomainCapability

namespace LogicalDomainRole {
inline constexpr std::int64_t Control = 0x1;
}  // namespace LogicalDomainRole

// A call's return value and, when it failed, the error number read right after it.
struct LogicalDomainAnswer {
  std::int64_t value = 0;
  int errorNumber = 0;
};

class LogicalDomainSource {
 public:
  virtual ~LogicalDomainSource() = default;
  // The capability bits; this call does not fail.
  virtual std::int64_t Capabilities() const = 0;
  // The role bits, or -1.
  virtual LogicalDomainAnswer DomainRoles() const = 0;
  // Writes as much of the serial number as fits, and a NUL, into [buffer, buffer + size); the
  // value is the count the whole of it needs with its NUL, which may exceed `size`; or -1.
  virtual LogicalDomainAnswer ChassisSerialNumber(char* buffer, std::size_t size) const = 0;
  // Fills the 16 bytes of the domain's UUID; 0, or non-zero on failure.
  virtual LogicalDomainAnswer DomainUUID(unsigned char (&bytes)[16]) const = 0;
  // What gethostid answers.
  virtual long HostId() const = 0;
};

// Answers from files in one folder:
//   "capabilities"  the capability bits as a C integer (decimal, 0x hexadecimal); else 0;
//   "roles"         the role bits, likewise;
//   "serial"        the serial number's bytes, one final newline dropped;
//   "uuid"          the UUID's 16 bytes as 32 hexadecimal digits;
//   "<call>.errno"  beside "roles", "serial" or "uuid": that call fails with the error number
//                   written in it, as a number or a name ("ENOENT", "ENOTSUP", "EIO", ...).
// A call without its file fails with ENOTSUP, as the library does on a machine without
// logical domains; a file that does not read as said fails with EINVAL. The host id is the
// C library's. Every call reads its files afresh.
class FileLogicalDomainSource : public LogicalDomainSource {
 public:
  // Empty: the system's folder "/etc/v12n" under the root in use, mapped at every call.
  explicit FileLogicalDomainSource(std::string folder = {});

  std::int64_t Capabilities() const override;
  LogicalDomainAnswer DomainRoles() const override;
  LogicalDomainAnswer ChassisSerialNumber(char* buffer, std::size_t size) const override;
  LogicalDomainAnswer DomainUUID(unsigned char (&bytes)[16]) const override;
  long HostId() const override;

 private:
  std::string PathOf(const char* leaf) const;
  // False, with `answer` set to the failure, when the call's errno file or its own file says so.
  bool Read(const char* leaf, std::string& contents, LogicalDomainAnswer& answer) const;

  std::string folder_;
};

// The source of the running system.
const LogicalDomainSource& SystemLogicalDomainSource();
