// The pending-restart list: its file, its boot-time stamp and its queries.
#include "xml/content/pending_restart_list.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "data/numerals/numerals.h"
#include "data/streams/data_feeding.h"
#include "data/streams/file_feeding.h"
#include "data/system/boot_and_process_facts.h"
#include "platform/files/stored_door.h"
#include "text/strings/local_conversions.h"
#include "text/strings/ustring_builder.h"
#include "xml/xml_document_parser.h"
#include "xml/xml_writer.h"

namespace {

// Keeps the names in memory, loads them from the XML file on first use and ties their meaning to
// the stored boot time. The queries and Save go through Refresh first, which reads the file while
// the stored boot time matches the system's and otherwise deletes it. Contains and
// IsRestartPending compare the boot time again on each call, so their answer follows the option
// even after the load. Save stamps the option before it rewrites the whole file.
std::atomic<PendingRestartList*> installed{nullptr};

}  // namespace

PendingRestartList::PendingRestartList(const FileLocation& folder, BootTimeOption& option, const ProcessFacts& facts)
    : file_(folder, UText(kFileName)), option_(option), facts_(facts) {}

void PendingRestartList::SetInstance(PendingRestartList* list) { installed.store(list); }
PendingRestartList* PendingRestartList::Instance() { return installed.load(); }

std::string BootTimeText(std::int64_t boot) {
  const std::time_t time = static_cast<std::time_t>(boot);
  char buffer[64];
  if (!::ctime_r(&time, buffer)) return std::string();
  // ctime_r ends its text with a line break, as in "Thu Jan  1 00:00:00 1970\n"; stopping at 24
  // characters drops it.
  return std::string(buffer, ::strnlen(buffer, kBootTimeTextLength));
}

bool PendingRestartList::BootTimeMatches() const {
  const std::int64_t boot = GetSystemBootTime(facts_);
  // Zero means the boot time is unknown, which counts as no match.
  if (boot == 0) return false;
  const std::string stored = option_.Get();
  if (stored.empty()) return false;
  // Agents of earlier versions stored decimal seconds; no ctime text reads as a numeral.
  std::uint64_t seconds = 0;
  if (ParseDecimal64(UText(stored), seconds) == NumeralResult::Success)
    return seconds == static_cast<std::uint64_t>(boot);
  const std::string local = ConvertUTF8ToLocal8Bit(UText(stored)).AsUText().ToStdString();
  // Cutting to 24 characters lets a stored text that still carries its line break match.
  return local.substr(0, kBootTimeTextLength) == BootTimeText(boot);
}

void PendingRestartList::Refresh() {
  if (loaded_) return;
  // Set before the work, so a failure below is not tried again by the next query.
  loaded_ = true;
  names_.clear();
  try {
    if (!BootTimeMatches()) {
      StoredDoor::Delete(StoredRow::PendingRestarts, file_);
      return;
    }
    std::string text;
    StringReceiver receiver(text);
    ReadFileLines(file_, receiver, 0);
    auto root = ParseXMLDocument(UText(text));
    for (const XMLElement& child : root->Children()) {
      if (UTextEquals(child.Name(), "Name")) names_.push_back(child.Text().ToStdString());
    }
  } catch (const std::exception&) {
    names_.clear();
  }
}

bool PendingRestartList::IsRestartPending() {
  Refresh();
  return BootTimeMatches();
}

void PendingRestartList::SetPending() {
  // Refresh must come first: stamping the current boot time before it would make a file left from
  // before a restart look current and load its old names.
  Refresh();
  MarkPending();
}

void PendingRestartList::MarkPending() {
  const std::int64_t boot = GetSystemBootTime(facts_);
  // An empty text never matches in BootTimeMatches, so an unknown boot time leaves no restart
  // pending.
  option_.Set(boot == 0 ? std::string() : ConvertLocal8BitToUTF8(UText(BootTimeText(boot))).AsUText().ToStdString());
}

bool PendingRestartList::Holds(UText name) const {
  for (const std::string& entry : names_) {
    if (UTextEqualsIgnoringCase(UText(entry), name)) return true;
  }
  return false;
}

bool PendingRestartList::Contains(UText name) {
  Refresh();
  return BootTimeMatches() && Holds(name);
}

UText PendingRestartList::NameAt(std::uint32_t index) {
  Refresh();
  return UText(names_.at(index));
}

std::size_t PendingRestartList::Count() {
  Refresh();
  return names_.size();
}

void PendingRestartList::Write() const {
  UStringBuilder<UTF8> builder(256);
  XMLWriter writer(builder.AsReceiver(), 0);
  writer.WriteDeclaration(false);
  writer.OpenElement("PendingRestartList");
  for (const std::string& name : names_) {
    writer.OpenElement("Name");
    writer.WriteEscapedName(UText(name));
    writer.CloseElement();
  }
  writer.CloseElement();
  writer.Finish(true);
  StoredDoor::Replace(StoredRow::PendingRestarts, file_, builder.Text().AsUText());
}

void PendingRestartList::Save(UText name) {
  Refresh();
  // A name already held returns here, leaving both the stamp and the file untouched.
  if (Holds(name)) return;
  MarkPending();
  names_.push_back(name.ToStdString());
  try {
    Write();
  } catch (const std::exception&) {
    // The file stays as it was; the list in memory keeps the name.
  }
}
