// The INI text form of a dictionary: parsing a file line by line into entries, writing the
// entries back grouped by section, and the percent-encoding of values in the file.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/files/file_paths.h"
#include "platform/files/stored_door.h"
#include "platform/text_range.h"
#include "settings/ini_dictionary.h"

namespace {

// Bytes the writer writes as '%' and two hexadecimal digits.
bool IsEncodedByte(unsigned char b) { return b <= 0x20 || b == '"' || b == '%' || b >= 0x80; }

bool IsIniSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view TrimmedTrailing(std::string_view text) {
  while (!text.empty() && IsIniSpace(text.back())) text.remove_suffix(1);
  return text;
}

// "key = value" in the two forms the files use. `line` starts at its first non-blank byte.
bool ScanKeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::size_t equals = line.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  key = line.substr(0, equals);
  std::size_t at = equals + 1;
  while (at < line.size() && IsIniSpace(line[at])) ++at;
  if (at < line.size() && line[at] == '"') {
    const std::size_t start = at + 1;
    const std::size_t close = line.find('"', start);
    const std::size_t end = close == std::string_view::npos ? line.size() : close;
    if (end > start) {
      value = line.substr(start, end - start);
      return true;
    }
  }
  const std::size_t newline = line.find('\n', at);
  const std::size_t end = newline == std::string_view::npos ? line.size() : newline;
  if (end <= at) return false;
  value = line.substr(at, end - at);
  return true;
}

enum class LineResult { Taken, Ignored, Overlong };

// What the reader keeps while it goes down the file.
struct ParseState {
  std::string section;
  // The current section's header is too long to be written back: its keys are left out with it.
  bool sectionOverlong = false;
};

LineResult Overlong(IniDictionary* dictionary, const std::string& name) {
  if (dictionary->overlongLines++ == 0) dictionary->firstOverlong = name;
  return LineResult::Overlong;
}

// One line of the file, its newline included; a view into the bytes read, so that only what is
// kept is copied.
LineResult ParseLine(IniDictionary* dictionary, ParseState& state, std::string_view line) {
  const std::size_t lineLength = line.size();
  std::size_t first = 0;
  while (first < line.size() && IsIniSpace(line[first])) ++first;
  line.remove_prefix(first);
  if (line.empty() || line[0] == '#' || line[0] == ';') return LineResult::Taken;
  if (line[0] == '[' && line.size() > 1 && line[1] != '\r' && line[1] != '\n') {
    std::string_view name = line.substr(1, line.find_first_of("\r\n") - 1);
    const std::size_t close = name.rfind(']');
    if (close != std::string_view::npos) name = name.substr(0, close);
    state.section.assign(name);
    state.sectionOverlong = !IniDictionary::EntryFits(state.section + ":", "");
    if (state.sectionOverlong) return Overlong(dictionary, state.section);
    IniDictionary::Set(dictionary, state.section.c_str(), nullptr);
    return LineResult::Taken;
  }
  std::string_view key, value;
  if (!ScanKeyLine(line, key, value)) return LineResult::Ignored;
  key = TrimmedTrailing(key);
  if (value == "\"\"" || value == "''")
    value = {};
  else
    value = TrimmedTrailing(value);
  std::string decoded;
  if (!DecodeIniValue(value, decoded)) return LineResult::Ignored;
  std::string name;
  name.reserve(state.section.size() + 1 + key.size());
  name.append(state.section).append(1, ':').append(key);
  if (state.sectionOverlong) return Overlong(dictionary, name);
  if (!IniDictionary::EntryFits(name, decoded.c_str())) {
    // A line that fits is taken as it stands, though its value grows past the line once encoded
    // (bytes above 0x7F take three characters each): only the next write leaves it out.
    if (lineLength > kIniLineLimit) return Overlong(dictionary, name);
    if (dictionary->unwritableValues++ == 0) dictionary->firstUnwritable = name;
  }
  IniDictionary::Set(dictionary, name.c_str(), decoded.c_str());
  return LineResult::Taken;
}

// How many lines the reader parses between two questions whether to give up.
constexpr std::size_t kLinesBetweenAbandonLooks = 1024;

// The length of a value as the writer encodes it.
std::size_t EncodedLength(const char* value) {
  if (!*value) return 2;
  std::size_t length = 0;
  for (const char* p = value; *p; ++p) length += IsEncodedByte(static_cast<unsigned char>(*p)) ? 3 : 1;
  return length;
}

void AppendEncoded(std::string& text, const char* value) {
  if (!*value) {
    text += "\"\"";
    return;
  }
  static const char kDigits[] = "0123456789ABCDEF";
  for (const char* p = value; *p; ++p) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (IsEncodedByte(b)) {
      const char escape[3] = {'%', kDigits[b >> 4], kDigits[b & 15]};
      text.append(escape, 3);
    } else {
      text += static_cast<char>(b);
    }
  }
}

