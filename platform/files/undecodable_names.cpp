#include "platform/files/undecodable_names.h"

#include <mutex>
#include <set>

#include "platform/failure_log.h"
#include "platform/local_text.h"
#include "text/strings/log_text.h"
#include "text/strings/utf8_validity.h"

namespace UndecodableNames {
namespace {

std::mutex toldLock;
std::set<std::string>& Told() {
  static std::set<std::string> told;
  return told;
}

std::string Escaped(UText bytes) { return EscapeLogText(bytes).AsUText().ToStdString(); }

}  // namespace

FileLocation ChildOf(const FileLocation& folder, UText name) {
  if (!folder.IsBinary()) {
    try {
      std::string decoded = LocalText::Local8BitToUTF8(name);
      if (IsValidUTF8(UText(decoded))) return FileLocation(folder, UText(decoded));
    } catch (...) {
      // Not text in the locale's character set: the byte form below.
    }
  }
  return FileLocation::JoinBytes(folder, name);
}

std::string PassedOverText(const FileLocation& folder, UText name) {
  return "The entry " + Escaped(name) + " of " + Escaped(UText(folder.NativePath())) +
         " is passed over: its name is not text in the locale's character set.";
}

void TellPassedOver(const FileLocation& folder, UText name) {
  TellOnce(folder.NativePath() + '/' + name.ToStdString(), UText(PassedOverText(folder, name)));
}

void TellOnce(const std::string& key, UText line) {
  bool full = false;
  {
    const std::lock_guard<std::mutex> hold(toldLock);
    std::set<std::string>& told = Told();
    if (told.size() > kMostTold || told.count(key)) return;
    full = told.size() == kMostTold;
    // The last place holds no name: it marks that the line saying so was written.
    told.insert(full ? std::string() : key);
  }
  // Written outside the lock: the writer may walk a folder itself.
  if (full) {
    FailureLog::Write(UText("More names that are not text are passed over; they are not told."));
    return;
  }
  FailureLog::Write(line);
}

}  // namespace UndecodableNames
