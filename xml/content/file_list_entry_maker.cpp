// Reading file-list entries field by field, and counting transferred bytes.
#include "xml/content/file_list_entry_maker.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <openssl/evp.h>

#include "data/streams/ignore_receivers.h"
#include "data/url/url_encoding.h"
#include "data/url/url_path_rewriting.h"
#include "platform/files/undecodable_names.h"
#include "text/charset/text_encoding.h"
#include "text/strings/log_text.h"
#include "text/strings/utf8_validity.h"

namespace {

constexpr int kSha1 = 64;

enum Field {
  kAgentHashInfo, kAgentSha1, kAgentSize, kAgentTransform, kCreationVersions, kEncryptedData, kHash,
  kHashInfo, kHaUrlName, kModificationVersions, kModified, kName, kSha1Field, kSize, kType, kUrl,
  kUtf8Name, kUtf8Url
};

struct FieldName {
  std::string_view name;
  Field field;
};

// Sorted by byte order for the binary search.
constexpr FieldName kFields[] = {
    {"agent-hashinfo", kAgentHashInfo}, {"agent-sha1", kAgentSha1},
    {"agent-size", kAgentSize},         {"agent-transform", kAgentTransform},
    {"creation-versions", kCreationVersions}, {"encrypted-data", kEncryptedData},
    {"hash", kHash},                    {"hashinfo", kHashInfo},
    {"haurlname", kHaUrlName},          {"modification-versions", kModificationVersions},
    {"modified", kModified},            {"name", kName},
    {"sha1", kSha1Field},               {"size", kSize},
    {"type", kType},                    {"url", kUrl},
    {"utf8name", kUtf8Name},            {"utf8url", kUtf8Url},
};

const FieldName* FindField(UText name) {
  std::string_view key = name.View();
  auto it = std::lower_bound(std::begin(kFields), std::end(kFields), key,
                             [](const FieldName& f, std::string_view k) { return f.name < k; });
  return (it != std::end(kFields) && it->name == key) ? it : nullptr;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

UText Trimmed(UText text) {
  while (!text.IsEmpty() && IsBlank(*text.begin)) ++text.begin;
  while (!text.IsEmpty() && IsBlank(text.end[-1])) --text.end;
  return text;
}

OpenSSLHashValue MakeHashValue(int algorithm, UText digest) {
  OpenSSLHashValue value;
  value.algorithm = algorithm;
  value.length = static_cast<std::uint32_t>(std::min<std::size_t>(digest.Length(), sizeof value.bytes));
  if (value.length) std::memcpy(value.bytes, digest.begin, value.length);
  return value;
}

bool HoldsAlgorithm(const std::vector<OpenSSLHashValue>& list, int algorithm) {
  return std::any_of(list.begin(), list.end(), [&](const OpenSSLHashValue& v) { return v.algorithm == algorithm; });
}

void AddSha1(std::vector<OpenSSLHashValue>& list, const std::string& digest) {
  if (!digest.empty() && !HoldsAlgorithm(list, kSha1)) list.push_back(MakeHashValue(kSha1, UText(digest)));
}

// The listed name, once split by SetName, must stay inside the site's folder: the file name
// one plain component, the directory of a "NONCLIENTFILEPATH" entry relative and without
// "..". Other kinds keep no directory, so a "/" in their names would fold files of several
// folders into one name; they are refused as before.
void CheckListedName(const FileListEntry& entry, const std::string& listed) {
  if (listed.find('\0') != std::string::npos || entry.name.empty() || entry.name == "." || entry.name == "..")
    throw UnsafeFileListName();
  if (entry.type != "NONCLIENTFILEPATH") {
    if (listed.find('/') != std::string::npos) throw UnsafeFileListName();
    return;
  }
  const std::string& folder = entry.directory;
  if (!folder.empty() && (folder[0] == '/' || folder[0] == '\\')) throw UnsafeFileListName();
  std::size_t start = 0;
  for (std::size_t i = 0; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/' || folder[i] == '\\') {
      if (folder.compare(start, i - start, "..") == 0 && i - start == 2) throw UnsafeFileListName();
      start = i + 1;
    }
  }
}

std::string ToUTF8(UText bytes, TextEncoding& local) {
  UTF8String text;
  CharacterSetResult result = local.ToUTF8(bytes, text);
  if (result.Code() > 0) throw result;
  return text.AsUText().ToStdString();
}

bool IsHexDigit(char c) { return CheckedHexDigitValue(c) >= 0; }

// The bytes of a converted run: escaped runs keep every byte escaped (so "%2F" never turns
// into a separator), literal runs only the bytes above ASCII.
void AppendRun(std::string& out, const std::string& utf8, bool escaped) {
  for (char c : utf8) {
    unsigned char b = static_cast<unsigned char>(c);
    if (escaped || b >= 128) {
      out += '%';
      out += HexDigitCharacter(b >> 4);
      out += HexDigitCharacter(b & 15);
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string LocalURLToUTF8(UText url, const std::string& encoding) {
  TextEncoding local(encoding, InvalidCharacterAction::Stop);
  std::string out;
  const char* p = url.begin;
  while (p < url.end) {
    std::string run;
    const bool escaped = *p == '%' && url.end - p >= 3 && IsHexDigit(p[1]) && IsHexDigit(p[2]);
    if (escaped) {
      while (url.end - p >= 3 && *p == '%' && IsHexDigit(p[1]) && IsHexDigit(p[2])) {
        run += UrlDecodeToString(UText(p, 3));
        p += 3;
      }
    } else {
      const char* start = p++;
      while (p < url.end && *p != '%') ++p;
      run.assign(start, p);
    }
    AppendRun(out, ToUTF8(UText(run), local), escaped);
  }
  return URLNormalizePathEncoding(UText(out)).AsUText().ToStdString();
}

std::string LocalNameToUTF8(UText name, const std::string& encoding) {
  TextEncoding local(encoding, InvalidCharacterAction::Stop);
  return ToUTF8(UText(UrlDecodeToString(name)), local);
}

void AddHashInfo(UText text, std::vector<OpenSSLHashValue>& list) {
  std::vector<UText> fields;
  const char* start = text.begin;
  for (const char* p = text.begin;; ++p) {
    if (p == text.end || *p == ',') {
      UText field = Trimmed(UText(start, p));
      if (!field.IsEmpty()) fields.push_back(field);
      if (p == text.end) break;
      start = p + 1;
    }
  }
  if (fields.size() != 2) throw BadHashInfo();
  std::string digest = HexDecodeToString(fields[1]);
  const EVP_MD* md = EVP_get_digestbyname(fields[0].ToStdString().c_str());
  if (!md) return;
  int algorithm = EVP_MD_get_type(md);
  if (!HoldsAlgorithm(list, algorithm)) list.push_back(MakeHashValue(algorithm, UText(digest)));
}

FileListEntryMaker::FileListEntryMaker()
    : hashInfoReceiver_(hashInfo_), agentHashInfoReceiver_(agentHashInfo_) {}

LineReceiver& FileListEntryMaker::SetTarget(FileListEntryReceiver& target) {
  target_ = &target;
  messageMaker_.SetTarget(*this);
  return messageMaker_;
}

void FileListEntryMaker::Begin(StreamOffset) {
  for (std::string* s : {&utf8Url_, &utf8Name_, &url_, &name_, &modified_, &hash_, &type_, &haUrlName_,
                         &agentSha1_, &agentTransform_, &encryptedData_, &hashInfo_, &agentHashInfo_})
    s->clear();
  size_ = agentSize_ = 0;
  creation_ = ManyVersion();
  modification_ = ManyVersion();
  hashes_.clear();
  agentHashes_.clear();
}

DataReceiver& FileListEntryMaker::HeaderReceiver(StreamOffset, UText name) {
  const FieldName* found = FindField(name);
  if (!found) return IgnoreDataReceiver::Instance();
  hex_.Clear();
  base64_ = Base64Decoder();
  switch (found->field) {
    case kUrl: return collector_.Bind(url_, kRoom, nullptr);
    case kUtf8Url: return collector_.Bind(utf8Url_, kRoom, nullptr);
    case kName: return collector_.Bind(name_, kRoom, nullptr);
    case kUtf8Name: return collector_.Bind(utf8Name_, kRoom, nullptr);
    case kType: return collector_.Bind(type_, 32, nullptr);
    case kModified: return collector_.Bind(modified_, kRoom, nullptr);
    case kSize: return numberMaker_.SetTarget(&size_);
    case kHash:
    case kSha1Field: return collector_.Bind(hash_, kRoom, &hex_);
    case kCreationVersions: return versionMaker_.Receiver(creation_.components.data());
    case kModificationVersions: return versionMaker_.Receiver(modification_.components.data());
    case kHaUrlName: return collector_.Bind(haUrlName_, kRoom, nullptr);
    case kAgentSize: return numberMaker_.SetTarget(&agentSize_);
    case kAgentSha1: return collector_.Bind(agentSha1_, kRoom, &hex_);
    case kAgentTransform: return collector_.Bind(agentTransform_, kRoom, &base64_);
    case kEncryptedData: return collector_.Bind(encryptedData_, kRoom, &base64_);
    case kHashInfo: return hashInfoReceiver_;
    case kAgentHashInfo: return agentHashInfoReceiver_;
  }
  return IgnoreDataReceiver::Instance();
}

void FileListEntryMaker::EndOfHeader(StreamOffset) {
  if (!hashInfo_.empty()) {
    AddHashInfo(UText(hashInfo_), hashes_);
    hashInfo_.clear();
  } else if (!agentHashInfo_.empty()) {
    AddHashInfo(UText(agentHashInfo_), agentHashes_);
    agentHashInfo_.clear();
  }
}

LineReceiver& FileListEntryMaker::BodyReceiver(StreamOffset) { return IgnoreLineReceiver::Instance(); }

void FileListEntryMaker::End(StreamOffset) {
  if (modification_.Trimmed().Length() == 0) modification_ = creation_;
  const bool local = !localEncoding_.empty();
  std::string url = utf8Url_;
  if (url.empty()) {
    if (url_.empty()) return;
    url = local ? LocalURLToUTF8(UText(url_), localEncoding_) : url_;
  }
  // "utf8name" only replaces the name: without "name" there is no entry.
  if (url.empty() || type_.empty() || name_.empty() || modified_.empty()) return;
  std::string listed;
  if (!ListedName(listed)) return;
  FileListEntry entry;
  entry.type = type_;
  entry.SetName(listed);
  CheckListedName(entry, listed);
  AddSha1(hashes_, hash_);
  entry.url = url;
  entry.modified = modified_;
  entry.size = size_;
  entry.hashes = hashes_;
  entry.creationVersions = creation_;
  entry.modificationVersions = modification_;
  entry.haUrlName = haUrlName_;
  if (agentTransform_.empty()) {
    entry.encryptedData = encryptedData_;
  } else {
    AddSha1(agentHashes_, agentSha1_);
    entry.transform = agentTransform_;
    entry.agentSize = agentSize_;
    entry.agentHashes = agentHashes_;
  }
  target_->AddEntry(entry);
}

bool FileListEntryMaker::ListedName(std::string& listed) const {
  const bool local = !localEncoding_.empty() && utf8Name_.empty();
  bool text = true;
  try {
    listed = !utf8Name_.empty() ? UrlDecodeToString(UText(utf8Name_))
             : local           ? LocalNameToUTF8(UText(name_), localEncoding_)
                               : UrlDecodeToString(UText(name_));
    text = IsValidUTF8(UText(listed));
  } catch (const CharacterSetResult&) {
    listed = name_;
    text = false;
  }
  if (text) return true;
  // No file of the site may bear a name that is no text: every later walk of its folder would
  // have to pass it over.
  const std::string shown = EscapeLogText(UText(listed)).AsUText().ToStdString();
  const std::string line = "The file list names " + shown + ", which is not UTF-8 text: that file is left out.";
  UndecodableNames::TellOnce("file list " + listed, UText(line));
  return false;
}

void DataCounter::Receive(UText bytes) {
  std::uint64_t n = bytes.Length();
  if (overflowed || count > UINT64_MAX - n) {
    count = UINT64_MAX;
    overflowed = true;
  } else {
    count += n;
  }
}