// The keys each section entry writes, in entry order: those that have a value and whose name
// begins with the section's name and ':', compared as strncasecmp compares them (each byte
// lower-cased by the character type in use). Found through the sections by the hash of their
// lower-cased names, not by a walk over every entry for each section.
class SectionKeys {
 public:
  explicit SectionKeys(const IniDictionary* dictionary) {
    for (int b = 0; b < 256; ++b) lower_[b] = static_cast<unsigned char>(std::tolower(b));
    const int count = dictionary->count;
    std::unordered_multimap<std::uint64_t, int> sections;
    for (int s = 0; s < count; ++s)
      if (dictionary->IsSection(s)) sections.emplace(FoldedHash(dictionary->names[s], dictionary->names[s].size()), s);
    // (section, key) in key order; a key whose section part no section matches is not written.
    std::vector<std::pair<int, int>> owned;
    for (int i = 0; i < count; ++i) {
      const std::string& name = dictionary->names[i];
      const std::size_t colon = name.find(':');
      if (!dictionary->hasValue[i] || colon == std::string::npos) continue;
      const auto [from, to] = sections.equal_range(FoldedHash(name, colon));
      for (auto it = from; it != to; ++it) {
        const std::string& section = dictionary->names[it->second];
        if (section.size() == colon && strncasecmp(section.c_str(), name.c_str(), colon) == 0)
          owned.emplace_back(it->second, i);
      }
    }
    // Sorted by section, each section's keys staying in entry order.
    first_.assign(static_cast<std::size_t>(count) + 1, 0);
    for (const auto& [section, key] : owned) ++first_[section + 1];
    for (int s = 0; s < count; ++s) first_[s + 1] += first_[s];
    std::vector<int> next(first_.begin(), first_.end() - 1);
    keys_.resize(owned.size());
    for (const auto& [section, key] : owned) keys_[next[section]++] = key;
  }

  std::span<const int> Of(int section) const {
    return std::span<const int>(keys_.data() + first_[section], keys_.data() + first_[section + 1]);
  }

 private:
  // FNV-1a over the first `length` bytes of `name`, lower-cased.
  std::uint64_t FoldedHash(const std::string& name, std::size_t length) const {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < length; ++i)
      hash = (hash ^ lower_[static_cast<unsigned char>(name[i])]) * 1099511628211ull;
    return hash;
  }

  unsigned char lower_[256];
  std::vector<int> first_;  // by entry: where its keys begin in keys_, and end at the next's
  std::vector<int> keys_;
};

}  // namespace

std::size_t IniLineEnd(std::string_view bytes, std::size_t at) {
  const std::size_t brk = bytes.find_first_of("\r\n", at);
  if (brk == std::string_view::npos) return bytes.size();
  return bytes[brk] == '\r' && brk + 1 < bytes.size() && bytes[brk + 1] == '\n' ? brk + 2 : brk + 1;
}

bool DecodeIniValue(std::string_view encoded, std::string& decoded) {
  decoded.clear();
  decoded.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      const int high = i + 1 < encoded.size() ? CheckedHexDigitValue(encoded[i + 1]) : -1;
      const int low = i + 2 < encoded.size() ? CheckedHexDigitValue(encoded[i + 2]) : -1;
      if (high < 0 || low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') break;
    decoded += c;
  }
  return true;
}

std::string EncodeIniValue(const char* value) {
  std::string encoded;
  AppendEncoded(encoded, value);
  return encoded;
}

IniDictionary* IniDictionary::Load(const char* path) {
  // A FIFO put in a file's place would hold the reader for ever; a link would read another file.
  // The door opens a stored file by its row (a private link the settings file's row follows is
  // followed), checked to be a regular file; any other path never through a link.
  const int descriptor = StoredDoor::OpenDescriptor(FileLocation::FromNativePath(path), O_RDONLY | O_NOFOLLOW);
  if (descriptor < 0) return nullptr;
  IniDictionary* dictionary = LoadFromDescriptor(descriptor);
  ::close(descriptor);
  return dictionary;
}

