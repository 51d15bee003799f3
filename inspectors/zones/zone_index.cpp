#include "inspectors/zones/zone_index.h"

#include <cctype>
#include <map>

#include "data/system/text_file_line_reader.h"
#include "inspectors/os/uuid_text.h"
#include "platform/files/file_error.h"
#include "platform/system_paths.h"
#include "relevance/engine/no_such_object.h"
#include "text/strings/local_conversions.h"

namespace {

constexpr const char* kIndexPath = "/etc/zones/index";

// Calls `visit` with every accepted line in file order until it returns true.
template <typename Visit>
void ReadIndexLines(Visit visit) {
  ZoneIndexRecord record;
  for (MonitoredFileSource lines(FileLocation(SystemPaths::Map(kIndexPath))); lines.HasLine(); lines.Advance()) {
    const AutoUString<Local8Bit> line = ConvertUTF8ToLocal8Bit(lines.Line());
    if (ParseZoneIndexLine(line.AsUText(), record.name, record.state, record.path, record.uuid) != 0) continue;
    if (visit(record)) return;
  }
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The index line's fields of a name, or none; an unreadable index counts as no line.
std::optional<ZoneIndexEntry> IndexFieldsOrNone(UText name) {
  std::string state, path, uuid;
  try {
    if (ZoneIndex::FindEntryByName(name, state, path, uuid) != 0) return std::nullopt;
  } catch (const FileIOError&) {
    return std::nullopt;
  }
  return ZoneIndexEntry(std::move(state), std::move(path), std::move(uuid));
}

// One walk over a list that the first call fills: the last item, then the one before it each
// call, as the list shrinks from its end.
template <typename Item, typename Fill>
std::optional<Item> NextFromTheEnd(bool& firstCall, std::vector<Item>& items, Fill fill) {
  if (firstCall) {
    firstCall = false;
    fill();
  } else if (!items.empty()) {
    items.pop_back();
  }
  if (items.empty()) return std::nullopt;
  return items.back();
}

ZoneIndexEntry WithId(const std::optional<ZoneIndexEntry>& fields, ZoneId id) {
  if (!fields) return ZoneIndexEntry({}, {}, {}, id);
  return ZoneIndexEntry(fields->State(), fields->Path(), fields->Uuid(), id);
}

}  // namespace

ZoneId ZoneIndexEntry::Id() const {
  if (!hasId_) throw NoSuchObject();
  return id_;
}

int ParseZoneIndexLine(UText line, std::string& name, std::string& state, std::string& path, std::string& uuid) {
  name.clear();
  state.clear();
  path.clear();
  uuid.clear();
  const std::string_view text = line.View();
  if (text.empty() || text[0] == '#') return 1;
  const std::size_t nameEnd = text.find(':');
  if (nameEnd == std::string_view::npos || nameEnd == 0 || nameEnd + 1 == text.size()) return 1;

  const std::size_t stateEnd = text.find(':', nameEnd + 1);
  if (stateEnd == nameEnd + 1) return 1;
  const std::string_view stateText = text.substr(nameEnd + 1, stateEnd - (nameEnd + 1));
  const auto accept = [&](std::string_view pathText, std::string_view uuidText) {
    name.assign(text.substr(0, nameEnd));
    state.assign(stateText);
    path.assign(pathText);
    uuid.assign(uuidText);
    ToLowerInPlace(uuid);
    return 0;
  };
  if (stateEnd == std::string_view::npos || stateEnd + 1 == text.size()) return accept({}, {});

  std::size_t uuidStart;
  std::string_view pathText;
  if (text[stateEnd + 1] == '"') {
    // A quoted path runs to the last quote of the line, colons and quotes included.
    const std::size_t open = stateEnd + 1;
    const std::size_t close = text.rfind('"');
    if (close == open) return 1;
    pathText = text.substr(open + 1, close - open - 1);
    if (close + 1 == text.size()) return accept(pathText, {});
    if (text[close + 1] != ':') return 1;
    uuidStart = close + 2;
  } else {
    const std::size_t pathEnd = text.find(':', stateEnd + 1);
    if (pathEnd == std::string_view::npos) return accept(text.substr(stateEnd + 1), {});
    pathText = text.substr(stateEnd + 1, pathEnd - (stateEnd + 1));
    uuidStart = pathEnd + 1;
  }
  const std::string_view uuidText = text.substr(uuidStart);
  if (uuidText.empty()) return accept(pathText, {});
  if (!IsUUIDText(UText(uuidText))) return 1;
  return accept(pathText, uuidText);
}

int ZoneIndex::FindEntryByName(UText name, std::string& state, std::string& path, std::string& uuid) {
  int result = 1;
  ReadIndexLines([&](ZoneIndexRecord& record) {
    if (record.name != name.View()) return false;
    state = std::move(record.state);
    path = std::move(record.path);
    uuid = std::move(record.uuid);
    result = 0;
    return true;
  });
  return result;
}

int ZoneIndex::FindEntryByUuid(UText uuid, std::string& name, std::string& state, std::string& path,
                               std::string& uuidOut) {
  const std::string asked = uuid.ToStdString();
  int result = 1;
  ReadIndexLines([&](ZoneIndexRecord& record) {
    if (!EqualIgnoringCase(record.uuid, asked)) return false;
    name = std::move(record.name);
    state = std::move(record.state);
    path = std::move(record.path);
    uuidOut = std::move(record.uuid);
    result = 0;
    return true;
  });
  return result;
}

void ZoneIndex::ReadAll() {
  std::vector<ZoneIndexRecord> records;
  ReadIndexLines([&](const ZoneIndexRecord& record) {
    records.push_back(record);
    return false;
  });
  records_ = std::move(records);
}

std::optional<ZoneIndexRecord> ZoneIndex::Next() { return NextFromTheEnd(firstCall_, records_, [this] { ReadAll(); }); }

int ZoneIndex::FindZoneByName(UText name, ZoneIndexEntry& entry) {
  const ZoneAPI& kernel = ZoneAPI::Instance();
  const ZoneId id = kernel.ZoneIdByName(name.ToStdString().c_str());
  std::optional<ZoneIndexEntry> fields = IndexFieldsOrNone(name);
  if (id >= 0) {
    entry = WithId(fields, id);
    return 0;
  }
  if (!fields) return 1;
  entry = std::move(*fields);
  return 0;
}

int ZoneIndex::FindZoneById(ZoneId id, std::string& name, ZoneIndexEntry& entry) {
  std::string kernelName;
  try {
    kernelName = ZoneAPI::Instance().StringAttribute(id, ZoneAttribute::Name);
  } catch (const NoSuchObject&) {
    return 1;
  } catch (const ZoneGetattrError&) {
    return 1;
  }
  entry = WithId(IndexFieldsOrNone(UText(kernelName)), id);
  name = std::move(kernelName);
  return 0;
}

int ZoneIndex::FindZoneByUuid(UText uuid, std::string& name, ZoneIndexEntry& entry) {
  std::string indexName, state, path, uuidText;
  if (FindEntryByUuid(uuid, indexName, state, path, uuidText) != 0) return 1;
  const ZoneId id = ZoneAPI::Instance().ZoneIdByName(indexName.c_str());
  entry = id >= 0 ? ZoneIndexEntry(std::move(state), std::move(path), std::move(uuidText), id)
                  : ZoneIndexEntry(std::move(state), std::move(path), std::move(uuidText));
  name = std::move(indexName);
  return 0;
}

void ZoneList::Build() {
  const ZoneAPI& kernel = ZoneAPI::Instance();
  std::map<std::string, ZoneId> kernelZones;
  for (ZoneId id : kernel.ZoneIds()) {
    try {
      kernelZones.emplace(kernel.ZoneName(id), id);  // a repeated name keeps its first id
    } catch (const NoSuchObject&) {
    } catch (const ZoneGetattrError&) {
    }
  }

  // Walked last line first, so that the last line of a repeated name stays.
  std::map<std::string, ZoneIndexRecord> indexZones;
  try {
    ZoneIndex index;
    while (std::optional<ZoneIndexRecord> record = index.Next()) indexZones.emplace(record->name, *record);
  } catch (const FileIOError&) {
    indexZones.clear();
  }

  std::vector<ZoneListItem> items;
  auto k = kernelZones.begin();
  auto i = indexZones.begin();
  while (k != kernelZones.end() || i != indexZones.end()) {
    if (i == indexZones.end() || (k != kernelZones.end() && k->first < i->first)) {
      items.push_back({k->first, ZoneIndexEntry({}, {}, {}, k->second)});
      ++k;
    } else if (k == kernelZones.end() || i->first < k->first) {
      const ZoneIndexRecord& r = i->second;
      items.push_back({r.name, ZoneIndexEntry(r.state, r.path, r.uuid)});
      ++i;
    } else {
      const ZoneIndexRecord& r = i->second;
      items.push_back({r.name, ZoneIndexEntry(r.state, r.path, r.uuid, k->second)});
      ++k;
      ++i;
    }
  }
  items_ = std::move(items);
}

std::optional<ZoneListItem> ZoneList::Next() { return NextFromTheEnd(firstCall_, items_, [this] { Build(); }); }
