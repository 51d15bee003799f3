/*
 * Exercises RegisterOnce against a scripted relay on local ports, and then the text, route and
 * sequence functions by themselves. A typical case scripts the relay's answer, calls Register, and
 * compares the returned flags, the recorded requests, the log lines, the stored client settings
 * and the relay chain file. Much of that state is shared by the whole process, so SetUp puts a
 * known baseline in place before each RegisterOnceTest case. Cases that change other shared state,
 * such as the masthead level or installed keys, put it back themselves.
 */
#include "agent/registration/register_once.h"

#include <openssl/pem.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/option_groups.h"
#include "agent/core/relay_urls.h"
#include "agent/registration/client_identification.h"
#include "agent/registration/relay_routes.h"
#include "agent/registration/tests/registration_test_support.h"
#include "crypto/client/client_authentication.h"
#include "crypto/openssl/crypto_module_state.h"
#include "http/client/persistent_connection.h"
#include "http/client/request_engine.h"
#include "platform/files/storage_locations.h"
#include "platform/net/host_names.h"

using namespace RegistrationTests;

namespace {

// Serves both as the route prefix in relay scripts and as the path of the URLs handed to
// RegisterOnce, so the two cannot drift apart.
const std::string kCgi = "/cgi-bin/qxmastrel/clientregister.exe";

// A route answering every path that starts with `prefix`.
std::string PrefixRoute(const std::string& prefix, int status, const std::string& headers, const std::string& body) {
  return "{\"prefix\": \"" + prefix + "\", \"status\": " + std::to_string(status) + ", \"headers\": {" + headers +
         "}, \"body\": \"" + body + "\"}";
}

// The scheme is http even for the TLS port. RegisterOnce picks the scheme itself: a successful
// attempt on the TLS port is logged with an https URL.
std::string UrlOnPort(int port) { return "http://127.0.0.1:" + std::to_string(port) + kCgi; }

// What python's json module reads from a request record: one header, or the path.
std::string RecordField(const std::string& record, const std::string& expression) {
  // The expression is pasted into a single-quoted shell argument, so it must not contain a single
  // quote; its Python strings use double quotes. It must also yield a string, because
  // sys.stdout.write takes nothing else, which is why the client certificate is wrapped in str()
  // further down.
  return TestPeer::RunWithStdin("python3 -c 'import json,sys; r=json.loads(sys.stdin.read()); sys.stdout.write(" +
                                    expression + ")'",
                                record);
}
std::string Header(const std::string& record, const std::string& name) {
  // The "<absent>" default keeps a header that was not sent apart from one sent with an empty
  // value.
  return RecordField(record, "r[\"headers\"].get(\"" + name + "\", \"<absent>\")");
}

// Holds the seconds passed to RecordClockSet, which takes the place of the real clock setter so
// that no case changes the machine's time. It is global, so it has to be cleared before each
// count.
std::vector<std::int64_t> clockSets;
bool RecordClockSet(std::int64_t seconds) {
  clockSets.push_back(seconds);
  return true;
}

// Notes the calls as text in the order they arrive, so a case can check that a reset comes before
// a trim as well as which calls were made.
class RecordingMeasureLog final : public RegistrationMeasureLog {
 public:
  void Reset() override { calls.push_back("reset"); }
  void TrimToSize(std::uint64_t acknowledged) override { calls.push_back("trim " + std::to_string(acknowledged)); }
  std::vector<std::string> calls;
};

// Result of one RegisterOnce call: its return value, then the three flags it takes as output
// arguments. All start as false, so a true flag was set by the call. The failure table fills this
// struct by position, which makes the order of the fields matter.
struct Attempt {
  bool registered = false;
  bool rejectRelay = false;
  bool forwardRegistration = false;
  bool badResponse = false;
};

class RegisterOnceTest : public RelayTest {
 protected:
  // Baseline for the expectations below: no computer id, registration count 1, report sequence 1,
  // nothing pending and no hooks. For example, the successful case expects Body=0 and
  // SequenceNumber=1 in its query because of these values.
  void SetUp() override {
    RelayTest::SetUp();
    ClientSettings::SetComputerId(0);
    ClientSettings::SetRegCount(1);
    ClientSettings::SetReportSequenceNumber(1);
    ClientSettings::SetLastRegistrationServerVersion(UText("6.0.0.347"));
    ClientSettings::SetCurrentRelay(false, UText("127.0.0.1:" + std::to_string(Relay().TlsPort())));
    RegistrationState::SetInvalidateComputerIdPending(false);
    SetSetSystemTimeFromServer(false);
    ClearClientResetRequests();
    // Chain lines are kept on disk and would survive into the next case, where ChainFile would
    // find them.
    std::filesystem::remove_all(CoreTests::StorageFolder() + "/__TVKData/__Global/RelayChain");
    TheRegistrationHooks() = RegistrationHooks();
    clockSets.clear();
  }
  void TearDown() override {
    // A case may have hooked in an object that lives on its own stack, so the pointer must be gone
    // before anything else registers.
    TheRegistrationHooks() = RegistrationHooks();
    ClientSettings::GetSharedValues().automaticKeyExchange = false;
    ClientSettings::SetComputerId(0);
    ClearClientResetRequests();
  }

