// SCF_API: the run-time binding to the service configuration library, through which the
// service inspectors read the service repository. A missing library or function fails only
// those inspectors, with the fixed messages below, and is looked for again at every use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspectors/zones/scf_library.h"
#include "inspectors/zones/unix_dynamic_lib.h"
#include "relevance/engine/inspector_defined_error.h"

struct SCF_APIAccessFailure : InspectorDefinedError {
  UText GetMessage() const override { return GetErrorText(); }
};
struct SCF_APIOpenError : SCF_APIAccessFailure {
  UText GetErrorText() const override { return "Can not open Solaris SCF library"; }
};
struct SCF_APISymError : SCF_APIAccessFailure {
  UText GetErrorText() const override { return "Symbol(s) missing from Solaris SCF library"; }
};

class SCF_API : public UNIXDynamicLib {
 public:
  // Positions in the symbol table: kHandleCreate = 0 ... kStrError = 92.
  enum Symbol : std::int32_t {
#define TVK_SCF_POSITION(position, Name, symbol, result, parameters) k##Name = position,
    TVK_SCF_FUNCTIONS(TVK_SCF_POSITION)
#undef TVK_SCF_POSITION
  };
  // The library's C signature of each function: HandleCreateFunction and so on.
#define TVK_SCF_FUNCTION_TYPE(position, Name, symbol, result, parameters) using Name##Function = result(*) parameters;
  TVK_SCF_FUNCTIONS(TVK_SCF_FUNCTION_TYPE)
#undef TVK_SCF_FUNCTION_TYPE

  // The function at a position with its C signature: api.Function<SCF_API::kHandleBind>().
  template <std::int32_t position>
  struct FunctionAt;
  template <std::int32_t position>
  typename FunctionAt<position>::Type Function() const {
    return SymbolAs<typename FunctionAt<position>::Type>(position);
  }

  // The library's name of the function at `position` ("scf_handle_create" ...).
  static const char* SymbolName(std::int32_t position);

  // The process-wide binding, loaded; SCF_APIOpenError or SCF_APISymError otherwise.
  static SCF_API& Instance();

  // The one candidate the binding opens: the test path when one is set.
  static std::string LibraryPath();

  // Tests only: the one candidate to open instead of the built-in one (none: back to it);
  // closes the process-wide binding so that its next use opens again. No object of the
  // library may be alive then.
  static void SetLibraryPathForTesting(std::optional<std::string> path);

 protected:
  int OpenFlags() const override;
  void AddLibraryPaths(std::vector<std::string>& paths) const override;
  void AddSymbols() override;
};

#define TVK_SCF_FUNCTION_AT(position, Name, symbol, result, parameters) \
  template <>                                                          \
  struct SCF_API::FunctionAt<position> {                               \
    using Type = Name##Function;                                       \
  };
TVK_SCF_FUNCTIONS(TVK_SCF_FUNCTION_AT)
#undef TVK_SCF_FUNCTION_AT
