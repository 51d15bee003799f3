// The failures of the child-worker protocol that the agent and its query child share. They form
// a family of their own, apart from the standard exceptions, so that a request handler's own
// failures and the protocol's can never be confused.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_range.h"

namespace ChildWorker {

// Which end of the pipes raised a failure.
enum class Side : bool { Parent = false, Child = true };

class Error {
 public:
  virtual ~Error() = default;
};

class Timeout : public Error {};
class PipeClosed : public Error {};

class ErrorWithDebugInfo : public Error {
 public:
  ErrorWithDebugInfo(Side side, std::string_view typeName, std::string_view file, std::int32_t line,
                     std::string debugInfo);

  Side RaisedBy() const { return side_; }
  const std::string& TypeName() const { return typeName_; }
  const std::string& File() const { return file_; }
  std::int32_t Line() const { return line_; }
  const std::string& DebugInfo() const { return debugInfo_; }

  // "from: CHILD type: ProtocolError file: ... line: ... debugInfo: ..."
  std::string Describe() const;

 private:
  Side side_;
  std::string typeName_;
  std::string file_;
  std::int32_t line_;
  std::string debugInfo_;
};

// Keeps errno as it was when the failure was made; its debug text names it, then the excerpt
// of the data involved (at most 128 bytes), when one is given.
class FailureWithErrno : public ErrorWithDebugInfo {
 public:
  FailureWithErrno(Side side, std::string_view typeName, std::string_view file, std::int32_t line,
                   int error, const UText* excerpt);
  int Errno() const { return errno_; }

 private:
  int errno_;
};

// The longest excerpt of written data that a failure keeps.
inline constexpr std::size_t kExcerptLimit = 128;

#define TVK_CHILD_WORKER_EMPTY_FAILURE(Name)                                         \
  class Name : public ErrorWithDebugInfo {                                           \
   public:                                                                           \
    Name(Side side, std::string_view file, std::int32_t line)                        \
        : ErrorWithDebugInfo(side, #Name, file, line, std::string()) {}              \
  };
#define TVK_CHILD_WORKER_TEXT_FAILURE(Name)                                          \
  class Name : public ErrorWithDebugInfo {                                           \
   public:                                                                           \
    Name(Side side, std::string_view file, std::int32_t line, UText text)            \
        : ErrorWithDebugInfo(side, #Name, file, line, text.ToStdString()) {}         \
  };
#define TVK_CHILD_WORKER_ERRNO_FAILURE(Name)                                         \
  class Name : public FailureWithErrno {                                             \
   public:                                                                           \
    Name(Side side, std::string_view file, std::int32_t line, int error)             \
        : FailureWithErrno(side, #Name, file, line, error, nullptr) {}               \
    Name(Side side, std::string_view file, std::int32_t line, int error, UText data) \
        : FailureWithErrno(side, #Name, file, line, error, &data) {}                 \
  };

TVK_CHILD_WORKER_EMPTY_FAILURE(AssertionFailure)
TVK_CHILD_WORKER_EMPTY_FAILURE(NoMoreData)
TVK_CHILD_WORKER_EMPTY_FAILURE(Invalid)
TVK_CHILD_WORKER_EMPTY_FAILURE(EmptyNonterminalResponseChunk)
TVK_CHILD_WORKER_TEXT_FAILURE(ChildUnresponsive)
TVK_CHILD_WORKER_TEXT_FAILURE(ProtocolError)
TVK_CHILD_WORKER_TEXT_FAILURE(RequestHandlerThrew)
TVK_CHILD_WORKER_TEXT_FAILURE(BadChildSettingName)
TVK_CHILD_WORKER_TEXT_FAILURE(BadChildSettingValue)
TVK_CHILD_WORKER_ERRNO_FAILURE(SelectSyscallFailed)
TVK_CHILD_WORKER_ERRNO_FAILURE(ReadSyscallFailed)
TVK_CHILD_WORKER_ERRNO_FAILURE(WriteSyscallFailed)
TVK_CHILD_WORKER_ERRNO_FAILURE(PipeSyscallFailed)
TVK_CHILD_WORKER_ERRNO_FAILURE(ForkSyscallFailed)

#undef TVK_CHILD_WORKER_EMPTY_FAILURE
#undef TVK_CHILD_WORKER_TEXT_FAILURE
#undef TVK_CHILD_WORKER_ERRNO_FAILURE

class ShortWrite : public ErrorWithDebugInfo {
 public:
  ShortWrite(Side side, std::string_view file, std::int32_t line, std::size_t attempted,
             std::size_t actual, UText data);
};

class ChildDisconnected : public ErrorWithDebugInfo {
 public:
  ChildDisconnected(Side side, std::string_view file, std::int32_t line, pid_t pid);
};

class MsgDataTooLong : public ErrorWithDebugInfo {
 public:
  MsgDataTooLong(Side side, std::string_view file, std::int32_t line, std::uint64_t length);
};

}  // namespace ChildWorker
