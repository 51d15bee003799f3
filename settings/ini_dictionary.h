// IniDictionary: one INI file held in memory as a flat list of entries ("section" and
// "section:key"), with its parser, its writer and diagnostic listings. Procedural and
// lock-free: the settings layers above own every dictionary and serialise access to it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct IniDictionary {
  // Entries in insertion order; parallel arrays of `capacity` slots, `count` in use.
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::vector<std::string> values;
  std::vector<char> hasValue;
  std::vector<std::string> names;
  std::vector<std::uint32_t> hashes;
  // The index by name beside the arrays, kept by Set (their only writer), so that a lookup in a
  // file of many settings does not walk them all: open-addressed slots of an entry's hash and
  // its index + 1 (0 in a free slot), at most half of them in use.
  struct IndexSlot {
    std::uint32_t hash = 0;
    std::int32_t entry = 0;
  };
  std::vector<IndexSlot> index;
  // Lines of the file it was read from that held nothing it could take; they are not written back.
  std::int32_t ignoredLines = 0;
  // Settings of that file whose line (or section header) the writer could not write back within
  // kIniLineLimit: left out whole, never cut. The first one's entry name is kept for the log.
  std::int32_t overlongLines = 0;
  std::string firstOverlong;
  // Settings whose line fits but whose value, percent-encoded as the writer writes it, would not:
  // kept as read, and left out of the file when it is next written.
  std::int32_t unwritableValues = 0;
  std::string firstUnwritable;

  // An empty dictionary of `capacity` slots (128 when not positive).
  static IniDictionary* Create(std::int32_t capacity);
  static void Free(IniDictionary* dictionary);

  // Case-blind one-at-a-time hash of a name.
  static std::uint32_t Hash(const char* name);
  // Replaces the value of the entry named `name`, or appends one; a null value is no value.
  static int Set(IniDictionary* dictionary, const char* name, const char* value);
  // The value of the first entry named `name`; null when missing or without value.
  static const char* GetString(const IniDictionary* dictionary, const char* name);
  static int Contains(const IniDictionary* dictionary, const char* name);
  // The first section entry after `index` (-1 starts at the first entry); -1 when none.
  static int NextSectionIndex(const IniDictionary* dictionary, int index);
  static int EntryNameAt(const IniDictionary* dictionary, int index, const char** name);
  // Every entry whose name begins with `section` and ':' (case ignored) loses its value.
  static void ClearSection(IniDictionary* dictionary, const char* section);

  static int SectionCount(const IniDictionary* dictionary);
  static const char* SectionName(const IniDictionary* dictionary, int n);
  static int FindInSection(const IniDictionary* dictionary, int index, const char* key, const char** value);

  static int GetInt(const IniDictionary* dictionary, const char* name, int fallback);
  static double GetDouble(const IniDictionary* dictionary, const char* name, double fallback);
  static char GetFirstChar(const IniDictionary* dictionary, const char* name, char fallback);
  static bool GetBoolean(const IniDictionary* dictionary, const char* name, bool fallback);
  static int SetInt(IniDictionary* dictionary, const char* name, int value);
  static int SetDouble(IniDictionary* dictionary, const char* name, double value);

  // Parses a regular file; null when it cannot be opened or is anything else (a link, a FIFO,
  // a device), which is never followed or waited on.
  static IniDictionary* Load(const char* path);
  // Parses what an open descriptor reads, to its end; the descriptor stays open. `abandon`, when
  // given, is asked now and then on the way: true drops what was read, and the result is null.
  static IniDictionary* LoadFromDescriptor(int descriptor, bool (*abandon)() = nullptr);
  // Writes the INI text as Render does; 0, or -1 on a null dictionary, a bad descriptor or a
  // short write.
  static int WriteToDescriptor(const IniDictionary* dictionary, int descriptor,
                               std::vector<std::string>* leftOut = nullptr);
  // The INI text the writer produces; false only for a null dictionary. An entry whose line does
  // not fit kIniLineLimit is left out, the rest written; its name goes to `leftOut` when given.
  static bool Render(const IniDictionary* dictionary, std::string& text, std::vector<std::string>* leftOut = nullptr);
  // Whether the writer writes the entry `name` ("section:key") with `value` on lines the parser
  // reads back whole: the key's line and its section's header within kIniLineLimit.
  static bool EntryFits(const std::string& name, const char* value);

  static void Dump(const IniDictionary* dictionary, std::FILE* stream);
  static void DumpEntries(const IniDictionary* dictionary, std::FILE* stream);
  static void DumpAsTable(const IniDictionary* dictionary, std::FILE* stream);

  bool IsSection(int index) const { return names[index].find(':') == std::string::npos; }
  const char* ValueAt(int index) const { return hasValue[index] ? values[index].c_str() : nullptr; }
};

struct IniDictionaryFree {
  void operator()(IniDictionary* dictionary) const { IniDictionary::Free(dictionary); }
};
using IniDictionaryPtr = std::unique_ptr<IniDictionary, IniDictionaryFree>;

// The longest line, newline included, that the writer writes and so the longest setting the
// parser takes: a longer one is left out whole rather than cut.
inline constexpr std::size_t kIniLineLimit = 3071;

// Where the line that starts at `at` ends, its line break included: a line feed, a carriage
// return and line feed, or a lone carriage return (an editor's classic line end) each end one;
// the last line needs none.
std::size_t IniLineEnd(std::string_view bytes, std::size_t at);

// Percent-decoding of a value read from a file: false for a '%' without two hex digits;
// a decoded NUL ends the value.
bool DecodeIniValue(std::string_view encoded, std::string& decoded);
// The file form of a value: "" for an empty value, %XX for blanks, controls, '"', '%' and
// bytes above 0x7F.
std::string EncodeIniValue(const char* value);
