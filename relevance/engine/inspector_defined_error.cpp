// The text of an internal inspector failure, made once when the failure is raised.
#include "relevance/engine/inspector_defined_error.h"

#include <cstring>

InspectorInternalError::InspectorInternalError(const char* file, std::int32_t line) {
  text_ = "Inspector internal error (file: ";
  text_ += file ? file : "";
  text_ += " line: ";
  text_ += std::to_string(line);
  text_ += ")";
}

UText InspectorInternalError::GetErrorText() const {
  const std::size_t length = std::strlen(text_.c_str());
  return UText(text_.data(), text_.data() + length);
}
