// Shared pieces of the gather tests: file-list entries whose digest python3 computes.
#pragma once

#include <string>

#include "testsupport/peer.h"
#include "xml/content/file_list_records.h"

namespace GatherTests {

// A "FILE" entry of the site "lab" for `content`, listed with the time `modified` and its sha256.
inline FileListEntry ListedEntry(const std::string& name, const std::string& content, std::int64_t modified) {
  FileListEntry entry;
  entry.type = "FILE";
  entry.url = "http://sites.example/lab/" + name;
  entry.SetName(name);
  entry.modified = FileListTimeText(modified);
  entry.size = content.size();
  const std::string hex = TestPeer::TrimTrailingNewlines(TestPeer::RunWithStdin(
      "python3 -c 'import sys, hashlib; print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest())'", content));
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  OpenSSLHashValue value;
  value.AssignByName(UText(bytes), UText("sha256"));
  entry.hashes.push_back(value);
  return entry;
}

}  // namespace GatherTests
