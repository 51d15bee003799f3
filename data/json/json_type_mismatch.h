// JSONTypeMismatch: a JSON value is not of the kind its reader needs. It carries the name of
// the expected kind ("object", "array", "string", "number", "bool") for its message.
#pragma once

#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "text/strings/auto_ustring.h"

class JSONTypeMismatch : public DebuggableException {
 public:
  explicit JSONTypeMismatch(UText expectedType);

  UText ExpectedType() const { return expected_.AsUText(); }
  // "Invalid JSON: Invalid required value type, expected type: "<name>"", or the malformed
  // text when no name was given.
  UText GetMessage() const override { return UText(message_); }

 private:
  AutoUString<UTF8> expected_;
  std::string message_;
};

// Element and field variants for the package catalog readers.
class JSONArrayElementTypeMismatch : public JSONTypeMismatch {
 public:
  using JSONTypeMismatch::JSONTypeMismatch;
};
class JSONValueFieldTypeMismatch : public JSONTypeMismatch {
 public:
  using JSONTypeMismatch::JSONTypeMismatch;
};
