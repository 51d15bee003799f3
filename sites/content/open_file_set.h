// A bounded set of open files: files stay open while idle and the least recently released
// idle one is closed when the limit is reached. The content files and the notation files each
// have one (8 files); a failing close is logged as "{prefix}{context} ({error})".
#pragma once

#include <cstdint>
#include <functional>

#include "platform/files/file_paths.h"
#include "sites/content/free_list.h"

class OpenFileSet {
 public:
  struct Member {
    UnixPlatform::FileReadingPath* path = nullptr;
    std::uint32_t uses = 0;
    Member* newer = nullptr;
    Member* older = nullptr;
    bool idle = false;
  };

  OpenFileSet(const char* logPrefix, std::uint32_t limit) : prefix_(logPrefix), limit_(limit) {}

  // One user more; a closed file is opened by `open` after room was made. When every open
  // file is in use the limit is passed rather than failing the caller.
  void Acquire(Member& member, const std::function<void()>& openFile);
  // One user less; at none the file stays open and joins the idle end.
  void Release(Member& member);
  // Closes an open file now; a failing close is logged under `context` and ignored.
  void Close(Member& member, const char* context);

  std::uint32_t OpenCount() const { return open_; }
  std::uint32_t Limit() const { return limit_; }

 private:
  void Unlink(Member& member);
  void CloseLogged(Member& member, const char* context);

  const char* prefix_;
  std::uint32_t limit_;
  std::uint32_t open_ = 0;
  FreeList<Member> idle_;
};
