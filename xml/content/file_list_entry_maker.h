// FileListEntryMaker: the MessageReceiver that reads one entry of a site's file list (a block
// of header lines, one per field) and hands the FileListEntry it builds to its receiver. Also
// DataCounter, which counts the bytes of a transfer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/codecs/base64.h"
#include "data/codecs/hex_decoder.h"
#include "data/streams/message_maker.h"
#include "data/streams/data_feeding.h"
#include "xml/content/field_collector.h"
#include "xml/content/file_list_records.h"
#include "xml/content/uint64_maker.h"

// A hashinfo value that is not two comma-separated fields.
struct BadHashInfo : DebuggableException {};
// A listed name that, once decoded, would name a file outside the site's folder: a file name
// that is empty, "." or "..", a NUL, a "/" in an entry that keeps no directory, or a
// "NONCLIENTFILEPATH" directory that is absolute or holds a ".." segment.
struct UnsafeFileListName : DebuggableException {};

// Parses "algorithm, hex digest" and appends it to `list` unless the list already holds a
// value of that algorithm; an unknown algorithm is skipped.
void AddHashInfo(UText text, std::vector<OpenSSLHashValue>& list);

// A percent-encoded URL in a local character set as a UTF-8 URL: literal and escaped runs
// converted, then every path segment's escapes written one canonical way. The conversion's
// CharacterSetResult when the text is not in that character set.
std::string LocalURLToUTF8(UText url, const std::string& encoding);
// A percent-encoded name in a local character set, decoded and converted to UTF-8.
std::string LocalNameToUTF8(UText name, const std::string& encoding);

class FileListEntryMaker : public MessageReceiver {
 public:
  static constexpr std::size_t kRoom = 256;

  FileListEntryMaker();
  FileListEntryMaker(const FileListEntryMaker&) = delete;
  FileListEntryMaker& operator=(const FileListEntryMaker&) = delete;

  // Returns the line receiver that an entry's lines are fed into.
  LineReceiver& SetTarget(FileListEntryReceiver& target);
  // Set by an owner whose lists write plain "url" and "name" values in the local character
  // set (named here); they are converted to UTF-8. Empty: they are taken as they are.
  void SetLocalEncoding(const std::string& name) { localEncoding_ = name; }

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset end) override;
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset end) override;

 private:
  // The entry's name as UTF-8 text; false, after one line, for a name that is none (not UTF-8,
  // or not in the local character set): the entry is left out and the list taken without it.
  bool ListedName(std::string& listed) const;

  FileListEntryReceiver* target_ = nullptr;
  std::string utf8Url_, utf8Name_, url_, name_, modified_, hash_, type_;
  std::uint64_t size_ = 0;
  ManyVersion creation_, modification_;
  std::string haUrlName_;
  std::uint64_t agentSize_ = 0;
  std::string agentSha1_, agentTransform_, encryptedData_;
  std::string hashInfo_, agentHashInfo_;
  HexDecoder hex_;
  Base64Decoder base64_;
  FieldCollector collector_;
  MessageMaker messageMaker_;
  Uint64Maker numberMaker_;
  ManyVersionMaker versionMaker_;
  StringReceiver hashInfoReceiver_;
  StringReceiver agentHashInfoReceiver_;
  std::vector<OpenSSLHashValue> hashes_, agentHashes_;
  std::string localEncoding_;
};

class DataCounter : public DataReceiver {
 public:
  void Begin() override {
    count = 0;
    overflowed = false;
  }
  void Receive(UText bytes) override;

  std::uint64_t count = 0;
  bool overflowed = false;
};
