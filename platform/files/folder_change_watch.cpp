#include "platform/files/folder_change_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

bool FolderChangeWatch::Open(const FileLocation& folder) {
  Close();
  const int descriptor = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (descriptor < 0) return false;
  const std::string path = folder.NativePath();
  if (::inotify_add_watch(descriptor, path.c_str(),
                          IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_ONLYDIR) < 0) {
    ::close(descriptor);
    return false;
  }
  descriptor_ = descriptor;
  return true;
}

void FolderChangeWatch::Close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

bool FolderChangeWatch::Drain() {
  if (descriptor_ < 0) return false;
  alignas(inotify_event) char buffer[4096];
  bool ended = false;
  for (;;) {
    const ssize_t n = ::read(descriptor_, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) ended = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (ended) Close();
  return !ended;
}
