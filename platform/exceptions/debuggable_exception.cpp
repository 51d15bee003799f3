#include "platform/exceptions/debuggable_exception.h"

#include <typeinfo>

#include "platform/exceptions/class_name.h"

const char* DebuggableException::what() const noexcept { return ClassNameOf(typeid(*this)); }

UText DebuggableException::GetMessage() const { return UText(what()); }
