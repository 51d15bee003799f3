// The messages of the JSONTypeMismatch family, built once when the failure is made.
#include "data/json/json_type_mismatch.h"

namespace {

std::string MismatchText(UText expectedType, const UText* memberName) {
  std::string text = "Invalid JSON: ";
  if (expectedType.IsEmpty()) return text + "Malformed JSON - JSONTypeMismatch";
  text += "Invalid required value type, expected type: \"";
  text += expectedType.View();
  text += '"';
  if (memberName) {
    text += " for \"";
    text += memberName->View();
    text += "\" key.";
  }
  return text;
}

}  // namespace

JSONTypeMismatch::JSONTypeMismatch(UText expectedType)
    : expected_(expectedType), message_(MismatchText(expectedType, nullptr)) {}

JSONTypeMismatch::JSONTypeMismatch(UText expectedType, UText memberName)
    : expected_(expectedType), message_(MismatchText(expectedType, &memberName)) {}
