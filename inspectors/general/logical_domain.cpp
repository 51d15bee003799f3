// The logical-domain facts asked afresh at every call: the library's answers change when the
// domain is reconfigured, and nothing here keeps them.
#include "inspectors/general/logical_domain.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>

#include "data/numerals/numerals.h"
#include "platform/exceptions/error_number_text.h"
#include "relevance/engine/no_such_object.h"
#include "text/strings/local_conversions.h"

namespace {

// The error numbers with which the library says it has no answer on this machine.
bool NotAvailable(int errorNumber) { return errorNumber == ENOENT || errorNumber == ENOTSUP; }

constexpr std::size_t kSerialBufferSize = 1024;

}  // namespace

SparcVirtualizationError::SparcVirtualizationError(int code) : errorNumber(code), text_(ErrorNumberText(code)) {}

bool LogicalDomain::IsVirtual(const LogicalDomainSource& source) {
  using namespace LogicalDomainCapability;
  const std::int64_t capabilities = source.Capabilities();
  if (!(capabilities & Supported) || !(capabilities & Enabled)) return false;
  if (!(capabilities & LogicalDomains)) throw NoSuchObject();
  const LogicalDomainAnswer roles = source.DomainRoles();
  if (roles.value == -1) throw SparcVirtualizationError(roles.errorNumber);
  return !(roles.value & LogicalDomainRole::Control);
}

inspector_string ChassisSerialNumber(const LogicalDomainSource& source) {
  char buffer[kSerialBufferSize];
  const LogicalDomainAnswer answer = source.ChassisSerialNumber(buffer, sizeof buffer);
  if (answer.value == -1) {
    if (!NotAvailable(answer.errorNumber)) throw SparcVirtualizationError(answer.errorNumber);
    const auto hostId = static_cast<std::uint32_t>(source.HostId());
    return inspector_string(FormatHex64(hostId, 1).Text());
  }
  // The count includes the NUL and may be that of a serial number longer than the buffer,
  // which then holds as much of it as fits before its NUL.
  const std::size_t count =
      answer.value <= 0 ? 0 : std::min(static_cast<std::size_t>(answer.value) - 1, kSerialBufferSize - 1);
  return inspector_string(ConvertLocal8BitToUTF8(UText(buffer, count)).AsUText());
}

uuid LogicalDomainUUID(const LogicalDomainSource& source) {
  unsigned char bytes[16];
  const LogicalDomainAnswer answer = source.DomainUUID(bytes);
  if (answer.value != 0) {
    if (NotAvailable(answer.errorNumber)) throw NoSuchObject();
    throw SparcVirtualizationError(answer.errorNumber);
  }
  char text[37];
  uuid_unparse(bytes, text);
  return UUID::FromInspectorString(UText(text, 36));
}
