// The INI text form of a dictionary: parsing a file line by line into entries, writing the
// entries back grouped by section, and the percent-encoding of values in the file.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text_range.h"
#include "settings/ini_dictionary.h"

namespace {

bool IsIniSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void TrimTrailing(std::string& text) {
  while (!text.empty() && IsIniSpace(text.back())) text.pop_back();
}

// "key = value" in the two forms the files use. `line` starts at its first non-blank byte.
bool ScanKeyLine(const std::string& line, std::string& key, std::string& value) {
  const std::size_t equals = line.find('=');
  if (equals == 0 || equals == std::string::npos) return false;
  key = line.substr(0, equals);
  std::size_t at = equals + 1;
  while (at < line.size() && IsIniSpace(line[at])) ++at;
  if (at < line.size() && line[at] == '"') {
    const std::size_t start = at + 1;
    const std::size_t close = line.find('"', start);
    const std::size_t end = close == std::string::npos ? line.size() : close;
    if (end > start) {
      value = line.substr(start, end - start);
      return true;
    }
  }
  const std::size_t newline = line.find('\n', at);
  const std::size_t end = newline == std::string::npos ? line.size() : newline;
  if (end <= at) return false;
  value = line.substr(at, end - at);
  return true;
}

// False for a line that is neither blank, a comment, a section nor a setting.
bool ParseLine(IniDictionary* dictionary, std::string& section, std::string line) {
  std::size_t first = 0;
  while (first < line.size() && IsIniSpace(line[first])) ++first;
  line.erase(0, first);
  if (line.empty() || line[0] == '#' || line[0] == ';') return true;
  if (line[0] == '[' && line.size() > 1 && line[1] != '\r' && line[1] != '\n') {
    std::string name = line.substr(1, line.find_first_of("\r\n") - 1);
    const std::size_t close = name.rfind(']');
    if (close != std::string::npos) name.erase(close);
    section = name;
    IniDictionary::Set(dictionary, section.c_str(), nullptr);
    return true;
  }
  std::string key, value;
  if (!ScanKeyLine(line, key, value)) return false;
  TrimTrailing(key);
  if (value == "\"\"" || value == "''")
    value.clear();
  else
    TrimTrailing(value);
  std::string decoded;
  if (!DecodeIniValue(value, decoded)) return false;
  const std::string name = section + ":" + key;
  IniDictionary::Set(dictionary, name.c_str(), decoded.c_str());
  return true;
}

bool WriteAll(int descriptor, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// A line the parser reads back in one piece, or false.
bool AppendLine(std::string& text, const std::string& line) {
  if (line.size() > kIniLineLimit) return false;
  text += line;
  return true;
}

}  // namespace

bool DecodeIniValue(const std::string& encoded, std::string& decoded) {
  decoded.clear();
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
  if (!*value) return "\"\"";
  static const char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char* p = value; *p; ++p) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b <= 0x20 || b == '"' || b == '%' || b >= 0x80) {
      encoded += '%';
      encoded += kDigits[b >> 4];
      encoded += kDigits[b & 15];
    } else {
      encoded += static_cast<char>(b);
    }
  }
  return encoded;
}

IniDictionary* IniDictionary::Load(const char* path) {
  const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  IniDictionary* dictionary = LoadFromDescriptor(descriptor);
  ::close(descriptor);
  return dictionary;
}

IniDictionary* IniDictionary::LoadFromDescriptor(int descriptor) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // a read error ends the file early
    bytes.append(buffer, static_cast<std::size_t>(got));
  }

  IniDictionary* dictionary = Create(0);
  std::string section;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t newline = bytes.find('\n', at);
    std::size_t length = (newline == std::string::npos ? bytes.size() : newline + 1) - at;
    if (length > kIniLineLimit) length = kIniLineLimit;
    std::string piece = bytes.substr(at, length);
    at += length;
    // The line is a C string from here on: a NUL ends it.
    piece.resize(std::strlen(piece.c_str()));
    if (!ParseLine(dictionary, section, std::move(piece))) ++dictionary->ignoredLines;
  }
  return dictionary;
}

bool IniDictionary::Render(const IniDictionary* dictionary, std::string& text) {
  text.clear();
  if (!dictionary) return false;
  if (SectionCount(dictionary) == 0) {
    for (int i = 0; i < dictionary->count; ++i)
      if (dictionary->hasValue[i] &&
          !AppendLine(text, dictionary->names[i] + " = " + EncodeIniValue(dictionary->values[i].c_str()) + "\n"))
        return false;
    return true;
  }
  for (int s = 0; s < dictionary->count; ++s) {
    if (!dictionary->IsSection(s)) continue;
    const std::string& section = dictionary->names[s];
    bool headed = false;
    for (int i = 0; i < dictionary->count; ++i) {
      const std::string& name = dictionary->names[i];
      if (!dictionary->hasValue[i] || name.size() <= section.size() || name[section.size()] != ':' ||
          strncasecmp(name.c_str(), section.c_str(), section.size()) != 0)
        continue;
      if (!headed) {
        text += '\n';
        if (!AppendLine(text, "[" + section + "]\n")) return false;
        headed = true;
      }
      std::string key = name.substr(section.size() + 1);
      const std::string rest = " = " + EncodeIniValue(dictionary->values[i].c_str()) + "\n";
      // The padding is only for the eye: a line that would be too long goes without it.
      if (key.size() < 30 && 30 + rest.size() <= kIniLineLimit) key.append(30 - key.size(), ' ');
      if (!AppendLine(text, key + rest)) return false;
    }
  }
  text += '\n';
  return true;
}

int IniDictionary::WriteToDescriptor(const IniDictionary* dictionary, int descriptor) {
  if (!dictionary || descriptor < 0) return -1;
  std::string text;
  if (!Render(dictionary, text)) return -1;
  if (dictionary->count == 0) return 0;
  return WriteAll(descriptor, text) ? 0 : -1;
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
