#include "query/child_worker_errors.h"

#include <cstring>

namespace ChildWorker {
namespace {

std::string Excerpt(UText data) {
  return std::string(data.begin, data.Length() < kExcerptLimit ? data.Length() : kExcerptLimit);
}

std::string ErrnoText(int error, const UText* excerpt) {
  std::string text = "errno " + std::to_string(error) + " (" + std::strerror(error) + ")";
  if (excerpt != nullptr) text += " data [" + Excerpt(*excerpt) + "]";
  return text;
}

}  // namespace

ErrorWithDebugInfo::ErrorWithDebugInfo(Side side, std::string_view typeName, std::string_view file,
                                       std::int32_t line, std::string debugInfo)
    : side_(side), typeName_(typeName), file_(file), line_(line), debugInfo_(std::move(debugInfo)) {}

std::string ErrorWithDebugInfo::Describe() const {
  return std::string("from: ") + (side_ == Side::Child ? "CHILD" : "PARENT") + " type: " +
         typeName_ + " file: " + file_ + " line: " + std::to_string(line_) +
         " debugInfo: " + debugInfo_;
}

FailureWithErrno::FailureWithErrno(Side side, std::string_view typeName, std::string_view file,
                                   std::int32_t line, int error, const UText* excerpt)
    : ErrorWithDebugInfo(side, typeName, file, line, ErrnoText(error, excerpt)), errno_(error) {}

ShortWrite::ShortWrite(Side side, std::string_view file, std::int32_t line, std::size_t attempted,
                       std::size_t actual, UText data)
    : ErrorWithDebugInfo(side, "ShortWrite", file, line,
                         "bytes attempted " + std::to_string(attempted) + " bytes actual " +
                             std::to_string(actual) + " data [" + Excerpt(data) + "]") {}

ChildDisconnected::ChildDisconnected(Side side, std::string_view file, std::int32_t line, pid_t pid)
    : ErrorWithDebugInfo(side, "ChildDisconnected", file, line, "pid " + std::to_string(pid)) {}

MsgDataTooLong::MsgDataTooLong(Side side, std::string_view file, std::int32_t line,
                               std::uint64_t length)
    : ErrorWithDebugInfo(side, "MsgDataTooLong", file, line, "length " + std::to_string(length)) {}

}  // namespace ChildWorker
