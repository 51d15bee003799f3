// The copies kept of reports beside the posts: a clear-text copy written as the report is
// built, and the posted (encrypted) file copied once under its number; plus the encryption
// mode that both report kinds read from the same option.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/text_range.h"
#include "platform/streams/data_receiver.h"

enum class ReportEncryption : std::int32_t { Required = 0, Optional = 1, Neither = 2 };
// "required" and "optional" ignoring case; anything else is Neither.
ReportEncryption ReportEncryptionFromText(UText text);

// The clear-text copy: created or replaced with mode 0600, never through a link. It takes one
// record as the report chain writes it: a record whose End never comes (the chain failed) is
// cut back out, so the copy is left as it was before Begin, as is one that cannot be written;
// a copy that holds no ended record when the sink goes is removed, so a failed report leaves
// no file of its own.
class CarbonCopySink : public DataReceiver {
 public:
  explicit CarbonCopySink(const std::string& path);
  ~CarbonCopySink() override;
  CarbonCopySink(const CarbonCopySink&) = delete;
  CarbonCopySink& operator=(const CarbonCopySink&) = delete;
  bool IsOpen() const { return descriptor_ >= 0; }
  void Begin() override;
  // A copy that cannot be written is given up; the report goes on.
  void Receive(UText bytes) override;
  // The record stays.
  void End() override;

 private:
  void Rollback();
  // Unlinks the path while the file there is still the one this sink made.
  void RemoveMadeFile() const;

  std::string path_;
  int descriptor_ = -1;
  bool inRecord_ = false;
  bool recordKept_ = false;
  off_t recordStart_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

class DiscardingSink : public DataReceiver {
 public:
  void Receive(UText) override {}
};

// The folder and its missing parents, each made 0700; false unless the folder itself is a
// folder and no link.
bool MakePrivateFolder(const std::string& path);
// A new file `to` (0600, no link; an existing one is kept and false answered) with the bytes
// of `from`.
bool CopyFileExclusively(const std::string& from, const std::string& to);
// "000000ff" + suffix.
std::string CarbonCopyName(std::uint32_t number, const char* suffix);
