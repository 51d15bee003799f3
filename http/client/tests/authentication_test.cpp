// Basic answers against python3's base64 and against what curl itself sends, the challenge
// scan over mixed scheme lists, and the header-field lookup.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "http/client/http_authentication.h"
#include "testsupport/peer.h"

namespace {

std::string Text(UText text) { return std::string(text.begin, text.Length()); }
std::string Text(const AutoUString<UTF8>& text) { return Text(text.AsUText()); }

HttpConnectionSettings WithCredentials(const char* proxyUser, const char* proxyPassword, const char* serverUser,
                                       const char* serverPassword, std::uint8_t authMode = 0) {
  return HttpConnectionSettings(UText(proxyUser), UText(proxyPassword), UText(""), UText(serverUser),
                                UText(serverPassword), UText("proxy"), 3128, authMode, 0, IPv4ThenIPv6);
}

// The Authorization line curl sends for `-u user:password`, read off the wire by a listener
// on 127.0.0.1 that closes after the request head.
std::string CurlAuthorization(const std::string& credentials) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener);
    return "no listener";
  }
  std::thread client([&] {
    TestPeer::Run("curl -s --max-time 10 -u '" + credentials + "' http://127.0.0.1:" +
                  std::to_string(ntohs(address.sin_port)) + "/ >/dev/null 2>&1");
  });
  std::string head;
  const int connection = ::accept(listener, nullptr, nullptr);
  char buffer[1024];
  while (connection >= 0 && head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::read(connection, buffer, sizeof buffer);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  if (connection >= 0) ::close(connection);
  ::close(listener);
  client.join();
  const std::size_t at = head.find("Authorization: ");
  if (at == std::string::npos) return "none in: " + head;
  return head.substr(at + 15, head.find("\r\n", at) - at - 15);
}

}  // namespace

TEST(MakeBasicCredentials, MatchesPythonBase64AndCurl) {
  const HttpConnectionSettings settings;
  const struct {
    const char* user;
    const char* password;
  } cases[] = {{"u", "p"}, {"agent", "s3cret:with:colons"}, {"\xC3\xA9t\xC3\xA9", "pa ss"}, {"ab", "c"}};
  for (const auto& c : cases) {
    const std::string pair = std::string(c.user) + ":" + c.password;
    const std::string python = TestPeer::TrimTrailingNewlines(TestPeer::RunWithStdin(
        "python3 -c \"import sys,base64; print('Basic ' + base64.b64encode(sys.stdin.buffer.read()).decode())\"", pair));
    EXPECT_EQ(Text(MakeBasicCredentials(settings, UText(c.user), UText(c.password))), python) << pair;
  }
  EXPECT_EQ(CurlAuthorization("u:p"), Text(MakeBasicCredentials(settings, UText("u"), UText("p"))));
  EXPECT_EQ(CurlAuthorization("agent:s3cret"),
            Text(MakeBasicCredentials(settings, UText("agent"), UText("s3cret"))));
}

