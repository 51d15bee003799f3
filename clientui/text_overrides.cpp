#include "clientui/text_overrides.h"

#include <string_view>
#include <vector>

#include "data/binary/binary_primitives.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"

namespace {

// The scopes go before the records whose tables they attach.
struct InstalledOverrides {
  std::vector<std::unique_ptr<TextOverridesRecord>> records;
  std::vector<std::unique_ptr<FormatOverrideScope>> scopes;
};

InstalledOverrides& Overrides() {
  static InstalledOverrides overrides;
  return overrides;
}

}  // namespace

void LoadTextOverrideFile(const FileLocation& path, TextOverridesRecord& record, UText name) {
  // A file of the support folder the agent handed this client.
  UnixPlatform::FileReadingPath file;
  ActionPaths::OpenForReading(path, file);
  const std::uint64_t size = file.Size();
  if (size > 0xFFFFFFFFu) throw RequiredValueWouldOverflow();
  auto bytes = std::make_unique<char[]>(size ? size : 1);
  FileReader reader(file, 0);
  reader.ReadExactly(MutableUText(bytes.get(), bytes.get() + size));
  file.Close();
  auto table = std::make_unique<FormatOverrideTable>(UText(std::string_view(bytes.get(), size)), name);
  record.bytes = std::move(bytes);
  record.length = static_cast<std::uint32_t>(size);
  record.table = std::move(table);
}

void InstallTextOverrides(const FileLocation& file) {
  auto record = std::make_unique<TextOverridesRecord>();
  LoadTextOverrideFile(file, *record, file.Name().Key());
  auto scope = std::make_unique<FormatOverrideScope>(*record->table, FormatOverrideContext::Instance());
  InstalledOverrides& overrides = Overrides();
  overrides.records.push_back(std::move(record));
  overrides.scopes.push_back(std::move(scope));
}

void RemoveTextOverrides() {
  InstalledOverrides& overrides = Overrides();
  overrides.scopes.clear();
  overrides.records.clear();
}
