/*
 * Checks which relays a registration tries and in what order, and how the attempt ends with no
 * relay set, with credentials already on disk, and with a stop requested midway. The tests steer
 * the code through client settings, a masthead file and the key folder, then look at the returned
 * value and the log. Settings, computer id and installed credentials are shared within the
 * process, so a test that installs credentials also clears up after itself. The stop case runs in
 * a child process and hands its findings back as one printed line.
 */
#include "agent/secure_registration.h"

#include <gtest/gtest.h>

#include "agent/core/relay_urls.h"
#include "agent/core/tests/core_test_support.h"

namespace {

class SecureRegistration : public CoreTests::CoreTest {};

TEST_F(SecureRegistration, CandidatesInTheirOrderAsRelayUrls) {
  ClientSettings::SetServerFromUrl(UText("http://server.example:52311/cgi-bin/bfgather.exe/actionsite"));
  CoreTests::UseClientSettings({{"__RelayServer1", "http://one:52311/qxmirror/downloads"},
                                {"_TVKClient_RelaySelect_TertiaryRelayList", " a ; b  ;"},
                                {"_TVKClient_RelaySelect_FailoverRelay", "http://last:52311/"}});
  // The numbered relay comes first, then the list's entries, then the failover relay. From " a ; b
  // ;" come just "a" and "b": spaces are trimmed and the empty piece after the last semicolon is
  // dropped. Full URLs stay as written, while bare names become relay folder URLs.
  const std::vector<std::string> expected = {"http://one:52311/qxmirror/downloads",
                                             ClientSettings::BuildRelayFolderUrl(UText("a")).Text(),
                                             ClientSettings::BuildRelayFolderUrl(UText("b")).Text(),
                                             "http://last:52311/"};
  EXPECT_EQ(SecureRegistrationCandidates(), expected);
  // The expected values above use the same URL builder as the code under test, so one result is
  // pinned as literal text.
  EXPECT_EQ(expected[1], "http://a:52311/qxmirror/downloads/");
}

TEST_F(SecureRegistration, NoRelaySettingFailsWithoutATry) {
  CoreTests::UseClientSettings({});
  EXPECT_TRUE(SecureRegistrationCandidates().empty());
  EXPECT_FALSE(RunSecureRegistration(UText("password")));
}

}  // namespace

#include <filesystem>
#include <thread>

#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "crypto/client/client_authentication.h"
#include "crypto/client/tests/client_certificate_test_support.h"
#include "settings/client_folders.h"

namespace {

using ClientCertificateTest::ClientIssue;
using ClientCertificateTest::ClientPKI;
using ClientCertificateTest::RequestFor;

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ClientCertificateTest::WriteAll(path, bytes);
}

TEST_F(SecureRegistration, ExistingCredentialsNeedNoRelay) {
  WriteBytes(GetActionMastheadLocation().NativePath(), ClientPKI::Instance().Masthead("server384", "registrar384"));
  const std::string folder = ClientSettings::GetKeyStoragePath().NativePath();
  CertificateRequest request;
  const std::string pem = RequestFor(request, 900);
  std::filesystem::create_directories(folder);
  // The certificate below is issued for this request's key, so a key file left from earlier must
  // not stay in its place.
  std::filesystem::remove(folder + "/__ClientKey.pvk");
  request.WriteKeyFile(FileLocation(folder + "/__ClientKey.pvk"));
  WriteBytes(folder + "/__ClientCertificate.crt", ClientPKI::Instance().Issue(pem, "clientca384", ClientIssue()));
  WriteBytes(folder + "/__ClientCACertificate.crt", ClientPKI::Instance().PEM("clientca384"));
  // Matches the id 900 that the certificate request was made for.
  ClientSettings::SetComputerId(900);
  CoreTests::UseClientSettings({});
  // No relay is configured: only the credentials can make this true.
  EXPECT_TRUE(RunSecureRegistration(UText("password")));
  EXPECT_TRUE(HasClientAuthenticationMaterial());
  // Installed material, computer id and key files would outlast this test and let a later one in
  // the process find credentials.
  InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);
  ClientSettings::SetComputerId(0);
  std::filesystem::remove_all(folder);
}

// Run as a child: the stop it requests stays for the process.
TEST_F(SecureRegistration, DISABLED_AStopDuringTheWaitsEndsTheTries) {
  WriteBytes(GetActionMastheadLocation().NativePath(), ClientPKI::Instance().Masthead("server384", "registrar384"));
  CoreTests::UseClientSettings({{"__RelayServer1", "http://127.0.0.1:1/"},
                                {"__RelayServer2", "http://127.0.0.1:2/"},
                                {"_TVKClient_Register_AttemptCount", "3"},
                                {"_TVKClient_Register_AttemptMinDelaySeconds", "1"},
                                {"_TVKClient_Register_AttemptMaxDelaySeconds", "1"}});
  // The wait is bounded: 2000 polls of 10 ms, about 20 seconds, after which the stop is requested
  // anyway and the thread can be joined. The short poll lets the stop land within the one second
  // delay set above.
  std::thread stopper([] {
    // Once the first exchange has failed, the agent is asked to stop.
    for (int poll = 0; poll < 2000; ++poll) {
      if (CoreTests::ReadFile(CoreTests::TodaysLogPath()).find("Error collecting client certificate") !=
          std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ControlManager::Instance().RequestStop(15);
  });
  const auto start = std::chrono::steady_clock::now();
  const bool registered = RunSecureRegistration(UText("password"));
  // Taken before the join, so time the stopper thread still needs is not counted.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  stopper.join();
  const std::string log = CoreTests::ReadFile(CoreTests::TodaysLogPath());
  std::size_t sent = 0;
  for (std::size_t at = log.find("Sending key exchange request to"); at != std::string::npos;
       at = log.find("Sending key exchange request to", at + 1))
    ++sent;
  // The parent test searches for this exact text, so both must change together.
  std::printf("registered=%d sent=%zu quick=%d\n", registered, sent, elapsed < std::chrono::seconds(10));
}

TEST_F(SecureRegistration, AStopDuringTheWaitsEndsTheTries) {
  const CoreTests::ChildResult child = CoreTests::RunChild("SecureRegistration.DISABLED_AStopDuringTheWaitsEndsTheTries");
  // Two relays and three attempts would allow more exchanges, so a single one sent shows that the
  // stop ended the tries.
  EXPECT_NE(child.out.find("registered=0 sent=1 quick=1"), std::string::npos) << child.out << child.err;
}

}  // namespace
