// Request-path result codes, their texts, and the records a fetch hands back.
#include <gtest/gtest.h>

#include <string>

#include "http/client/request_results.h"

namespace {
// Copies by length, so the text needs no terminating zero.
std::string Text(UText text) { return std::string(text.begin, text.Length()); }
// The characters are copied before the call returns, so a temporary can be passed.
std::string Text(const AutoUString<UTF8>& text) { return Text(text.AsUText()); }
}  // namespace

TEST(TransferErrorText, NamesTheCodeAndWritesItUnsigned) {
  // The number is the code taken modulo 2^32: 4294967296 - 28 = 4294967268.
  EXPECT_EQ(Text(TransferErrorText(-28)), "SOCKET TIMEOUT (winsock error 4294967268");
  EXPECT_EQ(Text(TransferErrorText(-22)), "TOO MANY REDIRECTS (winsock error 4294967274");
  EXPECT_EQ(Text(TransferErrorText(5)), "Unknown (winsock error 5");
  // A code without a name of its own still keeps its number, so -102 and -15 stay distinguishable
  // under the same "Unknown".
  EXPECT_EQ(Text(TransferErrorText(-102)), "Unknown (winsock error 4294967194");
  EXPECT_EQ(Text(TransferErrorText(-15)), "Unknown (winsock error 4294967281");
  EXPECT_EQ(Text(TransferErrorText(-14)), "SSL Unsupported (winsock error 4294967282");
}

TEST(FetchRequestResult, MapsCodesAndStatuses) {
  const char* url = "http://relay:52311/cgi-bin/x";
  // `code` and `status` go in; the other fields are what must come out. `state` is numbered apart
  // from the transfer code: -14 becomes 28, while -28 becomes 25.
  const struct {
    std::int32_t code;
    std::uint32_t status;
    std::int32_t state;
    std::string message;
    // True just for the HTTP failures: the 200 row passes a status too, yet expects none to be
    // recorded.
    bool hasStatus;
  } cases[] = {
      {0, 200, 0, url, false},
      {0, 404, 25, std::string("'") + url + "' http failure code 404", true},
      {0, 500, 25, std::string("'") + url + "' http failure code 500", true},
      {-100, 0, 4, "", false},
      {-22, 0, 2, "too many redirects", false},
      {-20, 0, 2, "missing url", false},
      {-2, 0, 2, url, false},
      {-27, 0, 27, "", false},
      {-14, 0, 28, "", false},
      {-28, 0, 25, "socket timeout error", false},
      {-1, 0, 25, "SOCKET START (winsock error 4294967295", false},
      {-8, 0, 25, "SOCKET CONNECT (winsock error 4294967288", false},
      {-13, 0, 25, "SSL3 (winsock error 4294967283", false},
      {-21, 0, 25, "PROXY CONNECT (winsock error 4294967275", false},
      {-101, 0, 25, "ERROR (winsock error 4294967195", false},
      {-26, 0, 13, "THREAD STARTUP3 (winsock error 4294967270", false},
      {-29, 0, 13, "CHUNKED TRANSFER USED (winsock error 4294967267", false},
      {-102, 0, 13, "Unknown (winsock error 4294967194", false},
  };
  for (const auto& c : cases) {
    const HttpResult result = FetchRequestResult(c.code, c.status, UText(url));
    EXPECT_EQ(result.code, c.state) << c.code;
    EXPECT_EQ(Text(result.MessageView()), c.message) << c.code;
    EXPECT_EQ(result.hasResponseStatus, c.hasStatus) << c.code;
    // The status is compared only where the flag vouches for it.
    if (c.hasStatus) {
      EXPECT_EQ(result.responseStatus, static_cast<std::int32_t>(c.status));
    }
    // Whatever explanation a row has goes into the message, never into the detail.
    EXPECT_TRUE(result.detail.IsEmpty());
  }
}

TEST(HttpResult, StatesOfTheMakersAndTheRetrySet) {
  EXPECT_TRUE(HttpResult().IsSuccess());
  EXPECT_TRUE(MakeHttpResult().IsCancelled());
  EXPECT_EQ(MakeHttpResultLocationMissing(UText("gone")).code, 10);
  EXPECT_EQ(MakeHttpResultListingError(UText("x")).code, 1);
  EXPECT_EQ(Text(MakeHttpResultSiteNotCreated(UText("site")).FormatError()), "Unable to create the site.\nsite");

  // Every field is filled first, so that Clear has something to remove from each.
  HttpResult cleared(25, 404, UText("text"));
  cleared.detail = UText("more");
  cleared.Clear();
  // Clearing leads to state 3, an undefined error, and not back to the success of a
  // default-constructed result.
  EXPECT_EQ(cleared.code, 3);
  EXPECT_EQ(Text(cleared.GetText()), "Undefined error condition.");
  EXPECT_TRUE(cleared.message.IsEmpty() && cleared.detail.IsEmpty() && !cleared.hasResponseStatus);
  cleared.Reset(27);
  // With the message empty, the state's text stands alone, without the newline that joined "site"
  // above.
  EXPECT_EQ(Text(cleared.FormatError()), "Socket hung error.");

  // The sweep goes below zero and past 28, the highest state expected above, so a state wrongly
  // added to the set shows up.
  for (std::int32_t state = -1; state <= 30; ++state) {
    const bool expected = state == 0 || state == 10 || state == 17 || state == 18;
    EXPECT_EQ(HttpResult(state, UText()).IsStateInRetrySet(), expected) << state;
  }
}
