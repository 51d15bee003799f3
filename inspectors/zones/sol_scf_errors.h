// The failures of the service configuration library's calls: one class per call that can
// fail, each naming the call and, for most, carrying the library's own error code and text.
// The family has a root of its own; a call that ran out of memory is std::bad_alloc instead.
#pragma once

#include <cstdint>
#include <string>

#include "inspectors/zones/scf_api.h"
#include "platform/text_range.h"

namespace SolSCF {

class Error {
 public:
  virtual ~Error() = default;
  // The message up to its first zero byte.
  virtual UText GetText() const;

 protected:
  explicit Error(std::string message) : message_(std::move(message)) {}

 private:
  std::string message_;
};

class PlatformError : public Error {
 public:
  // The library's error code, or ScfCode::kNone for a call whose class does not ask for it.
  ScfErrorCode Code() const { return code_; }
  // The failed call's position in the binding's symbol table.
  std::int32_t Position() const { return position_; }
  // std::bad_alloc when the library ran out of memory.
  void CheckNoMemory() const;

 protected:
  // "Error in SCF library call <name>()", with ": " and the library's text for its error
  // when `fetchesCode`; reads the library's error of this thread, so it is made right after
  // the failed call.
  PlatformError(std::int32_t position, bool fetchesCode);

 private:
  struct Parts {
    std::string message;
    ScfErrorCode code;
  };
  static Parts Describe(std::int32_t position, bool fetchesCode);
  PlatformError(Parts parts, std::int32_t position);

  ScfErrorCode code_;
  std::int32_t position_;
};

// X(Class, position, fetches the library's error)
#define TVK_SOL_SCF_CALL_ERRORS(X)                      \
  X(HandleCreateError, SCF_API::kHandleCreate, false)   \
  X(ScopeCreateError, SCF_API::kScopeCreate, false)     \
  X(IterCreateError, SCF_API::kIterCreate, false)       \
  X(ServiceCreateError, SCF_API::kServiceCreate, false) \
  X(InstanceCreateError, SCF_API::kInstanceCreate, false) \
  X(PropertyGroupCreateError, SCF_API::kPGCreate, false) \
  X(SnapshotCreateError, SCF_API::kSnapshotCreate, false) \
  X(SnaplevelCreateError, SCF_API::kSnaplevelCreate, false) \
  X(PropertyCreateError, SCF_API::kPropertyCreate, false) \
  X(ValueCreateError, SCF_API::kValueCreate, false)     \
  X(ValueTypeError, SCF_API::kValueType, false)         \
  X(HandleBindError, SCF_API::kHandleBind, true)        \
  X(HandleGetScopeError, SCF_API::kHandleGetScope, true) \
  X(IterScopeServicesError, SCF_API::kIterScopeServices, true) \
  X(IterServicePGsError, SCF_API::kIterServicePGs, true) \
  X(IterServiceInstancesError, SCF_API::kIterServiceInstances, true) \
  X(IterInstancePGsError, SCF_API::kIterInstancePGs, true) \
  X(IterInstanceSnapshotsError, SCF_API::kIterInstanceSnapshots, true) \
  X(IterSnaplevelPGsError, SCF_API::kIterSnaplevelPGs, true) \
  X(IterPGPropertiesError, SCF_API::kIterPGProperties, true) \
  X(IterPropertyValuesError, SCF_API::kIterPropertyValues, true) \
  X(IterNextServiceError, SCF_API::kIterNextService, true) \
  X(IterNextPGError, SCF_API::kIterNextPG, true)        \
  X(IterNextInstanceError, SCF_API::kIterNextInstance, true) \
  X(IterNextSnapshotError, SCF_API::kIterNextSnapshot, true) \
  X(IterNextPropertyError, SCF_API::kIterNextProperty, true) \
  X(IterNextValueError, SCF_API::kIterNextValue, true)  \
  X(LimitError, SCF_API::kLimit, true)                  \
  X(ServiceGetNameError, SCF_API::kServiceGetName, true) \
  X(PGGetNameError, SCF_API::kPGGetName, true)          \
  X(InstanceGetNameError, SCF_API::kInstanceGetName, true) \
  X(SnapshotGetNameError, SCF_API::kSnapshotGetName, true) \
  X(PropertyGetNameError, SCF_API::kPropertyGetName, true) \
  X(PGGetFlagsError, SCF_API::kPGGetFlags, true)        \
  X(PGGetTypeError, SCF_API::kPGGetType, true)          \
  X(PropertyTypeError, SCF_API::kPropertyType, true)    \
  X(TypeBaseTypeError, SCF_API::kTypeBaseType, true)    \
  X(ScopeGetServiceError, SCF_API::kScopeGetService, true) \
  X(ServiceGetPGError, SCF_API::kServiceGetPG, true)    \
  X(ServiceGetInstanceError, SCF_API::kServiceGetInstance, true) \
  X(PGGetPropertyError, SCF_API::kPGGetProperty, true)  \
  X(InstanceGetPGError, SCF_API::kInstanceGetPG, true)  \
  X(InstanceGetSnapshotError, SCF_API::kInstanceGetSnapshot, true) \
  X(SnaplevelGetPGError, SCF_API::kSnaplevelGetPG, true) \
  X(SnapshotGetBaseSnaplevelError, SCF_API::kSnapshotGetBaseSnaplevel, true) \
  X(SnaplevelGetNextSnaplevelError, SCF_API::kSnaplevelGetNextSnaplevel, true) \
  X(PropertyGetValueError, SCF_API::kPropertyGetValue, true) \
  X(PGGetParentServiceError, SCF_API::kPGGetParentService, true) \
  X(PGGetParentInstanceError, SCF_API::kPGGetParentInstance, true) \
  X(PGGetParentSnaplevelError, SCF_API::kPGGetParentSnaplevel, true) \
  X(InstanceGetParentError, SCF_API::kInstanceGetParent, true) \
  X(SnapshotGetParentError, SCF_API::kSnapshotGetParent, true) \
  X(ValueGetBooleanError, SCF_API::kValueGetBoolean, true) \
  X(ValueGetCountError, SCF_API::kValueGetCount, true)  \
  X(ValueGetIntegerError, SCF_API::kValueGetInteger, true) \
  X(ValueGetTimeError, SCF_API::kValueGetTime, true)    \
  X(ValueGetAStringError, SCF_API::kValueGetAString, true) \
  X(ValueGetUStringError, SCF_API::kValueGetUString, true) \
  X(ScopeToFMRIError, SCF_API::kScopeToFMRI, true)      \
  X(ServiceToFMRIError, SCF_API::kServiceToFMRI, true)  \
  X(InstanceToFMRIError, SCF_API::kInstanceToFMRI, true) \
  X(PGToFMRIError, SCF_API::kPGToFMRI, true)            \
  X(PropertyToFMRIError, SCF_API::kPropertyToFMRI, true)

#define TVK_SOL_SCF_CALL_ERROR_CLASS(Class, position, fetchesCode)     \
  class Class : public PlatformError {                                \
   public:                                                            \
    static constexpr std::int32_t kPosition = position;               \
    Class() : PlatformError(position, fetchesCode) {}                 \
  };
TVK_SOL_SCF_CALL_ERRORS(TVK_SOL_SCF_CALL_ERROR_CLASS)
#undef TVK_SOL_SCF_CALL_ERROR_CLASS

// Raises the failure of the call that `CallError` names, std::bad_alloc for out of memory.
template <typename CallError>
[[noreturn]] void Throw() {
  CallError error;
  error.CheckNoMemory();
  throw error;
}

}  // namespace SolSCF
