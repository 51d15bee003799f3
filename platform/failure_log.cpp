#include "platform/failure_log.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

namespace FailureLog {
namespace {

void WriteToStandardError(UText line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.Length()), line.begin); }

std::atomic<Writer> writer{&WriteToStandardError};

}  // namespace

void Install(Writer w) { writer.store(w ? w : &WriteToStandardError); }
bool Installed() { return writer.load() != &WriteToStandardError; }
void Write(UText line) { writer.load()(line); }

void WriteCurrentException(UText prefix) {
  std::string line = prefix.ToStdString();
  try {
    throw;
  } catch (const std::exception& e) {
    line += e.what();
  } catch (...) {
    line += "a non-standard exception";
  }
  Write(UText(line));
}

}  // namespace FailureLog
