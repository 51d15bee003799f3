// A relay stand-in on 127.0.0.1 that answers every request with one scripted raw response and
// keeps each request (head and body) in its log, for tests of the agent's posts. Header only.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/http_peers.h"
#include "testsupport/peer.h"

namespace TestPeer {

class RecordingRelay {
 public:
  // `then` is "keep", "close" or "hang"; the script and log go into `folder`.
  RecordingRelay(const std::string& folder, const std::string& raw, const char* then = "keep")
      : log_(folder + "/relay.log") {
    std::ofstream(folder + "/relay.json", std::ios::binary | std::ios::trunc)
        << "{\"default\": {\"raw\": \"" << Escaped(raw) << "\", \"then\": \"" << then << "\"}}";
    peer_ = std::make_unique<HttpPeerProcess>(
        std::vector<std::string>{"origin", "--script", folder + "/relay.json", "--log", log_, "--host", "127.0.0.1"});
  }

  std::string Url(const std::string& path = "/cgi-bin/PostResults.exe") const {
    return "http://127.0.0.1:" + std::to_string(peer_->Port()) + path;
  }
  // The number of requests kept so far.
  int Count() const {
    return std::stoi("0" + TrimTrailingNewlines(Run("python3 -c 'import sys; print(sum(1 for _ in open(sys.argv[1])))' '" +
                                                    log_ + "' 2>/dev/null")));
  }
  // The body of the n-th request, written to `file`.
  void Body(int n, const std::string& file) const {
    Run("python3 -c 'import json,sys; r=[json.loads(l) for l in open(sys.argv[1])]; "
        "open(sys.argv[2],\"wb\").write(r[int(sys.argv[3])][\"body\"].encode(\"latin-1\"))' '" +
        log_ + "' '" + file + "' " + std::to_string(n));
  }
  std::string Head(int n) const {
    return Run("python3 -c 'import json,sys; r=[json.loads(l) for l in open(sys.argv[1])]; "
               "print(r[int(sys.argv[2])][\"head\"], end=\"\")' '" +
               log_ + "' " + std::to_string(n));
  }

 private:
  static std::string Escaped(const std::string& raw) {
    std::string out;
    for (char c : raw) out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '"' ? "\\\"" : std::string(1, c);
    return out;
  }

  std::string log_;
  std::unique_ptr<HttpPeerProcess> peer_;
};

}  // namespace TestPeer
