// The host list "TVKHostname.id" of the common folder: the host names under which the system's
// components derived their keys, each with the components that did, so values protected under
// a former host name stay readable after the name changes. An XML file shared by every
// component on the computer, read and rewritten under its lock.
#pragma once

#include <string>
#include <vector>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

struct HostIdentityEntry {
  std::string hostName;
  std::vector<std::string> components;
  friend bool operator==(const HostIdentityEntry&, const HostIdentityEntry&) = default;
};
// In the file's order.
using HostIdentityList = std::vector<HostIdentityEntry>;

namespace HostIdentityFiles {
FileLocation HostListFile();
// ".HostIDAccess" beside the file.
FileLocation LockName();
}  // namespace HostIdentityFiles

// Empty without the common folder (which is then not made).
HostIdentityList ReadHostEntries();
// Writes the file only when the pair is new.
void RecordHostComponent(UText hostName, UText component);
// Drops "Client" from every host but the present one, and hosts left without components.
void PruneOtherHostEntries();
// 0600 for the file and the lock's own files.
void RestrictHostFileModes();

// The file's parts, for the operations above. A missing file, or one whose root is not
// "Hostnames", reads as an empty list; malformed XML raises the parser's failure.
void ReadHostnamesFile(const FileLocation& file, HostIdentityList& list);
// Replaces the file in one step (written beside it, synchronised, renamed over it), so a
// failure leaves the former file as it was. The failure is raised.
void WriteHostnamesFile(const FileLocation& file, const HostIdentityList& list);
bool AddHostComponent(HostIdentityList& list, UText hostName, UText component);
bool RemoveComponentFromOtherHosts(HostIdentityList& list, UText keptHostName, UText component);
