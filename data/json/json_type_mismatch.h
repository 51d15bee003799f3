// JSONTypeMismatch: a JSON value is not of the kind its reader needs. It carries the name of
// the expected kind ("object", "array", "string", "number", "bool") for its message. The two
// derived classes are how the member readers (json_member_access.h) report where it happened:
// an array element, or a named member.
#pragma once

#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "text/strings/auto_ustring.h"

class JSONTypeMismatch : public DebuggableException {
 public:
  explicit JSONTypeMismatch(UText expectedType);

  UText ExpectedType() const { return expected_.AsUText(); }
  // "Invalid JSON: Invalid required value type, expected type: "<name>"", or the malformed
  // text when no name was given. The failure's own description stays its class name, which
  // is what an evaluation that it ends reports.
  UText GetErrorText() const { return UText(message_); }

 protected:
  // The message also names the member: ... "<name>" for "<member>" key.
  JSONTypeMismatch(UText expectedType, UText memberName);

 private:
  AutoUString<UTF8> expected_;
  std::string message_;
};

// A wrong-kind element of an array, or an array member that is no array; the member reader
// turns it into a JSONValueFieldTypeMismatch.
class JSONArrayElementTypeMismatch : public JSONTypeMismatch {
 public:
  using JSONTypeMismatch::JSONTypeMismatch;
  // The same expected type as `other`.
  explicit JSONArrayElementTypeMismatch(const JSONTypeMismatch& other) : JSONTypeMismatch(other.ExpectedType()) {}
};

// A wrong-kind value found while the member `memberName` was read.
class JSONValueFieldTypeMismatch : public JSONTypeMismatch {
 public:
  JSONValueFieldTypeMismatch(UText expectedType, UText memberName)
      : JSONTypeMismatch(expectedType, memberName), member_(memberName) {}

  UText MemberName() const { return member_.AsUText(); }

 private:
  AutoUString<UTF8> member_;
};
