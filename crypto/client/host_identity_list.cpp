/*
 * Maintains an XML file in the common identity folder that records, for each host name, the
 * components seen under it. Recording and pruning take a lock file, read the whole list, change it
 * in memory and write it back if it changed; holding the lock across all of that keeps two
 * lock-taking processes from overwriting each other's entries. ReadHostnamesFile and
 * WriteHostnamesFile take no lock themselves, so code that combines them has to hold it.
 */
#include "crypto/client/host_identity_list.h"

#include <algorithm>

#include "crypto/certificate_files.h"
#include "crypto/client/identity_files.h"
#include "platform/files/stored_door.h"
#include "settings/debug_messages.h"
#include "settings/lock_file.h"
#include "text/charset/encoding_detection.h"
#include "text/charset/text_file.h"
#include "text/strings/ustring_builder.h"
#include "xml/xml_document_parser.h"
#include "xml/xml_element.h"
#include "xml/xml_writer.h"

namespace {

constexpr std::int64_t kLockWait = 10'000'000;
// Read and write for the owner, nothing for group or others.
constexpr unsigned kFileMode = 0600;

// An exact byte comparison: "HostA" and "hosta" count as two hosts.
bool Same(const std::string& a, UText b) { return a == b.View(); }

std::string HostListDocument(const HostIdentityList& list) {
  UStringBuilder<UTF8> builder;
  XMLWriter writer(builder.AsReceiver(), 0);
  writer.WriteDeclaration(false);
  writer.OpenElement("Hostnames");
  for (const HostIdentityEntry& entry : list) {
    writer.OpenElement("Host");
    // The name has to come before the components: ReadHostnamesFile files a component under the
    // name it has read so far in that host element.
    writer.OpenElement("Name");
    writer.WriteText(UText(entry.hostName));
    writer.CloseElement();
    for (const std::string& component : entry.components) {
      writer.OpenElement("Component");
      writer.WriteText(UText(component));
      writer.CloseElement();
    }
    writer.CloseElement();
  }
  writer.Finish(false);
  // Copied into a string because the builder, and the text it holds, end with this function.
  return std::string(builder.Text().AsUText().View());
}

// A list that cannot be rewritten stays as it was, and the keys still derive: the failure is
// only told to the debug log.
void WriteChangedList(const HostIdentityList& list) {
  const FileLocation file = HostIdentityFiles::HostListFile();
  try {
    WriteHostnamesFile(file, list);
    // Set after the write, since the file may have been created by it.
    StoredDoor::SetMode(StoredRow::CommonFile, file, kFileMode);
  } catch (const DebuggableException& failure) {
    EmitDebugMessage(UText("Host list not written: " + std::string(failure.GetMessage().View())));
  }
}

}  // namespace

namespace HostIdentityFiles {

FileLocation HostListFile() { return FileLocation::ChildNamed(IdentityFiles::CommonFolder(), UText("TVKHostname.id")); }

// The lock file sits beside the list, so the common folder must exist before the lock is taken;
// the functions below check for the folder or create it first.
FileLocation LockName() { return FileLocation::ChildNamed(HostListFile().Parent(), UText(".HostIDAccess")); }

}  // namespace HostIdentityFiles

void ReadHostnamesFile(const FileLocation& file, HostIdentityList& list) {
  // Cleared first, so an absent file, a null root or a root of another name leaves an empty list
  // rather than the caller's old entries.
  list.clear();
  if (!file.Exists()) return;
  const AutoUString<UTF8> text = ReadTextFileAsUTF8(file, EncodingName::UTF8());
  const std::unique_ptr<XMLElement> root = ParseXMLDocument(text.AsUText());
  if (!root || root->Name().View() != "Hostnames") return;
  for (const XMLElement& host : root->Children()) {
    if (host.Name().View() != "Host") continue;
    std::string name;
    for (const XMLElement& child : host.Children()) {
      if (child.Name().View() == "Name")
        name.assign(child.Text().View());
      else if (child.Name().View() == "Component")
        AddHostComponent(list, UText(name), child.Text());
    }
  }
}

void WriteHostnamesFile(const FileLocation& file, const HostIdentityList& list) {
  WriteFileContents(UText(HostListDocument(list)), file);
}

// The result says whether the list changed, which decides on a rewrite. Starting from A:[x],
// adding x to A gives false, adding y to A gives true and A:[x, y], and adding x to B gives true
// and a new entry.
bool AddHostComponent(HostIdentityList& list, UText hostName, UText component) {
  auto entry = std::find_if(list.begin(), list.end(), [&](const HostIdentityEntry& e) { return Same(e.hostName, hostName); });
  if (entry == list.end()) {
    list.push_back({std::string(hostName.View()), {std::string(component.View())}});
    return true;
  }
  if (std::any_of(entry->components.begin(), entry->components.end(),
                  [&](const std::string& c) { return Same(c, component); }))
    return false;
  entry->components.emplace_back(component.View());
  return true;
}

// With A:[x], B:[x, y] and C:[x], keeping A and removing x leaves A:[x] and B:[y]; C is dropped as
// empty and the result is true. The kept host's entry stays even when it has no components.
bool RemoveComponentFromOtherHosts(HostIdentityList& list, UText keptHostName, UText component) {
  bool removed = false;
  for (HostIdentityEntry& entry : list) {
    if (Same(entry.hostName, keptHostName)) continue;
    const auto before = entry.components.size();
    std::erase_if(entry.components, [&](const std::string& c) { return Same(c, component); });
    removed = removed || entry.components.size() != before;
  }
  std::erase_if(list, [&](const HostIdentityEntry& e) { return e.components.empty() && !Same(e.hostName, keptHostName); });
  return removed;
}

HostIdentityList ReadHostEntries() {
  HostIdentityList list;
  // Without the folder there is no list to read, and a mere read does not create it.
  if (!IdentityFiles::CommonFolder().Exists()) return list;
  LockFile lock(HostIdentityFiles::LockName(), kLockWait, kSharedRecordLockRows);
  ReadHostnamesFile(HostIdentityFiles::HostListFile(), list);
  return list;
}

void RecordHostComponent(UText hostName, UText component) {
  // Has to precede the lock, whose file lives in this folder.
  IdentityFiles::EnsureCommonFolder();
  LockFile lock(HostIdentityFiles::LockName(), kLockWait, kSharedRecordLockRows);
  HostIdentityList list;
  ReadHostnamesFile(HostIdentityFiles::HostListFile(), list);
  // A pair already on the list leaves the file untouched.
  if (AddHostComponent(list, hostName, component)) WriteChangedList(list);
}

void PruneOtherHostEntries() {
  if (!IdentityFiles::CommonFolder().Exists()) return;
  LockFile lock(HostIdentityFiles::LockName(), kLockWait, kSharedRecordLockRows);
  HostIdentityList list;
  ReadHostnamesFile(HostIdentityFiles::HostListFile(), list);
  const HostNameInfo host;
  // Takes just this client's component away from the other hosts; components of other names stay
  // under theirs.
  if (RemoveComponentFromOtherHosts(list, host.name.AsUText(), ClientComponentName())) WriteChangedList(list);
}

void RestrictHostFileModes() {
  if (!IdentityFiles::CommonFolder().Exists()) return;
  LockFile lock(HostIdentityFiles::LockName(), kLockWait, kSharedRecordLockRows);
  // Done under the lock, so the mode does not change while another holder of the lock is rewriting
  // the list.
  if (HostIdentityFiles::HostListFile().Exists()) StoredDoor::SetMode(StoredRow::CommonFile, HostIdentityFiles::HostListFile(), kFileMode);
  lock.RestrictModes();
}
