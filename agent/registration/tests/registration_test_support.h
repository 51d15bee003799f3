// The fake relay and the agent core's test root, shared by the registration tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "testsupport/fake_relay.h"

namespace RegistrationTests {

// One fake relay for the test binary, its files in the test root.
inline TestPeer::FakeRelay& Relay() {
  static std::unique_ptr<TestPeer::FakeRelay> relay = [] {
    const std::string folder = CoreTests::Root() + "/relay";
    std::filesystem::create_directories(folder);
    return std::make_unique<TestPeer::FakeRelay>(folder);
  }();
  return *relay;
}

inline std::string HttpBase() { return "http://127.0.0.1:" + std::to_string(Relay().HttpPort()); }

// A route answering `path` exactly.
inline std::string Route(const std::string& path, int status, const std::string& headers, const std::string& body) {
  return "{\"path\": \"" + path + "\", \"status\": " + std::to_string(status) + ", \"headers\": {" + headers +
         "}, \"body\": \"" + body + "\"}";
}
inline std::string Routes(const std::vector<std::string>& routes) {
  std::string text = "{\"routes\": [";
  for (std::size_t i = 0; i < routes.size(); ++i) text += (i ? ", " : "") + routes[i];
  return text + "]}";
}

class RelayTest : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(Relay().Ready());
    seen_ = Relay().Requests().size();
  }
  // The requests since SetUp (or the previous call).
  std::vector<std::string> NewRequests() {
    std::vector<std::string> all = Relay().Requests();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  CoreTests::NewLogEntries log_;

 private:
  std::size_t seen_ = 0;
};

inline bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace RegistrationTests
