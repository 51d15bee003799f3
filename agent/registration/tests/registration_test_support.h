// The fake relay and the agent core's test root, shared by the registration tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "agent/core/tests/core_test_support.h"
#include "testsupport/fake_relay.h"
#include "testsupport/peer.h"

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

// A key and a certificate signed by the relay's key, so that the relay accepts it.
inline EVP_PKEY* MadeKeyAndCertificate(X509*& certificate) {
  const std::string pem = TestPeer::Run(
      "d=$(mktemp -d) && openssl req -newkey rsa:2048 -nodes -keyout $d/k -out $d/r -subj /CN=agent 2>/dev/null && "
      "openssl x509 -req -in $d/r -CA " + Relay().CertificateFile() + " -CAkey " + Relay().KeyFile() +
      " -CAcreateserial -CAserial $d/s -days 1 -out $d/c 2>/dev/null && cat $d/k $d/c && rm -rf $d");
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return key;
}

}  // namespace RegistrationTests
