#include "platform/exceptions/debuggable_exception.h"

#include <typeinfo>

const char* DebuggableException::what() const noexcept {
  // Classes local to a function are recorded with a leading '*'; it is not part of the name.
  const char* name = typeid(*this).name();
  return *name == '*' ? name + 1 : name;
}

UText DebuggableException::GetMessage() const { return UText(what()); }
