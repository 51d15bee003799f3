// The entry table of an INI dictionary: creation, hashing, lookup, update and the typed
// readers and writers over it.
#include "settings/ini_dictionary.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

// Where the probe for `hash` starts among `slots` (a power of two): the hash's high bits after a
// multiplication, so that names alike in their low bits spread.
std::size_t FirstSlot(std::uint32_t hash, std::size_t slots) {
  // With 256 slots the shift is 24 and the top 8 bits remain: hash 1 gives 0x9E3779B9 and slot
  // 158. One slot would mean a shift by 32, which is undefined; the smallest table made here has
  // 256.
  return static_cast<std::uint32_t>(hash * 2654435769u) >> (32 - std::countr_zero(slots));
}

// Linear probing that wraps through the mask. It ends because at least half the slots stay free.
void PutInIndex(std::vector<IniDictionary::IndexSlot>& index, std::uint32_t hash, int entry) {
  const std::size_t mask = index.size() - 1;
  std::size_t slot = FirstSlot(hash, index.size());
  while (index[slot].entry != 0) slot = (slot + 1) & mask;
  index[slot] = {hash, entry + 1};
}

// Indexes the entry just appended, doubling the slots (and indexing every entry anew) when more
// than half would be in use.
void IndexEntry(IniDictionary* dictionary, int entry) {
  std::vector<IniDictionary::IndexSlot>& index = dictionary->index;
  // Set has already counted the new entry. With 256 slots, entry 128 still fits (128 * 2 = 256);
  // the 129th moves the index to 512 slots. An empty index goes straight to 256.
  const std::size_t used = static_cast<std::size_t>(dictionary->count);
  if (used * 2 <= index.size()) return PutInIndex(index, dictionary->hashes[entry], entry);
  index.assign(std::max<std::size_t>(256, index.size() * 2), {});
  for (std::size_t i = 0; i < used; ++i) PutInIndex(index, dictionary->hashes[i], static_cast<int>(i));
}

// The first entry whose hash and name (case ignored) match, as a walk in entry order finds it:
// every entry with that hash lies on the probe before its first free slot.
int FindEntry(const IniDictionary* dictionary, const char* name, std::uint32_t hash) {
  const std::vector<IniDictionary::IndexSlot>& index = dictionary->index;
  if (index.empty()) return -1;
  const std::size_t mask = index.size() - 1;
  int first = -1;
  for (std::size_t slot = FirstSlot(hash, index.size()); index[slot].entry != 0; slot = (slot + 1) & mask) {
    const int entry = index[slot].entry - 1;
    // Cheap tests come first: names are compared only on an equal hash, and after a match only for
    // an earlier entry.
    if (index[slot].hash == hash && (first < 0 || entry < first) &&
        strcasecmp(dictionary->names[entry].c_str(), name) == 0)
      first = entry;
  }
  return first;
}

int FindEntry(const IniDictionary* dictionary, const char* name) {
  return FindEntry(dictionary, name, IniDictionary::Hash(name));
}

// Doubling needs a capacity above 0, which Create ensures. The index holds entry numbers, not
// addresses, so moving the arrays leaves it valid.
void Grow(IniDictionary* dictionary) {
  const std::size_t capacity = static_cast<std::size_t>(dictionary->capacity) * 2;
  dictionary->values.resize(capacity);
  dictionary->hasValue.resize(capacity, 0);
  dictionary->names.resize(capacity);
  dictionary->hashes.resize(capacity, 0);
  dictionary->capacity = static_cast<std::int32_t>(capacity);
}

}  // namespace

IniDictionary* IniDictionary::Create(std::int32_t capacity) {
  auto* dictionary = new IniDictionary;
  dictionary->capacity = capacity > 0 ? capacity : 128;
  const auto slots = static_cast<std::size_t>(dictionary->capacity);
  dictionary->values.resize(slots);
  dictionary->hasValue.resize(slots, 0);
  dictionary->names.resize(slots);
  dictionary->hashes.resize(slots, 0);
  return dictionary;
}

void IniDictionary::Free(IniDictionary* dictionary) { delete dictionary; }

// FindEntry compares hashes before names, so 'A' to 'Z' are lower-cased here: "Port" and "port"
// hash alike. Bytes above 0x7F are sign-extended before the addition, so 0xE9 adds 0xFFFFFFE9; the
// sums wrap at 32 bits.
std::uint32_t IniDictionary::Hash(const char* name) {
  std::uint32_t h = 0;
  for (const char* p = name; *p; ++p) {
    unsigned char b = static_cast<unsigned char>(*p);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    h += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(b)));
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

// Returns 0 in every case; null arguments change nothing. An existing entry keeps its position and
// the spelling of its name.
int IniDictionary::Set(IniDictionary* dictionary, const char* name, const char* value) {
  if (!dictionary || !name) return 0;
  const std::uint32_t hash = Hash(name);
  int index = FindEntry(dictionary, name, hash);
  if (index < 0) {
    if (dictionary->count == dictionary->capacity) Grow(dictionary);
    index = dictionary->count++;
    dictionary->names[index] = name;
    // Name and hash must be stored before IndexEntry, which may rebuild the index from the hashes
    // of every entry, this one included.
    dictionary->hashes[index] = hash;
    IndexEntry(dictionary, index);
  }
  // The flag tells a missing value from an empty one, as both store "".
  dictionary->hasValue[index] = value != nullptr;
  dictionary->values[index] = value ? value : "";
  return 0;
}

