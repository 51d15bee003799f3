// SMF_API: the run-time binding to the service management calls of the service configuration
// library (the library SCF_API opens), through which the command-line actions stop the agent's
// service. A binding of its own, so that a library without them fails only these calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inspectors/zones/scf_library.h"
#include "inspectors/zones/unix_dynamic_lib.h"

class SMF_API : public UNIXDynamicLib {
 public:
  // The library or one of the two functions cannot be had.
  struct Unavailable : UNIXDynamicLib::Error {};

  enum Symbol : std::int32_t {
#define TVK_SMF_POSITION(position, Name, symbol, result, parameters) k##Name = position,
    TVK_SMF_FUNCTIONS(TVK_SMF_POSITION)
#undef TVK_SMF_POSITION
  };
#define TVK_SMF_FUNCTION_TYPE(position, Name, symbol, result, parameters) using Name##Function = result(*) parameters;
  TVK_SMF_FUNCTIONS(TVK_SMF_FUNCTION_TYPE)
#undef TVK_SMF_FUNCTION_TYPE

  // The process-wide binding, loaded; Unavailable otherwise.
  static SMF_API& Instance();

  // The instance's state ("online", "disabled" ...); none when the library, the instance or
  // its state cannot be had.
  static std::optional<std::string> InstanceState(const char* fmri);
  // Asks for the instance to be disabled (flags 0); false when the library refuses or is missing.
  static bool DisableInstance(const char* fmri);

  // Tests only: closes the process-wide binding, so that its next use opens the library that
  // SCF_API::LibraryPath names then.
  static void CloseForTesting();

 protected:
  int OpenFlags() const override;
  void AddLibraryPaths(std::vector<std::string>& paths) const override;
  void AddSymbols() override;
};
