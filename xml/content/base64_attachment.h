// Files sent inside the user-interface messages as Base64 text: Base64EncodingLineMaker cuts
// the encoding into lines of 64 characters, Base64FileAttachment carries a file's name, a
// label and its content as that text, and DecodeBase64ToFile writes such content back out.
#pragma once

#include <cstdint>

#include "data/codecs/base64.h"
#include "data/streams/line_receiver.h"
#include "platform/files/file_location.h"
#include "platform/streams/data_receiver.h"
#include "text/strings/auto_ustring.h"
#include "text/strings/copied_ustring.h"

// Offsets count Base64 characters only; the line breaks it reports occupy no offset.
class Base64EncodingLineMaker : public DataReceiver {
 public:
  static constexpr std::size_t kLineLength = 64;

  void SetTarget(LineReceiver* target) { target_ = target; }
  void Begin() override;
  void Receive(UText bytes) override;
  void End() override;

 private:
  void PassLine();

  Base64Encoder encoder_;
  char line_[kLineLength] = {};
  std::size_t used_ = 0;
  std::uint64_t offset_ = 0;
  LineReceiver* target_ = nullptr;
};

struct Base64FileAttachment {
  Base64FileAttachment() = default;
  // The whole file as Base64 lines, each followed by LF (the last one, 0 to 64 characters,
  // too). The file layer's errors propagate.
  Base64FileAttachment(const FileLocation& file, const CopiedUString<UTF8>& name, const CopiedUString<UTF8>& label);

  CopiedUString<UTF8> name;
  CopiedUString<UTF8> label;
  AutoUString<UTF8> content;
};

// Bytes held in memory, encoded without line breaks.
Base64FileAttachment Base64TextAttachment(UText bytes, const CopiedUString<UTF8>& name,
                                          const CopiedUString<UTF8>& label);

// Writes the decoded content to the file (created or truncated).
const Base64FileAttachment& DecodeBase64ToFile(const Base64FileAttachment& attachment, const FileLocation& file);