// The pointer leads into the dictionary's own string: copy it before the next Set or ClearSection.
const char* IniDictionary::GetString(const IniDictionary* dictionary, const char* name) {
  if (!dictionary || !name) return nullptr;
  const int index = FindEntry(dictionary, name);
  return index < 0 ? nullptr : dictionary->ValueAt(index);
}

int IniDictionary::Contains(const IniDictionary* dictionary, const char* name) {
  return dictionary && name && FindEntry(dictionary, name) >= 0 ? 1 : 0;
}

int IniDictionary::NextSectionIndex(const IniDictionary* dictionary, int index) {
  if (!dictionary || index < -1) return -1;
  for (int i = index + 1; i < dictionary->count; ++i)
    if (dictionary->IsSection(i)) return i;
  return -1;
}

int IniDictionary::EntryNameAt(const IniDictionary* dictionary, int index, const char** name) {
  if (!dictionary || !name || index < 0 || index >= dictionary->count) return 0;
  *name = dictionary->names[index].c_str();
  return 1;
}

void IniDictionary::ClearSection(IniDictionary* dictionary, const char* section) {
  if (!dictionary || !section) return;
  const std::size_t length = std::strlen(section);
  for (int i = 0; i < dictionary->count; ++i) {
    const std::string& name = dictionary->names[i];
    // For section "net", "Net:port" is cleared while "network:port" and the section entry "net"
    // stay. Entries are emptied, not removed, so the numbers in the index remain right.
    if (name.size() > length && name[length] == ':' && strncasecmp(name.c_str(), section, length) == 0) {
      dictionary->hasValue[i] = 0;
      dictionary->values[i].clear();
    }
  }
}

int IniDictionary::SectionCount(const IniDictionary* dictionary) {
  if (!dictionary) return -1;
  int sections = 0;
  for (int i = 0; i < dictionary->count; ++i) sections += dictionary->IsSection(i) ? 1 : 0;
  return sections;
}

// n counts down at section entries only. With sections at entries 0 and 4, n = 1 drops to 0 at the
// first and returns the second's name.
const char* IniDictionary::SectionName(const IniDictionary* dictionary, int n) {
  if (!dictionary || n < 0) return nullptr;
  for (int i = 0; i < dictionary->count; ++i)
    if (dictionary->IsSection(i) && n-- == 0) return dictionary->names[i].c_str();
  return nullptr;
}

// Reads the entries after `index` up to the next section entry, so it depends on insertion order,
// unlike the lookup by full name.
int IniDictionary::FindInSection(const IniDictionary* dictionary, int index, const char* key, const char** value) {
  if (!dictionary || !key || !value || index < 0) return 0;
  for (int i = index + 1; i < dictionary->count; ++i) {
    if (dictionary->IsSection(i)) break;
    const std::string& name = dictionary->names[i];
    // The name is cut after its first ':', so "net:port" is compared as "port".
    if (strcasecmp(name.c_str() + name.find(':') + 1, key) == 0) {
      *value = dictionary->ValueAt(i);
      return 1;
    }
  }
  return 0;
}

// The fallback serves a missing entry or one without value; text that is no number, such as "abc",
// gives 0 from atoi.
int IniDictionary::GetInt(const IniDictionary* dictionary, const char* name, int fallback) {
  const char* text = GetString(dictionary, name);
  return text ? std::atoi(text) : fallback;
}

double IniDictionary::GetDouble(const IniDictionary* dictionary, const char* name, double fallback) {
  const char* text = GetString(dictionary, name);
  return text ? std::atof(text) : fallback;
}

// An empty value gives the NUL character, not the fallback.
char IniDictionary::GetFirstChar(const IniDictionary* dictionary, const char* name, char fallback) {
  const char* text = GetString(dictionary, name);
  return text ? text[0] : fallback;
}

// Only the first character decides: "yes" and "1" are true, "no" and "0" false, while "on", "off"
// and an empty value give the fallback.
bool IniDictionary::GetBoolean(const IniDictionary* dictionary, const char* name, bool fallback) {
  const char* text = GetString(dictionary, name);
  if (!text) return fallback;
  switch (text[0]) {
    case 'y': case 'Y': case 't': case 'T': case '1': return true;
    case 'n': case 'N': case 'f': case 'F': case '0': return false;
    default: return fallback;
  }
}

int IniDictionary::SetInt(IniDictionary* dictionary, const char* name, int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  return Set(dictionary, name, text);
}

// %g keeps six significant digits: 1234567 is stored as "1.23457e+06" and reads back as 1234570.
int IniDictionary::SetDouble(IniDictionary* dictionary, const char* name, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return Set(dictionary, name, text);
}
