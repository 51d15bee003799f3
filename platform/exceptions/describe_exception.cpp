#include "platform/exceptions/describe_exception.h"

#include <exception>

#include "platform/exceptions/debuggable_exception.h"

std::string DescribeCurrentException() {
  try {
    throw;
  } catch (const DebuggableException& failure) {
    return failure.GetMessage().ToStdString();
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "No diagnostic message available";
  }
}
