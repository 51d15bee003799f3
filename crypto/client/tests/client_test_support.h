// Shared pieces of the client-secret tests: a private TVK_ROOT per test, the common folder's
// files seen through stat, and steps run in a child of the test binary under a host name of
// its own (a new UTS namespace made with unshare).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "crypto/tests/crypto_test_support.h"
#include "platform/files/storage_locations.h"
#include "testsupport/peer.h"

namespace ClientTest {

// A new folder that stands in for "/" while the object lives.
class TempRoot {
 public:
  TempRoot() {
    const char* old = std::getenv("TVK_ROOT");
    saved_ = old ? old : "";
    ::setenv("TVK_ROOT", Path().c_str(), 1);
    // As the agent's start-up sets it before anything finds a stored thing's row.
    StorageLocations::SetStorageLocation(FileLocation(Path() + "/var/opt/TVKClient"));
  }
  ~TempRoot() {
    ::setenv("TVK_ROOT", saved_.c_str(), 1);
    // The common folder ends owner-read-only; the folder's own removal needs it writable.
    TestPeer::Run("chmod -R u+rwx '" + Path() + "'");
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& Path() const { return folder_.Path(); }
  std::string Common() const { return Path() + "/var/opt/TVKCommon"; }
  std::string CommonFile(const std::string& name) const { return Common() + "/" + name; }

 private:
  CryptoTest::TempFolder folder_;
  std::string saved_;
};

using CryptoTest::ReadAll;
using CryptoTest::WriteAll;

inline std::string Stat(const char* format, const std::string& path) {
  return TestPeer::TrimTrailingNewlines(TestPeer::Run(std::string("stat -c ") + format + " '" + path + "'"));
}

// "ok" when xmllint reads the file as well-formed XML, else what it said.
inline std::string XMLLint(const std::string& path) {
  int status = -1;
  const std::string said = TestPeer::Run("xmllint --noout '" + path + "' 2>&1", &status);
  return status == 0 ? "ok" : said;
}

// The step a child of the test binary was started for, or null in the test run itself.
inline const char* StepOfThisProcess() { return std::getenv("TVK_CLIENT_STEP"); }
inline std::string StepArgument() {
  const char* argument = std::getenv("TVK_CLIENT_ARGUMENT");
  return argument ? argument : "";
}

// Runs the current test again in a child whose host name is `host`, under the same TVK_ROOT,
// with the step and its argument; answers what the child wrote to "step.out" of the root.
inline std::string RunStep(const std::string& root, const std::string& host, const std::string& step,
                           const std::string& argument = "") {
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return "no self";
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string out = root + "/step.out";
  std::filesystem::remove(out);
  WriteAll(root + "/step.argument", argument);
  const std::string command = "unshare -ru sh -c 'hostname " + host + " && TVK_CLIENT_STEP=" + step +
                              " TVK_ROOT=" + root + " TVK_CLIENT_ARGUMENT=\"$(cat " + root +
                              "/step.argument)\" exec " + self + " --gtest_filter=" + test->test_suite_name() + "." +
                              test->name() + "' >/dev/null 2>&1";
  int status = -1;
  TestPeer::Run(command, &status);
  if (status != 0) return "step failed: " + std::to_string(status);
  return ReadAll(out);
}

// In the child: the step's answer.
inline void AnswerStep(const std::string& answer) {
  WriteAll(std::string(std::getenv("TVK_ROOT")) + "/step.out", answer);
}

}  // namespace ClientTest
