/*
 * Checks the functions that build HTTP responses by reading back the status, headers and body of
 * what they return. Each test makes its own responses and shares no state with the others. Header
 * names are looked up in varying letter case, which also holds the header table to
 * case-insensitive names. The JSON error body and the redirect built from a request are parsed by
 * Python, an independent reader, so those two tests need python3 on the machine.
 */
#include "http/server/http_response.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/peer.h"

namespace {

std::string Str(UText text) { return text.ToStdString(); }

TEST(HTTPResponse, MakeResponseCarriesTheClientStatus) {
  // A 206 is a success code too, yet it gets "0" like the errors: of these four, 200 alone gives
  // "1".
  struct Case {
    int status;
    const char* value;
  } cases[] = {{200, "1"}, {404, "0"}, {206, "0"}, {500, "0"}};
  for (const Case& c : cases) {
    const HTTPResponse response = MakeResponse(c.status, UText("b"));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(Str(response.body.AsUText()), "b");
    // The status header is the single entry, so MakeResponse adds no content type of its own.
    EXPECT_EQ(response.headers.EntryCount(), 1u);
    EXPECT_EQ(Str(response.headers.FirstValue(UText("X-Vantor-Zozureva-Status"))), c.value) << c.status;
  }
  EXPECT_TRUE(MakeResponse(404).body.IsEmpty());
}

TEST(HTTPResponse, TypedBuildersSetOnlyTheContentType) {
  struct Case {
    HTTPResponse response;
    int status;
    const char* type;
  } cases[] = {
      {OctetStreamResponse(UText("\x01\x02")), 200, "application/octet-stream"},
      {TextResponse(UText("t")), 200, "text/plain; charset=UTF-8"},
      {TextResponse(503, UText("t")), 503, "text/plain; charset=UTF-8"},
      {XMLResponse(400, UText("<a/>")), 400, "application/xml"},
      {JSONResponse(201, UText("{}")), 201, "application/json"},
      {ErrorPage(403), 403, "text/html; charset=UTF-8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.response.status, c.status);
    // A builder that also added the client status header would bring the count to 2.
    EXPECT_EQ(c.response.headers.EntryCount(), 1u);
    EXPECT_EQ(Str(c.response.headers.FirstValue(UText("content-type"))), c.type);
  }
}

TEST(HTTPResponse, ErrorPageOf404) {
  const HTTPResponse page = ErrorPage(404);
  EXPECT_EQ(Str(page.body.AsUText()),
            "<!DOCTYPE html><html><head><title>Error</title></head><body><h1>404 -- Not Found</h1></body></html>");
  // A code without a reason phrase keeps the separator.
  EXPECT_EQ(Str(ErrorPage(418).body.AsUText()),
            "<!DOCTYPE html><html><head><title>Error</title></head><body><h1>418 -- </h1></body></html>");
}

TEST(HTTPResponse, JSONErrorMessageReadsBackInPython) {
  ASSERT_TRUE(TestPeer::Available("python3"));
  // JSON must escape the quotes, the backslash and the control bytes; the last character takes two
  // bytes in UTF-8.
  const std::string message = "say \"no\"\\ \x01\t\n\r/'caf\xC3\xA9";
  const HTTPResponse response = JSONErrorResponse(500, UText(message));
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(Str(response.headers.FirstValue(UText("Content-Type"))), "application/json");
  // The message holds an apostrophe, which would end the shell's quoting, so the body reaches
  // Python through a file.
  const std::string body = Str(response.body.AsUText());
  // Python parses the body and gives the message back, as hexadecimal UTF-8.
  const std::string back = TestPeer::RunWithInputFile(
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1],encoding=\"utf-8\")); "
      "assert list(d)==[\"error\"]; print(d[\"error\"].encode(\"utf-8\").hex())' \"$IN\"",
      body);
  EXPECT_EQ(TestPeer::TrimTrailingNewlines(back), TestPeer::Hex(message)) << body;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(body.rfind("{\"error\":\"say \\\"no\\\"", 0), 0u) << body;
}

TEST(HTTPResponse, HTTPSRedirectKeepsPathAndQuery) {
  ASSERT_TRUE(TestPeer::Available("python3"));
  HTTPHeaderTable request;
  // The redirect takes its authority from this header, port included: "h:52311" and "/p?q=1" must
  // give https, h, 52311, /p and q=1.
  request.Add(UText("host"), UText("h:52311"));
  const HTTPResponse response = HTTPSRedirectFor(UText("/p?q=1"), request);
  EXPECT_EQ(response.status, 301);
  EXPECT_EQ(Str(response.body.AsUText()), Str(ErrorPage(301).body.AsUText()));
  const std::string location = Str(response.headers.FirstValue(UText("Location")));
  const std::string parts = TestPeer::Run(
      "python3 -c 'import sys, urllib.parse as u; r=u.urlsplit(sys.argv[1]); "
      "print(r.scheme, r.hostname, r.port, r.path, r.query, sep=\"|\")' '" + location + "'");
  EXPECT_EQ(TestPeer::TrimTrailingNewlines(parts), "https|h|52311|/p|q=1") << location;

  // An absolute http URL has its scheme and authority replaced.
  const HTTPResponse absolute = HTTPSRedirect(UText("http://old:80/a/b?x=y"), UText("new.example:52311"));
  EXPECT_EQ(Str(absolute.headers.FirstValue(UText("location"))), "https://new.example:52311/a/b?x=y");
}

TEST(HTTPResponse, AddHeadersChainsInOrder) {
  HTTPResponse response(200, UText());
  // Four values go in under three names, since "Set-Cookie" and "set-cookie" share an entry.
  // EntryCount counts names, hence 3 below, while both cookies are kept in the order they were
  // added.
  response.AddHeaders({{UText("Set-Cookie"), UText("a=1")}, {UText("X-B"), UText("2")}, {UText("set-cookie"), UText("b=2")}})
      .AddClientStatusHeader();
  ASSERT_EQ(response.headers.EntryCount(), 3u);
  const HTTPHeaderValues* cookies = response.headers.Find(UText("SET-COOKIE"));
  ASSERT_NE(cookies, nullptr);
  ASSERT_EQ(cookies->Size(), 2u);
  EXPECT_EQ(Str((*cookies)[0]), "a=1");
  EXPECT_EQ(Str((*cookies)[1]), "b=2");
  // A copy is independent of the original.
  HTTPResponse copy = response;
  copy.AddHeader(UText("X-B"), UText("3"));
  EXPECT_EQ(response.headers.Find(UText("x-b"))->Size(), 1u);
  EXPECT_EQ(copy.headers.Find(UText("x-b"))->Size(), 2u);
}

}  // namespace
