#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/registration/registration_request.h"
#include "testsupport/peer.h"

namespace {

// The query's pairs as Python's parser reads them, one "name=value" a line.
std::string PythonPairs(const std::string& url) {
  return TestPeer::RunWithStdin(
      "python3 -c 'import sys,urllib.parse as u; q=u.urlsplit(sys.stdin.read()).query; "
      "[print(k+\"=\"+v) for k,v in u.parse_qsl(q, keep_blank_values=True)]'",
      url);
}

TEST(RegistrationQuery, FieldsInOrderAsAParserReadsThem) {
  RegistrationQuery query;
  query.registrationUrl = "http://127.0.0.1:52311/cgi-bin/qxmastrel/clientregister.exe";
  query.computerId = 77;
  query.sequenceNumber = 4;
  query.root = "http://server:52311";
  query.adapterInfo = {"00:11:22:33:44:55_10.0.0.0/8_10.1.2.3_1"};
  query.adapterIpv6 = {"00:11:22:33:44:55^fe80::/64_0"};
  const std::string url = BuildRegistrationQuery(query);
  EXPECT_EQ(url.substr(0, url.find('&')), query.registrationUrl + "?RequestType=RegisterMe60");
  EXPECT_EQ(PythonPairs(url),
            "RequestType=RegisterMe60\nClientVersion=11.0.5.203\nBody=77\nSequenceNumber=4\n"
            "MinRelayVersion=6.0.0.0\nCanHandleMVPings=1\nRoot=http://server:52311\n"
            "AdapterInfo=00:11:22:33:44:55_10.0.0.0/8_10.1.2.3_1\nAdapterIpv6=00:11:22:33:44:55^fe80::/64_0\n");
}

TEST(RegistrationQuery, HopsSentOnlyWithinOneTo254) {
  const struct {
    std::uint16_t hops;
    bool sent;
  } cases[] = {{0, false}, {1, true}, {254, true}, {255, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hops);
    RegistrationQuery query;
    query.registrationUrl = "http://h/r";
    query.minHops = c.hops;
    query.maxHops = c.hops;
    query.encryptedReports = true;
    const std::string url = BuildRegistrationQuery(query);
    const std::string tail = "&MinRelayVersion=7.1.1.0&CanHandleMVPings=1";
    const std::string hops = c.sent ? "&MinHops=" + std::to_string(c.hops) + "&MaxHops=" + std::to_string(c.hops) : "";
    EXPECT_EQ(url, "http://h/r?RequestType=RegisterMe60&ClientVersion=11.0.5.203&Body=0&SequenceNumber=0" + tail + hops);
  }
}

TEST(RegistrationQuery, RequestTypeAfterInvalidation) {
  const struct {
    bool pending;
    std::uint64_t id;
    bool use60;
    RegistrationRequestType type;
    std::uint64_t sequence;
    bool storeTwo;
  } cases[] = {
      {true, 5, true, RegistrationRequestType::InvalidateAndReRegisterMe, 1, true},
      {true, 0, true, RegistrationRequestType::RegisterMe60, 9, false},
      {true, 0, false, RegistrationRequestType::RegisterMe, 9, false},
      {false, 5, false, RegistrationRequestType::RegisterMe, 9, false},
  };
  for (const auto& c : cases) {
    const RequestTypeChoice choice = ChooseRequestType(c.pending, c.id, c.use60, 9);
    EXPECT_EQ(choice.type, c.type);
    EXPECT_EQ(choice.sequenceNumber, c.sequence);
    EXPECT_EQ(choice.storeRegCountTwo, c.storeTwo);
  }
  EXPECT_STREQ(RegistrationRequestTypeText(RegistrationRequestType::InvalidateAndReRegisterMe),
               "InvalidateAndReRegisterMe");
}

TEST(RegistrationHeaders, ValueEncodedLikePythonsQuote) {
  const std::string values[] = {"plain-._~09AZaz", "a b/c:d,e", "100%\r\n", "\xC3\xA9t\xC3\xA9", ""};
  for (const auto& value : values) {
    SCOPED_TRACE(value);
    std::string text = "x: 1\r\n";
    AppendRequestHeader(text, UText("x-vantor-zozureva-register-mac-list"), UText(value));
    const std::string quoted = TestPeer::RunWithStdin(
        // Escapes in lower-case hex, as the project's URL encoder writes them.
        "python3 -c 'import re,sys,urllib.parse as u; q=u.quote(sys.stdin.buffer.read(), safe=\"-._~\"); "
        "sys.stdout.write(re.sub(\"%..\", lambda m: m.group(0).lower(), q))'",
        value);
    EXPECT_EQ(text, "x: 1\r\nx-vantor-zozureva-register-mac-list: " + quoted + "\r\n");
  }
}

TEST(AdapterEntries, SplitTrimmedCutToFive) {
  const struct {
    const char* text;
    bool overrideSet;
    std::vector<std::string> entries;
  } cases[] = {
      {"a_1, b_0,", false, {"a_1", "b_0"}},
      {"a,b,c,d,e,f,g,", false, {"a", "b", "c", "d", "e"}},
      {"a,", true, {}},
      {"", false, {}},
      {"a,,b,", false, {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AdapterEntries(UText(c.text), c.overrideSet), c.entries);
  }
}

}  // namespace
