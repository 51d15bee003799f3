// Opening falls back to standard output silently: the answers must go somewhere, and the
// tool's own messages already went to standard error.
#include "tools/evalq/cout_line_receiver.h"

#include "platform/files/action_paths.h"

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
  if (std::FILE* file = ActionPaths::OpenOutputStream(location_, true)) output_ = file;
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
  try {
    if (location_.NativePath().empty()) return;
  } catch (...) {
    return;
  }
  // The file the person named: a regular file at the name itself, never a link's target.
  if (std::FILE* file = ActionPaths::OpenOutputStream(location_)) output_ = file;
}
