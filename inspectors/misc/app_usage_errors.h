// The failures of the application-usage inspectors while the host's summary refuses them:
// each is reported with its own fixed text ("<name>" stands in the third as it is).
#pragma once

#include "relevance/engine/inspector_defined_error.h"

struct auInspectorDefinedError : InspectorDefinedError {
  UText GetErrorText() const override { return UText("application usage inspector is disabled"); }
  UText GetMessage() const override { return GetErrorText(); }
};

struct ausInspectorDefinedError : InspectorDefinedError {
  UText GetErrorText() const override { return UText("application usage summary inspector is disabled"); }
  UText GetMessage() const override { return GetErrorText(); }
};

struct ausNameInspectorDefinedError : InspectorDefinedError {
  UText GetErrorText() const override { return UText("application usage summary <name> not configured for tracking"); }
  UText GetMessage() const override { return GetErrorText(); }
};
