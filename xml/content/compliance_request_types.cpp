// The compliance type words and their codes.
#include "xml/content/compliance_request_types.h"

std::optional<UText> ComplianceRequestTypeName(std::int32_t code) {
  switch (code) {
    case 0: return kComplianceOpenName;
    case 1: return kComplianceCloseName;
    case 2: return kComplianceProgressName;
    default: return std::nullopt;
  }
}

void ReadComplianceRequestType(UText text, std::int32_t& code) {
  const UText names[] = {kComplianceOpenName, kComplianceCloseName, kComplianceProgressName};
  for (std::int32_t i = 0; i < 3; ++i) {
    if (UTextEquals(text, names[i])) {
      code = i;
      return;
    }
  }
}
