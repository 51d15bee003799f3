// Reading INI-like files entry by entry. Lines are read whole, however long, so a long value
// never spills into a bogus entry of its own; there are no comment lines, a line starting
// with "#" or ";" that holds an "=" is a setting like any other.
#include "inspectors/os/ini_entry_iterator.h"

#include "inspectors/general/filesystem_object.h"
#include "platform/files/file_error.h"
#include "platform/files/computer_files.h"
#include "relevance/engine/no_such_object.h"
#include "text/strings/text_range_utilities.h"

namespace {

constexpr std::size_t kReadSize = 65536;

bool OnlyBlanksAndTabs(UText text) {
  for (const char* p = text.begin; p < text.end; ++p) {
    if (*p != ' ' && *p != '\t') return false;
  }
  return true;
}

}  // namespace

std::string IniEntryIterator::First(const filesystem_object& file) {
  Close();
  section_.clear();
  if (file.RegularFileSize() == 0) throw NoSuchObject();
  try {
    // Without waiting, and refused unless the opened descriptor is a regular file: a FIFO
    // swapped in after the status was read must not hang the evaluation.
    ComputerFiles::OpenRegular(file.Location(), path_);
    reader_.Open(path_, 0);
  } catch (const FileIOError&) {
    Close();
    throw NoSuchObject();
  }
  ended_ = false;
  return ReadIniFileAsSectionKeyValues();
}

std::string IniEntryIterator::ReadIniFileAsSectionKeyValues() {
  for (std::string line; ReadLine(line);) {
    UText text = TrimTrailingWhitespace(UText(line));
    if (text.IsEmpty()) continue;
    if (*text.begin == '[') {
      const std::ptrdiff_t close = UText::Find(text, UText("]"));
      if (close >= 0) section_.assign(text.begin, static_cast<std::size_t>(close) + 1);
      continue;
    }
    const std::ptrdiff_t equals = UText::Find(text, UText("="));
    if (equals < 0) continue;
    const UText before(text.begin, text.begin + equals);
    if (OnlyBlanksAndTabs(before)) continue;
    const UText name = TrimWhitespace(before);
    const UText value = TrimWhitespace(UText(text.begin + equals + 1, text.end));
    std::string entry;
    entry.reserve(section_.size() + name.Length() + value.Length() + 2);
    entry.append(section_).append(".").append(name.View()).append("=").append(value.View());
    return entry;
  }
  throw NoSuchObject();
}

bool IniEntryIterator::ReadLine(std::string& line) {
  std::size_t searched = consumed_;
  for (;;) {
    const std::size_t feed = buffer_.find('\n', searched);
    if (feed != std::string::npos) {
      line.assign(buffer_, consumed_, feed - consumed_);
      consumed_ = feed + 1;
      return true;
    }
    searched = buffer_.size();
    if (ended_) break;
    if (consumed_ > 0) {
      buffer_.erase(0, consumed_);
      searched -= consumed_;
      consumed_ = 0;
    }
    try {
      if (!reader_.HasMore()) {
        ended_ = true;
        continue;
      }
      const std::size_t held = buffer_.size();
      buffer_.resize(held + kReadSize);
      MutableUText free(buffer_.data() + held, kReadSize);
      reader_.ReadSome(free);
      buffer_.resize(static_cast<std::size_t>(free.begin - buffer_.data()));
      // A file cut short while it is read ends where its bytes end.
      if (buffer_.size() == held) ended_ = true;
    } catch (const FileIOError&) {
      // What was read before the error still counts; nothing after it does.
      buffer_.resize(searched);
      ended_ = true;
    }
  }
  if (consumed_ >= buffer_.size()) {
    Close();
    return false;
  }
  line.assign(buffer_, consumed_, std::string::npos);
  consumed_ = buffer_.size();
  return true;
}

void IniEntryIterator::Close() {
  path_.Close();
  reader_ = FileReader();
  buffer_.clear();
  consumed_ = 0;
  ended_ = true;
}
