// Bounded copies for the errors that carry text, and their registration with the exception
// transport, once per process.
#include "relevance/engine/evaluation_errors.h"

#include <algorithm>
#include <cstring>

#include "platform/exceptions/exception_pl.h"
#include "relevance/engine/type_info.h"

// Gives each error its own copy of its text, so that none depends on the caller's buffer once
// thrown. Fixed arrays cut the text at their capacity, while ConversionHasWrongType keeps whole
// strings.
OperationNotDefined::OperationNotDefined(UText name) : length_(std::min(name.Length(), Capacity)) {
  if (length_) std::memcpy(text_.data(), name.begin, length_);
}

UserDefinedInspectionError::UserDefinedInspectionError(UText message)
    : length_(static_cast<std::uint32_t>(std::min(message.Length(), Capacity))) {
  // bytes_ starts zeroed and is two bytes longer than Capacity, so a 1500-byte message cut to 1024
  // still ends in zeros.
  if (length_) std::memcpy(bytes_.data(), message.begin, length_);
}

ConversionHasWrongType::ConversionHasWrongType(const TypeInfo* required, UText castName)
    : required_(required), requiredName_(required ? required->name : ""), castName_(castName.ToStdString()) {}

namespace {

// The constant exists for its initialiser, which runs during static initialisation.
const bool transported =
    RegisterBeforeFirstCapture(&RegisterExceptionTypes<OperationNotDefined, BooleanExpressionRequired,
                                                       SingularExpressionRequired, IncompatibleTypes,
                                                       ItUsedWithoutWhose, ConversionHasWrongType>);

}  // namespace
