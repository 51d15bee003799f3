// Shared pieces of the gather tests: file-list entries whose digest python3 computes, and the
// fake relay with file lists signed under a test masthead.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "sites/testing/test_pki.h"
#include "testsupport/fake_relay.h"

#include "testsupport/peer.h"
#include "xml/content/file_list_records.h"

namespace GatherTests {

using SitesTest::Authority;
using SitesTest::TestPKI;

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

// The fake relay of the test process, its routes set per test.
inline TestPeer::FakeRelay& Relay() {
  static std::unique_ptr<TestPeer::FakeRelay> relay = [] {
    const std::string folder = CoreTests::Root() + "/sync_relay";
    std::filesystem::create_directories(folder);
    return std::make_unique<TestPeer::FakeRelay>(folder);
  }();
  return *relay;
}

inline std::string RelayBase() { return "http://127.0.0.1:" + std::to_string(Relay().HttpPort()); }

// The deployment's masthead, signed by a publisher under a built-in registrar, and a signer
// outside it.
inline const std::string& MastheadFile() {
  static const std::string path = [] {
    TestPKI& pki = TestPKI::Instance();
    pki.Issue("syncpublisher", "/O=Test Org/CN=Publisher/name=Server:server.example", "registrar384", 301,
              Authority("sha256"));
    pki.Issue("syncoutsider", "/O=Test Org/CN=Outsider", "foreignregistrar", 302);
    const std::string file = pki.File("sync.kvmh");
    CoreTests::WriteFile(file, pki.Sign("Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; "
                                        "boundary=\"mh\"\r\nX-Tarnel-Site-Gather-Url: http://server.example:52311/"
                                        "cgi-bin/gather\r\n\r\n--mh\r\n\r\nbody\r\n--mh--\r\n",
                                        "syncpublisher", {"registrar384"}));
    return file;
  }();
  return path;
}

inline std::string Sha1Hex(const std::string& bytes) {
  return TestPeer::TrimTrailingNewlines(TestPeer::RunWithStdin(
      "python3 -c 'import sys, hashlib; print(hashlib.sha1(sys.stdin.buffer.read()).hexdigest())'", bytes));
}

inline std::string JsonText(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct ListedFile {
  std::string name;
  std::string content;
};

// A file list of `version` naming the files at /files/{name} on the relay.
inline std::string ListText(std::uint32_t version, const std::vector<ListedFile>& files, const std::string& extraHeaders = "") {
  std::string text = "Content-Type: multipart/x-directory2; boundary=\"ent\"\r\nVersion: " + std::to_string(version) +
                     "\r\n" + extraHeaders + "\r\n";
  for (const ListedFile& file : files)
    text += "--ent\r\n\r\nurl: " + RelayBase() + "/files/" + file.name +
            "\r\ntype: FILE\r\nmodified: Mon, 21 Dec 2026 10:00:00 +0000\r\nname: " + file.name +
            "\r\nsize: " + std::to_string(file.content.size()) + "\r\nsha1: " + Sha1Hex(file.content) + "\r\n\r\n";
  return text + "--ent--\r\n";
}

inline std::string Signed(const std::string& list, const std::string& signer = "syncpublisher") {
  MastheadFile();
  return TestPKI::Instance().Sign(list, signer, {"registrar384"});
}

struct Route {
  std::string prefix;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  int status = 200;
};

inline void Serve(const std::vector<Route>& routes) {
  std::string json = "{\"routes\": [";
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const Route& r = routes[i];
    json += std::string(i ? ", " : "") + "{\"prefix\": " + JsonText(r.prefix) + ", \"status\": " +
            std::to_string(r.status) + ", \"body\": " + JsonText(r.body) + ", \"headers\": {";
    for (std::size_t h = 0; h < r.headers.size(); ++h)
      json += std::string(h ? ", " : "") + JsonText(r.headers[h].first) + ": " + JsonText(r.headers[h].second);
    json += "}}";
  }
  Relay().SetScript(json + "]}");
}

inline std::vector<Route> FileRoutes(const std::vector<ListedFile>& files) {
  std::vector<Route> routes;
  for (const ListedFile& file : files) routes.push_back({"/files/" + file.name, file.content, {}});
  return routes;
}

// The paths of the requests made since the test began.
inline std::vector<std::string> RequestPaths() {
  std::vector<std::string> paths;
  for (const std::string& line : Relay().Requests()) {
    const auto at = line.find("\"path\": \"");
    if (at == std::string::npos) continue;
    paths.push_back(line.substr(at + 9, line.find('"', at + 9) - at - 9));
  }
  return paths;
}

}  // namespace GatherTests
