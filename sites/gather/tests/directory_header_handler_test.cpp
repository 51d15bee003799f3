// The directory request's header lines byte for byte and as python3's header parser reads
// them, and the relay's report read from header sections as the engine hands them.
#include "sites/gather/directory_header_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/peer.h"

namespace {

std::string Text(const AutoUString<UTF8>& text) { return std::string(text.AsUText().begin, text.AsUText().Length()); }

void Ignore(std::uint64_t) {}

// The lines after the base handler's own (its User-Agent line).
std::string DirectoryLines(DirectoryHeaderHandler& handler) {
  AutoUString<UTF8> request;
  handler.WriteRequestHeaders(request);
  const std::string all = Text(request);
  const std::size_t agent = all.find("User-Agent:");
  return all.substr(all.find("\r\n", agent) + 2);
}

constexpr const char* kBlock = "x_vantor_directory: signed\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";

}  // namespace

TEST(DirectoryHeaderHandler, RequestLinesSayWhatTheClientHolds) {
  const struct {
    const char* label;
    std::uint32_t version;
    bool valid;
    const char* manyVersion;
    std::string expected;
  } cases[] = {
      {"never gathered", DirectoryHeaderHandler::kNoSiteVersion, false, "", kBlock},
      {"version 0", 0, false, "", std::string(kBlock) + "x_vantor_client_site_version: 0\r\n"},
      {"a valid list", 41, true, "18446744073709551616",
       std::string(kBlock) +
           "x_vantor_client_site_version: 41\r\nx_vantor_client_site_many_version: 18446744073709551616\r\n"
           "x_vantor_client_valid: true\r\n"},
  };
  for (const auto& c : cases) {
    DirectoryHeaderHandler handler(UText("app"), Ignore, c.version, c.valid, UText(c.manyVersion));
    EXPECT_EQ(DirectoryLines(handler), c.expected) << c.label;
  }
  DirectoryHeaderHandler handler(UText("app"), Ignore, 7, true, UText("99"));
  AutoUString<UTF8> request;
  handler.WriteRequestHeaders(request);
  const std::string parsed = TestPeer::RunWithStdin(
      "python3 -c 'import sys, io, http.client\n"
      "m = http.client.parse_headers(io.BytesIO(sys.stdin.buffer.read() + b\"\\r\\n\"))\n"
      "assert not m.defects, m.defects\n"
      "print(m[\"x_vantor_directory\"], m[\"x_vantor_client_site_version\"], m[\"x_vantor_client_site_many_version\"],"
      " m[\"x_vantor_client_valid\"], m[\"cache-control\"])'",
      Text(request));
  EXPECT_EQ(parsed, "signed 7 99 true no-cache\n");
}

TEST(DirectoryHeaderHandler, TheRelaysReportIsReadFromLineStarts) {
  DirectoryHeaderHandler handler(UText("app"), Ignore, 1, false, UText());
  handler.ParseResponseHeaderLine(UText(
      "http/1.1 200 ok\r\n"
      "x-vantor-directory-server-date:   mon, 21 dec 2026 10:00:00 +0000  \r\n"
      "x-vantor-directory-server-site-version: 4294967297\r\n"
      "x-tvk-http-local-addr: 10.0.0.7\r\n"
      "x-tvkgather-diffsite-url: http://relay/diff/41-42\r\n"
      "x-tvkgather-diffsite-size: 123abc\r\n"
      "x-other: x-tvkgather-fullsite-url: http://not-at-a-line-start\r\n"
      "x-tvkgather-fullsite-size:\r\n"
      "x-tvkgather-mdirlist-url:\thttp://relay/mbox\n"
      "x-tvkgather-alldiffs-url: http://relay/all\r\n"
      "x-tvkgather-single-fullsite-url: http://relay/single\r\n"
      "x-tvkgather-single-fullsite-size: 18446744073709551617\r\n"));
  EXPECT_EQ(handler.httpStatus, 200u);
  EXPECT_EQ(Text(handler.serverDate), "mon, 21 dec 2026 10:00:00 +0000  ");
  EXPECT_EQ(handler.serverSiteVersion, 1u);  // 32 bits wrap
  EXPECT_EQ(Text(handler.localAddress), "10.0.0.7");
  EXPECT_EQ(Text(handler.diffSiteUrl), "http://relay/diff/41-42");
  EXPECT_EQ(handler.diffSiteSize, 123u);
  EXPECT_TRUE(handler.fullSiteUrl.IsEmpty());
  EXPECT_EQ(handler.fullSiteSize, 0u);
  EXPECT_EQ(Text(handler.mailboxListUrl), "http://relay/mbox");
  EXPECT_EQ(Text(handler.allDiffsUrl), "http://relay/all");
  EXPECT_EQ(Text(handler.singleFullSiteUrl), "http://relay/single");
  EXPECT_EQ(handler.singleFullSiteSize, 1u);  // 64 bits wrap

  // A later section without those headers keeps what was read.
  handler.ParseResponseHeaderLine(UText("http/1.1 304 not modified\r\nx-tvkgather-fullsite-size: 77\r\n"));
  EXPECT_EQ(handler.httpStatus, 304u);
  EXPECT_EQ(handler.fullSiteSize, 77u);
  EXPECT_EQ(Text(handler.diffSiteUrl), "http://relay/diff/41-42");
}