  // Collects the return value and output flags of one attempt with the fixture's tracker and
  // settings. Cases that don't care about the hop limits or the measurement log leave them at zero
  // and null.
  Attempt Register(const std::string& url, std::uint16_t minHops = 0, std::uint16_t maxHops = 0,
                   RegistrationMeasureLog* measureLog = nullptr) {
    Attempt attempt;
    attempt.registered = RegisterOnce(tracker_, false, url, attempt.rejectRelay, attempt.forwardRegistration,
                                      attempt.badResponse, minHops, maxHops, measureLog, settings_);
    return attempt;
  }

  // Joins the contents of the files in the chain folder, or gives "" when the folder does not
  // exist. Directory order is unspecified, so callers search for a piece of one line and do not
  // rely on the order of files.
  std::string ChainFile() {
    const std::string folder = CoreTests::StorageFolder() + "/__TVKData/__Global/RelayChain";
    if (!std::filesystem::exists(folder)) return "";
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) text += CoreTests::ReadFile(entry.path());
    return text;
  }

  // Reads the real system and monotonic clocks, but sets the time through RecordClockSet.
  ClockShiftTracker tracker_{ClockShiftTracker::Clocks{SystemTimeMicroseconds, MonotonicMilliseconds, RecordClockSet}};
  HttpConnectionSettings settings_;
};

// The count must stay at 1: it goes into the query as SequenceNumber, and nothing was sent that
// could have used it up.
TEST_F(RegisterOnceTest, AnEmptyUrlSendsNothingAndLeavesTheCount) {
  const Attempt attempt = Register("");
  EXPECT_FALSE(attempt.registered);
  EXPECT_TRUE(NewRequests().empty());
  EXPECT_EQ(ClientSettings::GetRegCount(), 1u);
}

// Follows one good answer into everything it changes. The adapter information header is present
// but empty here, and the attempt still has to succeed.
TEST_F(RegisterOnceTest, ASuccessfulAnswerIsStored) {
  Relay().SetScript(Routes({PrefixRoute(kCgi, 200,
                                        "\"x-vantor-zozureva-computerid\": \"123,5,52311\", "
                                        "\"x-vantor-server\": \"7;Main\", "
                                        "\"x-vantor-clientregister-version\": \"  9.5.1 build\", "
                                        "\"x-vantor-localrelay-version\": \"9.5.2\", "
                                        "\"x-vantor-zozureva-relay-chain\": \"r:5(relayA)\", "
                                        "\"x-tvk-wakeonlan-adapterinfo\": \"\"",
                                        "ok")}));
  // The minimum of 3 hops must show up in the query, while a maximum of 255 must be left out of
  // it.
  const Attempt attempt = Register(UrlOnPort(Relay().TlsPort()), 3, 255);
  EXPECT_TRUE(attempt.registered);
  EXPECT_FALSE(attempt.rejectRelay || attempt.forwardRegistration || attempt.badResponse);

  const std::vector<std::string> requests = NewRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(RecordField(requests[0], "r[\"kind\"]"), "tls");
  const std::string path = RecordField(requests[0], "r[\"path\"]");
  // Searching backwards from position 0 can match only at the start, so this is a prefix check
  // that leaves the rest of the query open.
  EXPECT_EQ(path.rfind(kCgi +
                           "?RequestType=RegisterMe60&ClientVersion=11.0.5.203&Body=0&SequenceNumber=1&"
                           "MinRelayVersion=7.1.1.0&CanHandleMVPings=1&MinHops=3",
                       0),
            0u)
      << path;
  EXPECT_EQ(path.find("MaxHops"), std::string::npos);
  EXPECT_EQ(Header(requests[0], "x-tvk-persistent-address"), "127.0.0.1");
  EXPECT_EQ(Header(requests[0], "x-vantor-zozureva-relay-chain"), "1");
  EXPECT_EQ(Header(requests[0], "x-vantor-zozureva-register-hardware-type"), "0");
  EXPECT_EQ(Header(requests[0], "x-vantor-zozureva-register-signature"), "<absent>");
  EXPECT_EQ(Header(requests[0], "x-tvk-persistent-connection"), "<absent>");
  // The list depends on the machine, so the expected text comes from evaluating the same relevance
  // expression here. The header carries it percent-encoded and is decoded before the comparison.
  std::string macList;
  EvaluateClientRelevanceAsText(UText(kMacListExpression), macList);
  EXPECT_EQ(RecordField(requests[0],
                        "__import__(\"urllib.parse\").parse.unquote(r[\"headers\"][\"x-vantor-zozureva-register-mac-"
                        "list\"])"),
            macList);

  // From "123,5,52311" the first field becomes the computer id and the third the listen port. The
  // registration count goes from 1 to 2, ready for the next request.
  EXPECT_EQ(ClientSettings::GetComputerId(), 123);
  EXPECT_EQ(ClientSettings::GetRegCount(), 2u);
  EXPECT_EQ(CoreTests::GlobalOptionInFile("ListenPort"), "52311");
  EXPECT_EQ(ClientSettings::GetServerId(), 7u);
  // The header handler reads values from the lower-cased header section.
  EXPECT_EQ(ClientSettings::GetServerName(), "main");
  // Of "  9.5.1 build" just the first word is stored, without the leading blanks.
  EXPECT_EQ(ClientSettings::GetLastRegistrationServerVersion().ToStdString(), "9.5.1");
  EXPECT_EQ(ClientSettings::GetLastRelayVersion().ToStdString(), "9.5.2");
  // The id went from 0 to 123, and a changed id schedules a client reset.
  EXPECT_TRUE(IsClientResetPending());
  const std::vector<std::string> lines = log_.Take();
  EXPECT_TRUE(Contains(lines, "Scheduling client reset; Computer id changed to 123"));
  EXPECT_TRUE(Contains(lines, "Registered with url 'https://127.0.0.1:" + std::to_string(Relay().TlsPort()) + kCgi +
                                  "?RequestType=RegisterMe60"));
  EXPECT_TRUE(Contains(lines, "Registration Server version 9.5.1 , Relay version 9.5.2"));
  EXPECT_TRUE(Contains(lines, "Relay does not require authentication."));
  // LocalHostName may return null, from which a std::string must not be built.
  const std::string host = LocalHostName() ? LocalHostName() : "";
  // "S" marks a successful attempt in the chain line, where failed ones carry "F". The chain text
  // appears in lower case for the same reason as the server name.
  EXPECT_NE(ChainFile().find(" - S - r:5(relaya) - c:123(" + host + ")\n"), std::string::npos) << ChainFile();
  // The answer's body file is gone.
  for (const auto& entry : std::filesystem::directory_iterator(CoreTests::StorageFolder()))
    EXPECT_NE(entry.path().filename().string().rfind("__irg", 0), 0u) << entry.path();
}

