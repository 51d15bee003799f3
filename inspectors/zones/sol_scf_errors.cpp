#include "inspectors/zones/sol_scf_errors.h"

#include <cstring>
#include <new>

namespace SolSCF {

UText Error::GetText() const { return UText(message_.data(), ::strnlen(message_.data(), message_.size())); }

PlatformError::PlatformError(std::int32_t position, bool fetchesCode)
    : PlatformError(Describe(position, fetchesCode), position) {}

PlatformError::PlatformError(Parts parts, std::int32_t position)
    : Error(std::move(parts.message)), code_(parts.code), position_(position) {}

PlatformError::Parts PlatformError::Describe(std::int32_t position, bool fetchesCode) {
  const SCF_API& api = SCF_API::Instance();
  Parts parts{"Error in SCF library call ", ScfCode::kNone};
  parts.message += SCF_API::SymbolName(position);
  parts.message += "()";
  if (fetchesCode) {
    parts.code = api.SymbolAs<SCF_API::ErrorFunction>(SCF_API::kError)();
    const char* text = api.SymbolAs<SCF_API::StrErrorFunction>(SCF_API::kStrError)(parts.code);
    parts.message += ": ";
    if (text) parts.message += text;
  }
  return parts;
}

void PlatformError::CheckNoMemory() const {
  if (code_ == ScfCode::kNoMemory) throw std::bad_alloc();
}

}  // namespace SolSCF
