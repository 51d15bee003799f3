#include "agent/registration/registration_send.h"

#include <string>
#include <vector>

#include "agent/registration/tests/registration_test_support.h"

using namespace RegistrationTests;

namespace {

class RegistrationSend : public RelayTest {};

TEST_F(RegistrationSend, TlsFirstAndClearTextOnlyWhenAllowed) {
  const std::string path = "/cgi-bin/qxmastrel/clientregister.exe?RequestType=RegisterMe60&Body=0";
  Relay().SetScript(Routes({Route(path, 200, "\"x-vantor-zozureva-computerid\": \"9,5,80\"", "ok")}));
  const struct {
    int port;
    ClearTextRetryInputs retry;
    std::size_t connections;  // to the clear-text port, each attempt one
    std::size_t answered;
    bool secure;
    bool rejected;
    const char* line;
  } cases[] = {
      {Relay().TlsPort(), {false, false, false, false}, 0, 1, true, false, "RegisterOnce: Attempting secure registration"},
      {Relay().ClearTextTlsPort(), {true, false, false, false}, 2, 1, false, false,
       "RegisterOnce: Registration backing off from SSL, attempting in clear text"},
      {Relay().ClearTextTlsPort(), {false, false, false, false}, 1, 0, true, true,
       "'x-tvk-minimum-supported-relay-level' masthead setting does not allow clear text registration."},
      {Relay().ClearTextTlsPort(), {true, true, false, false}, 1, 0, true, true,
       "RegisterOnce: Client authentication requires secure registration"},
      {Relay().ClearTextTlsPort(), {true, false, true, false}, 1, 0, true, true,
       "RegisterOnce: Client authentication requires secure registration"},
      {Relay().ClearTextTlsPort(), {true, false, false, true}, 1, 0, true, true,
       "RegisterOnce: Client authentication requires secure registration"},
  };
  const FileLocation target(CoreTests::Root() + "/__irg-send");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string url = "http://127.0.0.1:" + std::to_string(c.port) + path;
    RegisterHeaderHandler handler("", nullptr);
    HttpConnectionSettings settings;
    const RegistrationTransfer transfer = SendRegistrationRequest(url, handler, c.retry, target, settings);
    std::size_t connections = 0, answered = 0;
    for (const std::string& record : NewRequests())
      ++(record.find("clear-connection") != std::string::npos ? connections : answered);
    EXPECT_EQ(connections, c.connections);
    EXPECT_EQ(answered, c.answered);
    EXPECT_EQ(transfer.secure, c.secure);
    EXPECT_EQ(transfer.rejectRelay, c.rejected);
    EXPECT_TRUE(Contains(log_.Take(), c.line));
    if (c.rejected) {
      EXPECT_EQ(transfer.result.code, TransferStatus::TlsUnsupported);
    } else {
      EXPECT_EQ(transfer.result.code, TransferStatus::Success);
      EXPECT_EQ(handler.Value(RegisterAnswerHeader::ComputerId).ToStdString(), "9,5,80");
      EXPECT_EQ(transfer.fetchedUrl.substr(0, 5), c.secure ? "https" : "http:");
    }
  }
}

}  // namespace
