// What relevance learns of the logical domain the agent runs in: whether it is a virtual
// (non-control) domain, the chassis serial number and the domain's UUID, read through the
// logical-domain source. The hardware inspectors and the client inspector both ask here.
#pragma once

#include <string>

#include "inspectors/general/uuid.h"
#include "platform/sys/logical_domain_source.h"
#include "relevance/engine/inspector_defined_error.h"
#include "relevance/types/inspector_string.h"

// A call of the virtualization library failed with the error number `code`; the text is the C
// library's message for it.
class SparcVirtualizationError : public InspectorDefinedError {
 public:
  explicit SparcVirtualizationError(int code);
  UText GetErrorText() const override { return UText(text_); }
  UText GetMessage() const override { return GetErrorText(); }

  int errorNumber;

 private:
  std::string text_;
};

namespace LogicalDomain {
// False without logical domains or when this is the control domain; NoSuchObject for a
// virtualization of another kind.
bool IsVirtual(const LogicalDomainSource& source = SystemLogicalDomainSource());
}  // namespace LogicalDomain

// The library's serial number, or the host id in hexadecimal where it has none.
inspector_string ChassisSerialNumber(const LogicalDomainSource& source = SystemLogicalDomainSource());
// NoSuchObject where the library has none.
uuid LogicalDomainUUID(const LogicalDomainSource& source = SystemLogicalDomainSource());