// Runs one row for each way an answered attempt can fail, starting from id 55 each time. The two
// signature rows drop the id to 0. The sequence number row keeps 55 but leaves an invalidation
// pending, and the remaining rows touch neither. The second row's body holds two error texts, and
// the one about the request type decides.
TEST_F(RegisterOnceTest, EachFailureOutcomeSetsItsFlagAndLogsAFailedChain) {
  const struct {
    const char* status;
    const char* body;
    Attempt flags;
    const char* line;
    std::int64_t idAfter;
    bool invalidatePending;
  } cases[] = {
      {"Invalid Sequence Number", "", {}, "RegisterOnce: Server requests invalidation of my computer id.", 55, true},
      {"", "Error: unknown request type Error: Different Deployment", {false, true, false, false},
       "Assuming pre-6.0 relay and rejecting.", 55, false},
      {"", "Error: Different Deployment", {false, true, false, false},
       "RegisterOnce: Response indicates relay is part of a different deployment.", 55, false},
      {"relayrejectclient", "", {false, true, false, false}, "RegisterOnce: Server rejects client.", 55, false},
      {"", "Error: (ForwardRegisterMe)", {false, false, true, false}, "Response: Error: (ForwardRegisterMe)", 55,
       false},
      {"Client Signature Required", "", {}, "Resetting computer ID", 0, false},
      {"Invalid Registration Signature", "", {}, "RegisterOnce: Server failed to verify the signature.", 0, false},
      {"", "no id", {false, false, false, true}, "RegisterOnce: Bad response format", 55, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The previous row may have cleared the id, set the pending flag or written a chain line, so
    // all three are put back before each attempt.
    ClientSettings::SetComputerId(55);
    RegistrationState::SetInvalidateComputerIdPending(false);
    std::filesystem::remove_all(CoreTests::StorageFolder() + "/__TVKData/__Global/RelayChain");
    const std::string headers = std::string("\"x-vantor-clientregister-status\": \"") + c.status +
                                "\", \"x-vantor-zozureva-relay-chain\": \"r:9(top)\"";
    Relay().SetScript(Routes({PrefixRoute(kCgi, 200, headers, c.body)}));
    const Attempt attempt = Register(UrlOnPort(Relay().TlsPort()));
    EXPECT_FALSE(attempt.registered);
    EXPECT_EQ(attempt.rejectRelay, c.flags.rejectRelay);
    EXPECT_EQ(attempt.forwardRegistration, c.flags.forwardRegistration);
    EXPECT_EQ(attempt.badResponse, c.flags.badResponse);
    EXPECT_TRUE(Contains(log_.Take(), c.line));
    EXPECT_EQ(ClientSettings::GetComputerId(), c.idAfter);
    EXPECT_EQ(RegistrationState::InvalidateComputerIdPending(), c.invalidatePending);
    // The failed chain line still carries the relay chain from the answer, since the headers were
    // received even though the registration was refused.
    EXPECT_NE(ChainFile().find(" - F - r:9(top) - c:"), std::string::npos) << ChainFile();
    // Each failure costs a single request. NewRequests has to be read in each pass, or the records
    // of one row would be counted in the next.
    EXPECT_EQ(NewRequests().size(), 1u);
  }
}

// With id 55 and count 9, the pending invalidation is sent with sequence number 1 and the count
// ends at 2. With id 0 there is nothing to invalidate: an ordinary request goes out with sequence
// number 9 and the count ends at 10.
TEST_F(RegisterOnceTest, InvalidationIsAskedForWithSequenceOneOnlyWithAnId) {
  Relay().SetScript(Routes({PrefixRoute(kCgi, 200, "\"x-vantor-zozureva-computerid\": \"55,1,52311\"", "")}));
  const struct {
    std::int64_t id;
    const char* query;
    std::uint32_t regCountAfter;
  } cases[] = {
      {55, "?RequestType=InvalidateAndReRegisterMe&ClientVersion=11.0.5.203&Body=55&SequenceNumber=1&", 2},
      // Without an id the pending invalidation is dropped.
      {0, "?RequestType=RegisterMe60&ClientVersion=11.0.5.203&Body=0&SequenceNumber=9&", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Set again in each pass, because the scripted answer stores id 55 and would otherwise spoil
    // the row that needs no id.
    ClientSettings::SetComputerId(c.id);
    ClientSettings::SetRegCount(9);
    ClientSettings::SetLastRegistrationServerVersion(UText("6.0.0.347"));
    RegistrationState::SetInvalidateComputerIdPending(true);
    Register(UrlOnPort(Relay().TlsPort()));
    const std::vector<std::string> requests = NewRequests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string path = RecordField(requests[0], "r[\"path\"]");
    EXPECT_EQ(path.rfind(kCgi + c.query, 0), 0u) << path;
    EXPECT_EQ(ClientSettings::GetRegCount(), c.regCountAfter);
    // The flag outlives a request that asked for the invalidation, even a successful one, but is
    // cleared when there was no id to invalidate.
    EXPECT_EQ(RegistrationState::InvalidateComputerIdPending(), c.id != 0);
  }
}

TEST_F(RegisterOnceTest, ATransferFailureLogsTheUrlAndGetUrlFailedInTheChain) {
  // This route closes the connection instead of answering, so there are no headers to read. The
  // chain line then has "GetURL failed" where the relay chain would stand.
  Relay().SetScript("{\"routes\": [{\"prefix\": \"" + kCgi + "\", \"close\": true}]}");
  const Attempt attempt = Register(UrlOnPort(Relay().TlsPort()));
  EXPECT_FALSE(attempt.registered);
  EXPECT_TRUE(Contains(log_.Take(), "RegisterOnce: GetURL failed - "));
  EXPECT_NE(ChainFile().find(" - F - GetURL failed - c:"), std::string::npos) << ChainFile();
}

TEST_F(RegisterOnceTest, AHungRelayFailsTheAttempt) {
  // The tick is shared by later transfers, so it is shortened for this one call and put back
  // before the checks.
  const auto tick = TransferTick();
  SetTransferTick(std::chrono::milliseconds(1));
  const Attempt attempt = Register(UrlOnPort(Relay().HungPort()));
  SetTransferTick(tick);
  EXPECT_FALSE(attempt.registered);
  EXPECT_TRUE(Contains(log_.Take(), "RegisterOnce: GetURL failed - "));
}

// Both ports give a successful registration, but the clock setter may run just for the TLS one.
// The setting that permits it is switched on for both rows, so the transport alone makes the
// difference.
TEST_F(RegisterOnceTest, TheMachineClockIsSetOnlyFromATlsAnswer) {
  Relay().SetScript(Routes({PrefixRoute(kCgi, 200, "\"x-vantor-zozureva-computerid\": \"12,1,52311\"", "")}));
  SetSetSystemTimeFromServer(true);
  const struct {
    int port;
    std::size_t sets;
    const char* url;
  } cases[] = {
      {Relay().TlsPort(), 1, "Registered with url 'https://"},
      {Relay().ClearTextTlsPort(), 0, "Registered with url 'http://"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    clockSets.clear();
    // Taken in whole seconds before the attempt, to match the unit passed to the clock setter. The
    // tolerance of 5 seconds covers the rounding and the time the exchange takes.
    const std::int64_t before = SystemTimeMicroseconds() / 1000000;
    EXPECT_TRUE(Register(UrlOnPort(c.port)).registered);
    ASSERT_EQ(clockSets.size(), c.sets);
    // The relay's "date:" is its clock's, to the second.
    for (const std::int64_t seconds : clockSets) EXPECT_LE(std::abs(seconds - before), 5);
    EXPECT_TRUE(Contains(log_.Take(), c.url));
  }
}

TEST_F(RegisterOnceTest, ClearTextIsNotTriedWhenTheMastheadForbidsIt) {
  ControlManager::Instance().SetSecondVersionFromText(UText("9.0.0.0"));
  const Attempt attempt = Register(UrlOnPort(Relay().ClearTextTlsPort()));
  ControlManager::Instance().SetSecondVersionFromText(UText());
  EXPECT_FALSE(attempt.registered);
  EXPECT_TRUE(attempt.rejectRelay);
  std::size_t answered = 0;
  // Adds one for each record that lacks the text "clear-connection". Connections to the port may
  // be recorded, but no request may have been answered on one of them.
  for (const std::string& record : NewRequests()) answered += record.find("clear-connection") == std::string::npos;
  EXPECT_EQ(answered, 0u);
  // No answer was read: no chain line.
  EXPECT_EQ(ChainFile(), "");
}

// Makes a throwaway CA, places its certificate where the client looks for it, and checks how the
// hardware text travels in each of three situations. The private key stays with the test, which
// needs it to open the envelope.
TEST_F(RegisterOnceTest, HardwareInformationIsEnvelopedForTheCaCertificate) {
  // The process id in the name keeps runs that share the same root folder from overwriting each
  // other's key.
  const std::string folder = CoreTests::Root() + "/ca-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  TestPeer::Run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + folder + "/ca.key -out " + folder +
                "/ca.crt -days 1 -subj /CN=deployment 2>/dev/null");
  const std::string keyStorage = ClientSettings::GetKeyStoragePath().NativePath();
  const std::string caFile = keyStorage + "/__ClientCACertificate.crt";
  std::filesystem::create_directories(keyStorage);
  Relay().SetScript(Routes({PrefixRoute(kCgi, 200, "\"x-vantor-zozureva-computerid\": \"12,1,52311\"", "")}));
  // The agent brings the library up at start-up.
  CryptoModule::MarkInitialized();
  // The client's identity text names the agent's executable.
  StorageLocations::SetExecutableLocation(FileLocation(std::filesystem::read_symlink("/proc/self/exe").string()));
  std::string information;
  // Evaluated once before the loop as the expected text. Stopping here on failure avoids comparing
  // the later results with an empty string.
  ASSERT_TRUE(EvaluateClientRelevanceAsText(UText(kClientInformationExpression), information));

  const struct {
    bool caFile;
    const char* level;  // the masthead's minimum supported relay level
    const char* header;  // "enveloped", "clear" or "<absent>"
  } cases[] = {{true, "", "enveloped"}, {false, "", "<absent>"}, {true, "9.0.0.0", "clear"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    if (c.caFile)
      std::filesystem::copy_file(folder + "/ca.crt", caFile, std::filesystem::copy_options::overwrite_existing);
    else
      std::filesystem::remove(caFile);
    ControlManager::Instance().SetSecondVersionFromText(UText(c.level));
    Register(UrlOnPort(Relay().TlsPort()));
    ControlManager::Instance().SetSecondVersionFromText(UText());
    const std::vector<std::string> requests = NewRequests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string header = Header(requests[0], "x-vantor-zozureva-register-hardware-info");
    if (std::string(c.header) == "<absent>") {
      EXPECT_EQ(header, "<absent>");
    } else if (std::string(c.header) == "clear") {
      EXPECT_EQ(RecordField(requests[0],
                            "__import__(\"urllib.parse\").parse.unquote(r[\"headers\"][\"x-vantor-zozureva-register-"
                            "hardware-info\"])"),
                information);
    } else {
      // Undoes the layers from the outside in: percent-encoding, then base64, then a DER-encoded
      // CMS message decrypted with the CA's key. The decoded bytes go to sys.stdout.buffer because
      // the text stream accepts only strings.
      const std::string decrypted = TestPeer::RunWithInputFile(
          "python3 -c 'import json,sys,base64,urllib.parse; r=json.loads(sys.stdin.read()); "
          "sys.stdout.buffer.write(base64.b64decode(urllib.parse.unquote(r[\"headers\"][\"x-vantor-zozureva-register-"
          "hardware-info\"])))' < \"$IN\" | openssl cms -decrypt -inform DER -inkey " +
              folder + "/ca.key -recip " + folder + "/ca.crt",
          requests[0]);
      EXPECT_EQ(decrypted, information);
    }
  }
  // The key storage folder outlives this case, and a certificate left there would make later
  // registrations send the hardware header.
  std::filesystem::remove(caFile);
  std::filesystem::remove_all(folder);
}

// Registers with a client key installed and has openssl check the signature header against the MAC
// list. The successful case above has no key installed and expects that header to be absent.
TEST_F(RegisterOnceTest, TheMacListIsSignedWithTheClientKey) {
  X509* certificate = nullptr;
  EVP_PKEY* key = MadeKeyAndCertificate(certificate);
  ASSERT_NE(key, nullptr);
  InstallClientAuthenticationMaterial(key, certificate, nullptr, nullptr);
  ClientSettings::SetComputerId(77);
  Relay().SetScript(Routes({PrefixRoute(kCgi, 200, "\"x-vantor-zozureva-computerid\": \"77,1,52311\"", "")}));
  EXPECT_TRUE(Register(UrlOnPort(Relay().TlsPort())).registered);
  // Uninstalls the material before the checks, so that a failing one cannot leave the key active
  // for later cases. The test's own key and certificate are still needed below and are freed
  // there.
  InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);

  const std::vector<std::string> requests = NewRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(RecordField(requests[0], "str(r[\"clientCert\"])"), "None");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  char* bytes = nullptr;
  const long length = BIO_get_mem_data(bio, &bytes);
  // BIO_get_mem_data returns a pointer into the BIO's own buffer, so the bytes must be copied
  // before BIO_free.
  const std::string publicKey(bytes, static_cast<std::size_t>(length));
  BIO_free(bio);
  EVP_PKEY_free(key);
  X509_free(certificate);

  const std::string folder = CoreTests::Root() + "/signature";
  std::filesystem::create_directories(folder);
  CoreTests::WriteFile(folder + "/public.pem", publicKey);
  // Writes the percent-decoded list and the signature's raw bytes to two files for openssl to
  // compare. What is signed is the decoded text, not the encoded form in the header. The record's
  // path goes in as a script argument because the shell does not expand "$IN" within the single
  // quotes.
  const std::string verified = TestPeer::RunWithInputFile(
      "python3 -c 'import json,sys,urllib.parse; r=json.loads(open(sys.argv[1]).read()); h=r[\"headers\"]; "
      "open(\"" + folder + "/mac\", \"wb\").write(urllib.parse.unquote(h[\"x-vantor-zozureva-register-mac-list\"])"
      ".encode()); open(\"" + folder + "/sig\", \"wb\").write(bytes.fromhex(h[\"x-vantor-zozureva-register-signature\"]))"
      "' \"$IN\" && openssl dgst -sha256 -verify " + folder + "/public.pem -signature " + folder + "/sig " + folder + "/mac",
      requests[0]);
  EXPECT_EQ(verified, "Verified OK\n");
  const std::string signature = Header(requests[0], "x-vantor-zozureva-register-signature");
  EXPECT_EQ(signature.find_first_not_of("0123456789abcdef"), std::string::npos);
  // 512 lower-case hex digits are 256 bytes, the length of a signature made with a 2048-bit RSA
  // key.
  EXPECT_EQ(signature.size(), 512u);
  std::filesystem::remove_all(folder);
}

// The two settings make the request ask for a persistent connection and name the subnet, whatever
// the answer will be. The answer's code then decides the state: " 0" leaves the connection closed
// and entitled to open, while a missing header or "4" asks for a reset.
TEST_F(RegisterOnceTest, PersistentConnectionWishAndAnswerCodes) {
  CoreTests::UseClientSettings({{"_TVKClient_PersistentConnection_Enabled", "1"},
                                {"_TVKClient_PersistentConnection_SubnetCidrOverride", "10.1.0.0/16"}});
  ThePersistentConnection().MarkClosed();
  const struct {
    const char* header;
    PersistentConnectionState state;
    const char* line;
  } cases[] = {
      {"", PersistentConnectionState::ResetRequested,
       "RegisterOnce: Client is not eligible for a persistent connection. It is connected to the root server"},
      {", \"x-tvk-persistent-connection\": \" 0\"", PersistentConnectionState::Closed,
       "RegisterOnce: Client is entitled to open a persistent connection."},
      {", \"x-tvk-persistent-connection\": \"4\"", PersistentConnectionState::ResetRequested,
       "The relay reached the maximum number of persistent connections available."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The first row ends with ResetRequested, so without this the Closed state expected in the
    // second would not prove anything.
    ThePersistentConnection().MarkClosed();
    Relay().SetScript(Routes(
        {PrefixRoute(kCgi, 200, std::string("\"x-vantor-zozureva-computerid\": \"12,1,52311\"") + c.header, "")}));
    EXPECT_TRUE(Register(UrlOnPort(Relay().TlsPort())).registered);
    EXPECT_EQ(ThePersistentConnection().State(), c.state);
    EXPECT_TRUE(Contains(log_.Take(), c.line));
    const std::vector<std::string> requests = NewRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Header(requests[0], "x-tvk-persistent-connection"), "1");
    EXPECT_EQ(Header(requests[0], "x-tvk-persistent-subnet"), "10.1.0.0/16");
  }
}

// The parent setting is not enough by itself. Without the local service there is just the
// registration request; with it a second request follows over TLS, carrying id 123 from the
// answer.
TEST_F(RegisterOnceTest, TheLocalServiceIsAskedToOpenItsParentConnection) {
  CoreTests::UseClientSettings({{"_TVKRelay_PersistentConnection_OpenParent", "1"}});
  Relay().SetScript(Routes({PrefixRoute(kCgi, 200, "\"x-vantor-zozureva-computerid\": \"123,1,52311\"", ""),
                            PrefixRoute("/OpenPersistentConnection", 200, "", "")}));
  // The local service's certificate is the relay's: the strict check of the request accepts it.
  SetRequestTunnelCertificate(FileLocation(Relay().CertificateFile()));
  for (const bool service : {false, true}) {
    SCOPED_TRACE(service);
    // The unary plus turns each lambda into a plain function pointer, which gives both branches of
    // the conditional the same type.
    TheRegistrationHooks().hasPontrelService = service ? +[] { return true; } : +[] { return false; };
    EXPECT_TRUE(Register(UrlOnPort(Relay().TlsPort())).registered);
    const std::vector<std::string> requests = NewRequests();
    ASSERT_EQ(requests.size(), service ? 2u : 1u);
    if (service) {
      EXPECT_EQ(RecordField(requests[1], "r[\"path\"]"), "/OpenPersistentConnection?computer-id=123");
      EXPECT_EQ(RecordField(requests[1], "r[\"kind\"]"), "tls");
    }
  }
  // The certificate is shared by later requests, so it is cleared again.
  SetRequestTunnelCertificate(FileLocation());
}

// An answer with this header must raise both the refresh request and the full report flag. Both
// live in shared objects, so they are lowered beforehand to make the check meaningful and
// afterwards to protect later cases.
TEST_F(RegisterOnceTest, ForcedRefreshAsksForAFullReport) {
  ClientSettings::SetFullReportNeeded(false);
  ControlManager::Instance().refreshRequested = false;
  Relay().SetScript(Routes({PrefixRoute(
      kCgi, 200, "\"x-vantor-zozureva-computerid\": \"12,1,52311\", \"x-tvk-command-forcerefresh\": \"TRUE\"", "")}));
  EXPECT_TRUE(Register(UrlOnPort(Relay().TlsPort())).registered);
  EXPECT_TRUE(ControlManager::Instance().refreshRequested.load());
  EXPECT_TRUE(ClientSettings::IsFullReportNeeded());
  EXPECT_TRUE(Contains(log_.Take(), "RegisterOnce: Server has detected a possible rollback"));
  ClientSettings::SetFullReportNeeded(false);
  ControlManager::Instance().refreshRequested = false;
}

// The fifth field is the acknowledged report. With sequence 41, acknowledging 40 trims to 40.
// Acknowledging 50 is ahead of the client, so the log is reset, then trimmed to 50, and the
// sequence moves to 51. With the fourth field at 0 the same 50 causes a trim alone. Without the
// extra fields the log is not touched.
TEST_F(RegisterOnceTest, TheAcknowledgedReportTrimsTheMeasurementLog) {
  const struct {
    const char* computerId;
    std::uint32_t sequence;
    std::vector<std::string> calls;
    std::uint32_t sequenceAfter;
  } cases[] = {
      {"123,5,52311", 41, {}, 41},
      {"123,5,52311,1,40", 41, {"trim 40"}, 41},
      {"123,5,52311,1,50", 41, {"reset", "trim 50"}, 51},
      {"123,5,52311,0,50", 41, {"trim 50"}, 41},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.computerId);
    ClientSettings::SetReportSequenceNumber(c.sequence);
    Relay().SetScript(Routes({PrefixRoute(
        kCgi, 200, std::string("\"x-vantor-zozureva-computerid\": \"") + c.computerId + "\"", "")}));
    RecordingMeasureLog measureLog;
    EXPECT_TRUE(Register(UrlOnPort(Relay().TlsPort()), 0, 0, &measureLog).registered);
    EXPECT_EQ(measureLog.calls, c.calls);
    EXPECT_EQ(ClientSettings::GetReportSequenceNumber(), c.sequenceAfter);
  }
}

TEST_F(RegisterOnceTest, TheLocalAddressReachesTheInterfaceSelection) {
  struct Selection final : RegistrationInterfaceSelection {
    void OnRegistrationLocalAddress(const std::string& address) override { addresses.push_back(address); }
    std::vector<std::string> addresses;
  } selection;
  // Points at a local object, which TearDown drops from the hooks once the case is over.
  TheRegistrationHooks().interfaceSelection = &selection;
  Relay().SetScript(Routes({PrefixRoute(kCgi, 200, "\"x-vantor-zozureva-computerid\": \"12,1,52311\"", "")}));
  EXPECT_TRUE(Register(UrlOnPort(Relay().TlsPort())).registered);
  EXPECT_EQ(selection.addresses, std::vector<std::string>{"127.0.0.1"});
  // The address reported to the hook is also kept as a record in the control manager.
  EXPECT_EQ(IPAddress::Format(ControlManager::Instance().LocalAddressRecord()).ToStdString(), "127.0.0.1");
}

// Checks the decision alone, without a relay. For sequence 41, acknowledging 45 stores 46, asks
// for a full report and resets the log. Acknowledging 39 stores 41 and resends from 40, while 20
// resends from 21 and stores nothing. Acknowledging 0 asks for a full report but keeps the log.
// The plans are filled by position, so the field order of ReportReconciliation matters.
TEST(ReportSequence, ReconciliationTable) {
  const struct {
    const char* header;
    std::uint32_t sequence, lastFull;
    ReportReconciliation plan;
  } cases[] = {
      {"1,0,80", 41, 1, {}},
      {"1,0,80,1,40", 41, 1, {false, 0, false, false, false, 0, true, 40}},
      {"1,0,80,0,7", 41, 1, {false, 0, false, false, false, 0, true, 7}},
      {"1,0,80,1,45", 41, 1, {true, 46, true, true, false, 0, true, 45}},
      {"1,0,80,1,0", 41, 1, {false, 0, true, false, false, 0, true, 0}},
      {"1,0,80,1,39", 41, 1, {true, 41, false, false, true, 40, true, 39}},
      {"1,0,80,1,20", 41, 1, {false, 0, false, false, true, 21, true, 20}},
      // The full report the relay knows of is older than the last one sent: nothing to resend.
      {"1,0,80,1,20,30", 41, 30, {false, 0, false, false, false, 0, true, 20}},
      {"1,0,80,1,20,30", 41, 29, {false, 0, false, false, true, 21, true, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    ComputerIdFields fields;
    ASSERT_TRUE(ParseComputerIdHeader(UText(c.header), fields));
    const ReportReconciliation plan = ReconcileReportSequence(fields, c.sequence, c.lastFull);
    EXPECT_EQ(plan.storeSequence, c.plan.storeSequence);
    EXPECT_EQ(plan.sequence, c.plan.sequence);
    EXPECT_EQ(plan.fullReport, c.plan.fullReport);
    EXPECT_EQ(plan.resetMeasureLog, c.plan.resetMeasureLog);
    EXPECT_EQ(plan.resend, c.plan.resend);
    EXPECT_EQ(plan.resendFrom, c.plan.resendFrom);
    EXPECT_EQ(plan.trim, c.plan.trim);
    EXPECT_EQ(plan.trimTo, c.plan.trimTo);
  }
}

// Leading blanks are skipped and the word ends at the next blank or at the end of the text. Text
// made of blanks alone gives "".
TEST(RegistrationText, FirstWordAndResponseLine) {
  EXPECT_EQ(FirstWord(UText("  9.5.1 build 3")), "9.5.1");
  EXPECT_EQ(FirstWord(UText("9.5.1")), "9.5.1");
  EXPECT_EQ(FirstWord(UText("   ")), "");
}

// An empty route and ":direct" both mean no proxy. Colons inside brackets belong to the IPv6
// address, and the brackets stay part of the host. A port that does not fit 16 bits, such as
// 99999, gives 0 while the host is kept.
TEST(RelayRoutes, ProxyOfTheRouteUnderTheCursor) {
  const struct {
    const char* route;
    const char* host;
    std::uint16_t port;
  } cases[] = {
      {"", "", 0},
      {":direct", "", 0},
      {"proxy.example:8080", "proxy.example", 8080},
      {"[fd00::1]:3128", "[fd00::1]", 3128},
      {"[fd00::1]", "[fd00::1]", 0},
      {"proxy:99999", "proxy", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    const RouteProxy proxy = ParseRouteProxy(c.route);
    EXPECT_EQ(proxy.host, c.host);
    EXPECT_EQ(proxy.port, c.port);
  }
  RelayRouteList& routes = TheRelayRouteList();
  // The list is shared by the process, so it is emptied before use and again at the end.
  routes.Clear();
  EXPECT_FALSE(MakeClientHttpConnectionSettings(false).UsesProxy());
  routes.Add("proxy.example:8080");
  routes.Add(":direct");
  HttpConnectionSettings settings = MakeClientHttpConnectionSettings(false);
  EXPECT_EQ(settings.proxyHost.AsUText().ToStdString(), "proxy.example");
  EXPECT_EQ(settings.proxyPort, 8080);
  // With the argument true the proxy is left out, although the current route still names one.
  EXPECT_FALSE(MakeClientHttpConnectionSettings(true).UsesProxy());
  EXPECT_TRUE(routes.Advance());
  EXPECT_FALSE(MakeClientHttpConnectionSettings(false).UsesProxy());
  // Advancing past the last route returns false and puts the cursor back on the first, as the next
  // check shows.
  EXPECT_FALSE(routes.Advance());
  EXPECT_EQ(routes.Current(), "proxy.example:8080");
  routes.Clear();
}

// Pins the exact relevance text for each family. The boolean becomes the trailing "1," or "0,",
// and a subnet override adds a condition on the cidr string, while an empty one adds none. The
// length of 17 is that of a MAC address as text: twelve hex digits and five separators.
TEST(AdapterExpressions, FlagAndOverridePieces) {
  EXPECT_EQ(AdapterExpression(AdapterFamily::IPv4, true, ""),
            "(mac address of it as string & \"_\" & cidr string of it & \"_\" & address of it as string & \"_\" & "
            "\"1,\") of ipv4 interfaces whose ( up of it and exists mac address of it and length of mac address of "
            "it = 17 and exists cidr string of it and exists address of it ) of network");
  EXPECT_EQ(AdapterExpression(AdapterFamily::IPv6, false, "fd00::/64"),
            "(mac address of it as string & \"^\" & cidr address of it & \"_\" & \"0,\") of ipv6 interfaces whose ( "
            "exists mac address of it and length of mac address of it = 17 and exists cidr address of it and (cidr "
            "string of it as string) = \"fd00::/64\") of adapters whose ( up of it ) of network");
}

}  // namespace
