// The ranged python3 server of the download tests (tests/ranged_server.py) on 127.0.0.1:0,
// scripted per request, with the request log it keeps; and the file oracles they share.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "testsupport/http_peers.h"
#include "testsupport/peer.h"

namespace RangedTests {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string Sha256Of(const std::string& path) {
  return TestPeer::Run("sha256sum '" + path + "' | cut -c1-64");
}

// Serves the tree's "body"; `plan` is one word per request (the last repeats).
class RangedServer {
 public:
  RangedServer(const ScratchTree& tree, const std::vector<std::string>& plan)
      : log_(tree.At("server.log")),
        peer_(std::string(TVK_SOURCE_DIR) + "/actions/downloads/tests/ranged_server.py", Arguments(tree, plan)) {}
  bool Ready() const { return peer_.Ready(); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(peer_.Port()) + "/file.bin"; }
  // The Range header of each request, one per line.
  std::string Ranges() const {
    return TestPeer::Run("jq -r '.range' '" + log_ + "' 2>/dev/null");
  }
  std::string Log() const { return ReadAll(log_); }

 private:
  static std::vector<std::string> Arguments(const ScratchTree& tree, const std::vector<std::string>& plan) {
    std::vector<std::string> arguments = {tree.At("body"), tree.At("server.log")};
    arguments.insert(arguments.end(), plan.begin(), plan.end());
    return arguments;
  }
  std::string log_;
  TestPeer::HttpPeerProcess peer_;
};

}  // namespace RangedTests
