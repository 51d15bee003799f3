// The message of JSONTypeMismatch, built once when the failure is made.
#include "data/json/json_type_mismatch.h"

JSONTypeMismatch::JSONTypeMismatch(UText expectedType) : expected_(expectedType) {
  message_ = "Invalid JSON: ";
  if (expected_.IsEmpty()) {
    message_ += "Malformed JSON - JSONTypeMismatch";
  } else {
    message_ += "Invalid required value type, expected type: \"";
    message_.append(expectedType.begin, expectedType.Length());
    message_ += '"';
  }
}
