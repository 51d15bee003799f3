// The INI family: the value of a key anywhere in a text file, a named section of a file
// (its header in [], (), <> or {}), and the value of a key inside a section. Names match
// with only A-Z folded; a value runs from after '=' or ':' to a ';' or the end of the line,
// blanks trimmed, quotes kept. Every lookup reads the file again from the needed offset.
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "data/system/transcoding_line_loop.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/text_file_source.h"
#include "inspectors/general/filesystem_object.h"
#include "platform/files/computer_files.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "text/charset/client_transcode.h"

namespace {

using namespace EvaluatorAdapters;

constexpr std::size_t kIniBuffer = 65536;

// Where a section lies in its file: the raw offsets of its first line and of the first byte
// after it (end 0: no lines), and the encoding the file was read in when it was found.
struct file_section {
  FileLocation location;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  IANANamedTextEncoding encoding;
};
void DestroyFileSection(void* value) { static_cast<file_section*>(value)->~file_section(); }

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool BeginsWithName(UText text, UText name) {
  if (text.Length() < name.Length()) return false;
  for (std::size_t i = 0; i < name.Length(); ++i)
    if (FoldAscii(text.begin[i]) != FoldAscii(name.begin[i])) return false;
  return true;
}
UText DropLeading(UText text, bool (*drop)(char)) {
  while (text.begin < text.end && drop(*text.begin)) ++text.begin;
  return text;
}

// The value that `line` assigns to `key`, if it assigns it.
std::optional<std::string> ParseKeyValueLine(UText key, UText line) {
  UText rest = DropLeading(line, IsBlank);
  if (!BeginsWithName(rest, key)) return std::nullopt;
  rest.begin += key.Length();
  rest = DropLeading(rest, IsBlank);
  if (rest.IsEmpty() || (*rest.begin != '=' && *rest.begin != ':')) return std::nullopt;
  ++rest.begin;
  rest = DropLeading(rest, IsBlank);
  rest.end = FindByte(rest, ';');
  while (rest.end > rest.begin && IsBlank(rest.end[-1])) --rest.end;
  return rest.ToStdString();
}

// The kernel's log blocks its readers; it is never read for keys or sections.
void RefuseKernelLog(const filesystem_object& object) {
  if (object.Location().Key().View() == "/proc/kmsg") throw NoSuchObject();
}

// A file read line by line for the family, from a raw offset.
class IniReader {
 public:
  IniReader(SharedTextFile file, std::uint64_t start)
      : file_(std::move(file)),
        buffer_(std::make_unique<char[]>(kIniBuffer)),
        loop_(MutableUText(buffer_.get(), kIniBuffer), file_->path, start, file_->encoding, false),
        offset_(start) {}

  bool AtEnd() { return loop_.AtEnd(); }
  std::uint64_t Offset() const { return offset_; }
  const IANANamedTextEncoding& Encoding() const { return loop_.Encoding(); }
  // The current line in UTF-8; the CharacterSetResult of a line that does not convert.
  std::string Text() {
    std::string storage;
    return TranscodeLineToUTF8(loop_, loop_.Line(), storage).ToStdString();
  }
  void Next() {
    offset_ += loop_.CurrentLineLength();
    loop_.NextLine();
  }

 private:
  SharedTextFile file_;
  std::unique_ptr<char[]> buffer_;
  TranscodingLineLoop loop_;
  std::uint64_t offset_;
};

// The value of the first line, from the reader's position up to `end` (0: the file's end),
// that assigns `key`; lines that do not convert are passed over.
std::string FindKey(IniReader& reader, UText key, std::optional<std::uint64_t> end) {
  for (; !reader.AtEnd(); reader.Next()) {
    if (end && !(*end > reader.Offset())) break;
    std::optional<std::string> value;
    try {
      value = ParseKeyValueLine(key, UText(reader.Text()));
    } catch (const CharacterSetResult&) {
      continue;
    }
    if (value) return *value;
  }
  throw NoSuchObject();
}

std::string KeyOfFile(UText key, const file& f) {
  RefuseKernelLog(f);
  IniReader reader(OpenTextFile(f), 0);
  return FindKey(reader, key, std::nullopt);
}

constexpr char kOpeners[] = "[(<{";
constexpr char kClosers[] = "])>}";

// The closer of the header `line` opens for section `name`, or 0 when it is no such header.
char HeaderCloser(UText line, UText name) {
  UText rest = DropLeading(line, IsBlank);
  if (rest.IsEmpty()) return 0;
  const char* opener = std::strchr(kOpeners, *rest.begin);
  if (!opener || !*opener) return 0;
  ++rest.begin;
  if (!BeginsWithName(rest, name)) return 0;
  rest.begin += name.Length();
  const char closer = kClosers[opener - kOpeners];
  return !rest.IsEmpty() && *rest.begin == closer ? closer : 0;
}
bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
bool EndsSection(UText line, char opener, char closer) {
  UText rest = DropLeading(line, IsSpaceOrTab);
  if (rest.IsEmpty() || *rest.begin != opener) return false;
  return FindByte(UText(rest.begin + 1, rest.end), closer) != rest.end;
}

file_section SectionOfFile(UText name, const file& f) {
  RefuseKernelLog(f);
  IniReader reader(OpenTextFile(f), 0);
  char closer = 0;
  for (; !reader.AtEnd() && !closer; reader.Next()) closer = HeaderCloser(UText(reader.Text()), name);
  if (!closer) throw NoSuchObject();
  const char opener = kOpeners[std::strchr(kClosers, closer) - kClosers];
  file_section section{f.Location(), reader.Offset(), 0, reader.Encoding()};
  for (; !reader.AtEnd(); reader.Next())
    if (EndsSection(UText(reader.Text()), opener, closer)) break;
  section.end = reader.Offset() > section.start ? reader.Offset() : 0;
  return section;
}

std::string KeyOfSection(UText key, const file_section& section) {
  auto opened = std::make_shared<OpenedTextFile>();
  ComputerFiles::OpenRegular(section.location, opened->path);
  opened->encoding = section.encoding;
  IniReader reader(std::move(opened), section.start);
  return FindKey(reader, key, section.end);
}

struct IniFileFamily {
  StaticRegistrations<1, 5> r;
  IniFileFamily() {
    const char* f = "file";
    const char* s = "file section";
    const char* text = "string";
    const KeyCallback pass = PassThroughCacheHook;
    r.Type(s, sizeof(file_section), nullptr, nullptr, DestroyFileSection);
    r.Property("key", "keys", text, f, text, WithArgument<&KeyOfFile>, nullptr, pass);
    r.Property("locked key", "locked keys", text, f, text, WithArgument<&KeyOfFile>, nullptr, pass);
    r.Property("section", "sections", text, f, s, WithArgument<&SectionOfFile>, nullptr, pass);
    r.Property("locked section", "locked sections", text, f, s, WithArgument<&SectionOfFile>, nullptr, pass);
    r.Property("key", "keys", text, s, text, WithArgument<&KeyOfSection>, nullptr, pass);
  }
};

const IniFileFamily iniFileFamily;

}  // namespace
