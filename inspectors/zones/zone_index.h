// What the system knows of its zones apart from their configuration: the zone index
// "/etc/zones/index" (one "name:state:path:uuid" line per zone), the three zone lookups that
// join an index line with the kernel's answer, and the list of every zone that the kernel or
// the index knows. Nothing is cached: every lookup and list reads the index again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspectors/zones/zone_api.h"
#include "platform/text_range.h"

// One accepted index line.
struct ZoneIndexRecord {
  std::string name;   // never empty
  std::string state;  // never empty
  std::string path;   // may be empty
  std::string uuid;   // lower case, or empty
};

// What is known of one zone besides its name: the index line's texts (empty without a line)
// and the kernel's id when the kernel knows the zone.
class ZoneIndexEntry {
 public:
  ZoneIndexEntry() = default;
  ZoneIndexEntry(std::string state, std::string path, std::string uuid)
      : state_(std::move(state)), path_(std::move(path)), uuid_(std::move(uuid)) {}
  ZoneIndexEntry(std::string state, std::string path, std::string uuid, ZoneId id)
      : state_(std::move(state)), path_(std::move(path)), uuid_(std::move(uuid)), id_(id), hasId_(true) {}

  const std::string& State() const { return state_; }
  const std::string& Path() const { return path_; }
  const std::string& Uuid() const { return uuid_; }
  bool HasId() const { return hasId_; }
  // NoSuchObject when the kernel does not know the zone.
  ZoneId Id() const;

 private:
  std::string state_;
  std::string path_;
  std::string uuid_;
  ZoneId id_ = 0;
  bool hasId_ = false;
};

struct ZoneListItem {
  std::string name;
  ZoneIndexEntry entry;
};

// 0 when the line is accepted, 1 when it is rejected; the outs are emptied first.
int ParseZoneIndexLine(UText line, std::string& name, std::string& state, std::string& path, std::string& uuid);

// The index reader. FindEntry* read the file themselves; Next serves one walk, last line first.
// The file errors of reading the index pass to the caller unless a lookup says otherwise.
class ZoneIndex {
 public:
  // 0 and the first line of that name's fields; 1 when no line has it.
  static int FindEntryByName(UText name, std::string& state, std::string& path, std::string& uuid);
  // 0 and the first line whose uuid matches the text whatever the case; 1 when none does.
  static int FindEntryByUuid(UText uuid, std::string& name, std::string& state, std::string& path,
                             std::string& uuidOut);

  // Every accepted line into the reader's list, in file order.
  void ReadAll();
  // The records from the last line to the first, then none.
  std::optional<ZoneIndexRecord> Next();

  // The zone known to the kernel or to the index (an unreadable index counts as no line):
  // 0 and its entry, or 1 with `entry` untouched.
  static int FindZoneByName(UText name, ZoneIndexEntry& entry);
  // The kernel's zone of that id, with its index line when there is one: 0, or 1 when the
  // kernel has no such zone; the outs are untouched then.
  static int FindZoneById(ZoneId id, std::string& name, ZoneIndexEntry& entry);
  // The zone of the index line with that uuid: 0, or 1 when no line has it. An unreadable
  // index passes its file error.
  static int FindZoneByUuid(UText uuid, std::string& name, ZoneIndexEntry& entry);

 private:
  bool firstCall_ = true;
  std::vector<ZoneIndexRecord> records_;
};

// Every zone that the kernel or the index knows, one walk per object, in descending name
// order; a name on several index lines counts with its last line.
class ZoneList {
 public:
  void Build();
  std::optional<ZoneListItem> Next();

 private:
  bool firstCall_ = true;
  std::vector<ZoneListItem> items_;
};
