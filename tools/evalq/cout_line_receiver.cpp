// Opening falls back to standard output silently: the answers must go somewhere, and the
// tool's own messages already went to standard error.
#include "tools/evalq/cout_line_receiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CoutLineReceiver::CoutLineReceiver(const FileLocation& location) : location_(location) { Open(); }

CoutLineReceiver::CoutLineReceiver(UText path) : CoutLineReceiver(FileLocation(path)) {}

CoutLineReceiver::CoutLineReceiver(const FileLocation& location, RegularFileOnly) : location_(location) {
  OpenRegularFile();
}

CoutLineReceiver::~CoutLineReceiver() {
  if (output_ != stdout) std::fclose(output_);
}

void CoutLineReceiver::Open() {
  std::string path;
  try {
    path = location_.NativePath();
  } catch (...) {
    return;
  }
  if (path.empty()) return;
  if (std::FILE* file = std::fopen(path.c_str(), "w")) output_ = file;
}

void CoutLineReceiver::ReceiveText(UText piece) {
  std::string text = piece.ToStdString();
  if (atLineStart_ && !prefix_.empty() && text.compare(0, prefix_.size(), prefix_) == 0) text.erase(0, prefix_.size());
  if (!text.empty()) std::fputs(text.c_str(), output_);
  atLineStart_ = false;
}

void CoutLineReceiver::EndOfLine(OffsetRange) {
  std::fputc('\n', output_);
  std::fflush(output_);
  atLineStart_ = true;
}

void CoutLineReceiver::OpenRegularFile() {
  std::string path;
  try {
    path = location_.NativePath();
  } catch (...) {
    return;
  }
  if (path.empty()) return;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return;
  }
  if (std::FILE* file = fdopen(fd, "w")) {
    output_ = file;
  } else {
    close(fd);
  }
}
