/*
 * Runs RegisterHeaderHandler through one HTTP exchange with a scripted relay and checks both
 * directions of it. The query is built first, the relay is given a route for the resulting path,
 * and the handler goes into FetchFromRelay with the extra request headers and a callback for the
 * local address. Afterwards the answer headers are read back from the handler, and the request the
 * relay recorded is searched for what was sent.
 */
#include "agent/registration/register_header_handler.h"

#include <string>
#include <vector>

#include "agent/registration/registration_request.h"
#include "agent/registration/relay_queries.h"
#include "agent/registration/tests/registration_test_support.h"

using namespace RegistrationTests;

namespace {

class RegisterExchange : public RelayTest {};

TEST_F(RegisterExchange, RequestCarriesQueryAndHeadersAndAnswerHeadersAreKept) {
  RegistrationQuery query;
  query.registrationUrl = HttpBase() + "/cgi-bin/qxmastrel/clientregister.exe";
  query.computerId = 123;
  query.sequenceNumber = 1;
  query.requestType = RegistrationRequestType::InvalidateAndReRegisterMe;
  query.minHops = 1;
  const std::string url = BuildRegistrationQuery(query);
  // Cutting the base off the built URL leaves path plus query string, so the route and the later
  // check on the recorded request both use the very text that was requested.
  const std::string path = url.substr(HttpBase().size());
  Relay().SetScript(Routes({Route(path, 200,
                                  "\"x-vantor-zozureva-computerid\": \"123,5,52311\", "
                                  "\"x-vantor-server\": \"7;Main\", "
                                  "\"x-vantor-zozureva-relay-chain\": \"r:5(relayA)\", "
                                  "\"x-vantor-authenticating\": \"True\"",
                                  "ok")}));
  std::string extra;
  AppendRequestHeader(extra, UText("x-vantor-zozureva-relay-chain"), UText("1"));
  std::vector<std::string> addresses;
  RegisterHeaderHandler handler(extra, [&](const std::string& address) { addresses.push_back(address); });
  const HttpResult result = FetchFromRelay(UText(url), handler, UText("RegisterOnce"));
  EXPECT_EQ(result.code, TransferStatus::Success);
  EXPECT_EQ(handler.Value(RegisterAnswerHeader::ComputerId).ToStdString(), "123,5,52311");
  // The base handler reads values from the lower-cased header section.
  EXPECT_EQ(handler.Value(RegisterAnswerHeader::Server).ToStdString(), "7;main");
  EXPECT_EQ(handler.Value(RegisterAnswerHeader::RelayChain).ToStdString(), "r:5(relaya)");
  EXPECT_EQ(handler.Value(RegisterAnswerHeader::Authenticating).ToStdString(), "true");
  // The scripted answer has no such header, and a header that is absent reads as empty text
  // instead of failing.
  EXPECT_TRUE(handler.Value(RegisterAnswerHeader::PersistentConnection).IsEmpty());
  // Comparing the whole vector also proves that the callback ran exactly once in the exchange.
  EXPECT_EQ(addresses, std::vector<std::string>{"127.0.0.1"});

  const std::vector<std::string> requests = NewRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\"path\": \"" + path + "\""), std::string::npos) << requests[0];
  EXPECT_NE(path.find("?RequestType=InvalidateAndReRegisterMe&ClientVersion=11.0.5.203&Body=123&SequenceNumber=1&"
                      "MinRelayVersion=6.0.0.0&CanHandleMVPings=1&MinHops=1"),
            std::string::npos);
  EXPECT_NE(requests[0].find("\"x-tvk-persistent-address\": \"127.0.0.1\""), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("\"x-vantor-zozureva-relay-chain\": \"1\""), std::string::npos) << requests[0];
}

// A descriptor that cannot be queried gives an empty address, so callers must expect "" as a
// result.
TEST(LocalAddressOfSocket, EmptyForABadDescriptor) { EXPECT_EQ(LocalAddressOfSocket(-1), ""); }

}  // namespace