TEST(AnswerAuthenticationChallenge, AnswersBasicOnlyWithCompleteCredentials) {
  const struct {
    const char* label;
    const char* challenges;
    std::int32_t status;
    HttpConnectionSettings settings;
    bool first;
    bool answered;
    const char* value;
    const char* scheme;
    std::uint8_t remember;
  } cases[] = {
      {"negotiate then basic", "Negotiate\r\nBasic realm=\"relay\"\r\n", 407, WithCredentials("pu", "pp", "", ""), true,
       true, "Basic cHU6cHA=", "basic", 1},
      {"server credentials for 401", "Basic realm=x\r\n", 401, WithCredentials("pu", "pp", "su", "sp"), true, true,
       "Basic c3U6c3A=", "basic", 1},
      {"NTLM only", "NTLM\r\n", 407, WithCredentials("pu", "pp", "", ""), true, false, "", "Not supported", 0},
      {"capitals", "BASIC realm=x\r\n", 407, WithCredentials("pu", "pp", "", ""), true, true, "Basic cHU6cHA=", "basic",
       1},
      {"basic after other parameters", "Bearer x, basic realm=y\r\n", 407, WithCredentials("pu", "pp", "", ""), true,
       true, "Basic cHU6cHA=", "basic", 1},
      {"digest line passed over whole", "Digest realm=\"basic\"\r\n", 407, WithCredentials("pu", "pp", "", ""), true,
       false, "", "Not supported", 0},
      {"empty password", "Basic realm=x\r\n", 407, WithCredentials("pu", "", "", ""), true, false, "", "basic", 1},
      {"empty user", "Basic realm=x\r\n", 401, WithCredentials("pu", "pp", "", "sp"), true, false, "", "basic", 1},
      {"second challenge", "Basic realm=x\r\n", 407, WithCredentials("pu", "pp", "", ""), false, false, "",
       "Not supported", 1},
      {"auth mode not 0", "Basic realm=x\r\n", 407, WithCredentials("pu", "pp", "", "", 1), true, false, "",
       "Not supported", 1},
      {"empty challenge", "", 407, WithCredentials("pu", "pp", "", ""), true, false, "", "Not supported", 0},
  };
  for (const auto& c : cases) {
    HttpConnectionSettings settings = c.settings;
    settings.rememberProxyAuthorization = 1;
    const AuthenticationAnswer answer =
        AnswerAuthenticationChallenge(settings, UText(c.challenges), c.first, c.status);
    EXPECT_EQ(answer.answered, c.answered) << c.label;
    EXPECT_EQ(Text(answer.value), c.value) << c.label;
    EXPECT_EQ(Text(settings.authenticationSchemeText), c.scheme) << c.label;
    EXPECT_EQ(settings.rememberProxyAuthorization, c.remember) << c.label;
  }
}

TEST(HeaderTextFunctions, StartsWithIgnoringCaseAndSkipToNextLine) {
  EXPECT_TRUE(StartsWithIgnoringCase(UText("anything"), UText("")));
  EXPECT_TRUE(StartsWithIgnoringCase(UText("NTLM x"), UText("ntlm")));
  EXPECT_FALSE(StartsWithIgnoringCase(UText("NTL"), UText("ntlm")));
  const UText text("one\r\n\r\ntwo");
  EXPECT_EQ(Text(UText(SkipToNextLine(text.begin, text.end), text.end)), "two");
  EXPECT_EQ(SkipToNextLine(text.begin + 8, text.end), text.end);
}

TEST(HeaderBlock, FindsFieldsByExactNameWithContinuations) {
  const UText block(
      "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nX-Long: first\r\n\tsecond\r\n third\r\nx-lower: v\r\n"
      "Host:h\nX-Empty:\r\n");
  const struct {
    const char* name;
    const char* field;
    const char* value;
  } cases[] = {
      {"Content-Type", "Content-Type: text/plain", " text/plain"},
      {"  Content-Type:  ", "Content-Type: text/plain", " text/plain"},
      {"X-Long", "X-Long: first\r\n\tsecond\r\n third", " first\r\n\tsecond\r\n third"},
      {"X-LOWER", "", ""},
      {"x-lower", "x-lower: v", " v"},
      {"Host", "Host:h", "h"},
      {"X-Empty", "X-Empty:", ""},
      {"Type", "", ""},
  };
  for (const auto& c : cases) {
    const UText field = HeaderBlock::FindField(block, UText(c.name));
    EXPECT_EQ(Text(field), c.field) << c.name;
    EXPECT_EQ(Text(HeaderBlock::FieldValue(block, UText(c.name))), c.value) << c.name;
    if (!*c.field) {
      EXPECT_EQ(field.begin, block.end);
    }
  }
}

TEST(HeaderBlock, ValueStartsAfterTheNameEvenWhenItHoldsAColon) {
  const UText block("X-Url: http://relay:52311/x\r\nX-Odd:name: v\r\n");
  EXPECT_EQ(Text(HeaderBlock::FieldValue(block, UText("X-Url"))), " http://relay:52311/x");
  EXPECT_EQ(Text(HeaderBlock::FieldValue(block, UText("X-Odd:name"))), " v");
}
