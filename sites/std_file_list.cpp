#include "sites/std_file_list.h"

#include "platform/files/file_error.h"
#include "relevance/datetime/time_parser.h"

namespace {

// Byte order with the ASCII letters folded; a prefix sorts first.
int CompareFolded(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : static_cast<unsigned char>(c); };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

STDFileList::STDFileList(bool clientFilesOnly, FileListObserver* observer)
    : acceptsNonClientFiles_(!clientFilesOnly), observer_(observer) {}

void STDFileList::Append(FileListEntry entry) {
  changed_ = true;
  entries_.push_back(std::move(entry));
  if (observer_) observer_->EntryAdded();
}

UnreadableFileListTime::UnreadableFileListTime(const std::string& name, const std::string& time)
    : ExceptionPL("The file list gives " + name + " the time \"" + time +
                  "\", which is no date: the list is refused.") {}

void STDFileList::AddEntry(const FileListEntry& entry) {
  // Every later step of a gather takes the file's time from this text: a list that gives one
  // file a time that is no date is refused here, before anything of it is fetched.
  try {
    ParseTimeWithZone(UText(entry.modified));
  } catch (const std::exception&) {
    throw UnreadableFileListTime(entry.name, entry.modified);
  }
  const bool accepted = entry.type == "FILE" || (acceptsNonClientFiles_ && (entry.type == "NONCLIENTFILE" ||
                                                                           entry.type == "NONCLIENTFILEPATH"));
  if (accepted) Append(entry);
}

void STDFileList::AddFile(const FileLocation& location, const FileStatus& status) {
  if (status.kind == FileStatus::Absent) throw FileItemError(location, 0);
  Append(FileListEntry::FromLocalFile(location, location.Name().Key().View(), status.ModificationTime(),
                                      static_cast<std::uint64_t>(status.target.st_size), ManyVersion(), ManyVersion()));
}

void STDFileList::Clear() {
  entries_.clear();
  header_.Reset();
  sourceText_.clear();
  secondSourceText_.clear();
  changed_ = true;
}

void STDFileList::SetSourceText(std::string text) {
  sourceText_ = std::move(text);
  changed_ = true;
}

void STDFileList::SetSecondSourceText(std::string text) {
  secondSourceText_ = std::move(text);
  changed_ = true;
}

const FileListEntry& STDFileList::EntryAt(std::size_t index) const {
  if (index >= entries_.size()) throw IndexError();
  return entries_[index];
}

const FileListEntry* STDFileList::Find(std::string_view name) const {
  std::size_t low = 0, high = entries_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = CompareFolded(name, entries_[middle].name);
    if (order == 0) return &entries_[middle];
    if (order < 0)
      high = middle;
    else
      low = middle + 1;
  }
  return nullptr;
}

const FileListEntry* STDFileList::FindByURL(const URLInfo& url) const {
  for (const FileListEntry& entry : entries_)
    if (URLInfo::Equivalent(URLInfo(UText(entry.url)), url)) return &entry;
  return nullptr;
}

void STDFileList::HeaderSet(const FileListHeader& header) {
  // A list read in replaces what the list held.
  entries_.clear();
  header_ = header;
  changed_ = true;
}
