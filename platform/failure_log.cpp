#include "platform/failure_log.h"

#include <atomic>
#include <cstdio>

namespace FailureLog {
namespace {

void WriteToStandardError(UText line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.Length()), line.begin); }

std::atomic<Writer> writer{&WriteToStandardError};

}  // namespace

void Install(Writer w) { writer.store(w ? w : &WriteToStandardError); }
void Write(UText line) { writer.load()(line); }

}  // namespace FailureLog
