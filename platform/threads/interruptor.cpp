#include "platform/threads/interruptor.h"

#include "platform/exceptions/exception_pl.h"

namespace {

[[maybe_unused]] const bool registered = RegisterBeforeFirstCapture(&RegisterExceptionType<StopRequest>);

}  // namespace