IniDictionary* IniDictionary::LoadFromDescriptor(int descriptor, bool (*abandon)()) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // a read error ends the file early
    bytes.append(buffer, static_cast<std::size_t>(got));
  }

  IniDictionaryPtr dictionary(Create(0));
  ParseState state;
  // Editors may start the file with the UTF-8 byte-order mark: it is no part of the first line.
  std::size_t at = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (std::size_t line = 0; at < bytes.size(); ++line) {
    if (abandon && line % kLinesBetweenAbandonLooks == 0 && abandon()) return nullptr;
    // A line is taken whole, however long: a piece of one read as a line of its own could
    // make a setting of the middle of a value.
    const std::size_t end = IniLineEnd(bytes, at);
    std::string_view text = std::string_view(bytes).substr(at, end - at);
    at = end;
    // The line is a C string from here on: a NUL ends it.
    text = text.substr(0, text.find('\0'));
    if (ParseLine(dictionary.get(), state, text) == LineResult::Ignored) ++dictionary->ignoredLines;
  }
  return dictionary.release();
}

bool IniDictionary::EntryFits(const std::string& name, const char* value) {
  const std::size_t colon = name.find(':');
  const std::size_t section = colon == std::string::npos ? name.size() : colon;
  // "[section]\n"; then "key = value\n", or the whole name for a key of the empty section.
  if (section > 0 && section + 3 > kIniLineLimit) return false;
  const std::size_t key = section > 0 ? name.size() - section - 1 : name.size();
  return key + 4 + EncodedLength(value) <= kIniLineLimit;
}

bool IniDictionary::Render(const IniDictionary* dictionary, std::string& text, std::vector<std::string>* leftOut) {
  text.clear();
  if (!dictionary) return false;
  const auto fits = [&](int i) {
    if (EntryFits(dictionary->names[i], dictionary->values[i].c_str())) return true;
    if (leftOut) leftOut->push_back(dictionary->names[i]);
    return false;
  };
  if (SectionCount(dictionary) == 0) {
    for (int i = 0; i < dictionary->count; ++i)
      if (dictionary->hasValue[i] && fits(i))
        text += dictionary->names[i] + " = " + EncodeIniValue(dictionary->values[i].c_str()) + "\n";
    return true;
  }
  const SectionKeys keys(dictionary);
  for (int s = 0; s < dictionary->count; ++s) {
    if (!dictionary->IsSection(s)) continue;
    const std::string& section = dictionary->names[s];
    bool headed = false;
    for (const int i : keys.Of(s)) {
      if (!fits(i)) continue;
      if (!headed) {
        text.append("\n[").append(section).append("]\n");
        headed = true;
      }
      const char* value = dictionary->values[i].c_str();
      const std::size_t key = dictionary->names[i].size() - section.size() - 1;
      text.append(dictionary->names[i], section.size() + 1);
      // The padding is only for the eye: a line that would be too long goes without it.
      if (key < 30 && 30 + 4 + EncodedLength(value) <= kIniLineLimit) text.append(30 - key, ' ');
      text += " = ";
      AppendEncoded(text, value);
      text += '\n';
    }
  }
  text += '\n';
  return true;
}

int IniDictionary::WriteToDescriptor(const IniDictionary* dictionary, int descriptor,
                                    std::vector<std::string>* leftOut) {
  if (!dictionary || descriptor < 0) return -1;
  std::string text;
  if (!Render(dictionary, text, leftOut)) return -1;
  if (dictionary->count == 0) return 0;
  return WriteAllRetryingEintr(descriptor, text.data(), text.size()) ? 0 : -1;
}

void IniDictionary::Dump(const IniDictionary* dictionary, std::FILE* stream) {
  if (!dictionary || !stream) return;
  if (dictionary->count == 0) {
    std::fprintf(stream, "empty dictionary\n");
    return;
  }
  for (int i = 0; i < dictionary->count; ++i) {
    const char* value = dictionary->ValueAt(i);
    std::fprintf(stream, "%20s\t[%s]\n", dictionary->names[i].c_str(), value ? value : "UNDEF");
  }
}

void IniDictionary::DumpEntries(const IniDictionary* dictionary, std::FILE* stream) {
  if (!dictionary || !stream) return;
  for (int i = 0; i < dictionary->count; ++i) {
    const char* value = dictionary->ValueAt(i);
    if (value)
      std::fprintf(stream, "[%s]=[%s]\n", dictionary->names[i].c_str(), value);
    else
      std::fprintf(stream, "[%s]=UNDEF\n", dictionary->names[i].c_str());
  }
}

void IniDictionary::DumpAsTable(const IniDictionary* dictionary, std::FILE* stream) {
  if (!dictionary || !stream) return;
  std::fprintf(stream, "ini={}\n");
  for (int i = 0; i < dictionary->count; ++i) {
    std::string name = dictionary->names[i];
    for (char& c : name)
      if (c == '/' || c == ':') c = '.';
    const char* value = dictionary->ValueAt(i);
    if (value)
      std::fprintf(stream, "ini.%s='%s'\n", name.c_str(), value);
    else
      std::fprintf(stream, "ini.%s={}\n", name.c_str());
  }
}
