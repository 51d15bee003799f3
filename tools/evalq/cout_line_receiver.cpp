// Opening falls back to standard output silently: the answers must go somewhere, and the
// tool's own messages already went to standard error.
#include "tools/evalq/cout_line_receiver.h"

CoutLineReceiver::CoutLineReceiver(const FileLocation& location) : location_(location) { Open(); }

CoutLineReceiver::CoutLineReceiver(UText path) : CoutLineReceiver(FileLocation(path)) {}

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
