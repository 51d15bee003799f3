// The failure of an inspector that needs more privileges than the agent has.
#pragma once

#include "relevance/engine/inspector_defined_error.h"

struct InsufficientPrivileges : InspectorDefinedError {
  UText GetErrorText() const override { return "inspector has insufficient privileges"; }
  UText GetMessage() const override { return GetErrorText(); }
};
