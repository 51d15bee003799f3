/*
 * Drives the serving of files below a document root: byte ranges, refused paths and methods,
 * content types, reuse of open files and the limit on concurrent transfers. The fixture builds a
 * docs folder with a 1000-byte file and a configuration; Get() starts a new server from that
 * configuration, hands it one request on a socket pair, pumps the response out and parses it.
 * Tests that look at the server between request and response build it themselves. Configuration
 * changes belong before the server is built.
 */
#include "http/server/document_root_files.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "data/numerals/numerals.h"
#include "http/server/tests/file_serving_support.h"

namespace {

using ServerTest::PairClient;
using ServerTest::ParsedResponse;
using ServerTest::ServerUnderTest;

// Byte i is i * 7 + i / 251 modulo 256, so index 251 gives 1758 mod 256 = 222. The second term
// breaks the repeat after 256 bytes: index 0 holds 0 and index 256 holds 1, so a slice from a
// wrong offset shows up in a comparison.
std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

class DocumentRoot : public ::testing::Test {
 protected:
  // The folders are open to other users because one test serves from a child that has given up
  // root and still has to reach docs.
  DocumentRoot() {
    ServerTest::PrepareProcess();
    ::chmod(folder.Path().c_str(), 0755);
    docs = folder.File("docs");
    ::mkdir(docs.c_str(), 0755);
    ::mkdir((docs + "/a").c_str(), 0755);
    WriteFile("/file.bin", Bytes(1000));
    config.documentRoot = FileLocation(docs);
    config.serveFiles = true;
    config.writeTimeout = 10000000;
    config.maxRequestLineLength = 1000;
  }
  void WriteFile(const std::string& name, const std::string& bytes) { CryptoTest::WriteAll(docs + name, bytes); }

  // The answer to one request for `url` with the given headers, the body left in `bodyFile`.
  ParsedResponse Get(const std::string& url, std::initializer_list<std::pair<const char*, std::string>> headers = {}) {
    ServerUnderTest under(config);
    PairClient client;
    auto request = under.Request(client, HTTPMethod::Get, url, headers);
    GenericFileRequest(*under.server, request);
    // With the test's share of the request gone, the request and its socket live as long as the
    // server's side holds them.
    request.reset();
    under.PumpAll({&client});
    ParsedResponse response = client.Response();
    CryptoTest::WriteAll(bodyFile, response.body);
    return response;
  }

  // cmp of the body with `length` bytes of the served file from `skip`.
  bool BodyIsFileSlice(std::size_t skip, std::size_t length) {
    // tail counts from 1, hence skip + 1: 900 bytes from 100 become tail -c +101 and head -c 900.
    // The status is that of cmp, the last command of the pipe. Get() must have run first, since it
    // writes the body file.
    int status = -1;
    TestPeer::Run("tail -c +" + std::to_string(skip + 1) + " '" + docs + "/file.bin' | head -c " +
                      std::to_string(length) + " | cmp -s - '" + bodyFile + "'",
                  &status);
    return status == 0;
  }

  ServerTest::TempFolder folder;
  std::string docs;
  // Initialised from folder, so it has to stay declared after it.
  std::string bodyFile = folder.File("body");
  HTTPServerConfig config;
};

TEST_F(DocumentRoot, RangesOfAThousandByteFile) {
  struct Case {
    const char* range;  // null: no header
    int status;
    std::size_t first;
    std::size_t length;
    const char* contentRange;
  };
  // An end past the file is cut to its last byte, and a range that then covers all 1000 bytes is
  // answered 200 without Content-Range, as if no header had come. So are Bytes=0-1, whose unit
  // differs in case, and bytes=10, which has no dash. Otherwise the length is last - first + 1, as
  // in 10-19 giving 10 bytes, and a suffix counts from the end: -500 starts at 1000 - 500 = 500.
  const Case cases[] = {
      {nullptr, 200, 0, 1000, nullptr},
      {"bytes=100-", 206, 100, 900, "bytes 100-999/1000"},
      {"bytes=0-99", 206, 0, 100, "bytes 0-99/1000"},
      {"bytes= 10 - 19 ", 206, 10, 10, "bytes 10-19/1000"},
      {"bytes=0-999", 200, 0, 1000, nullptr},
      {"bytes=0-5000", 200, 0, 1000, nullptr},
      {"Bytes=0-1", 200, 0, 1000, nullptr},
      {"bytes=", 200, 0, 1000, nullptr},
      {"bytes=10", 200, 0, 1000, nullptr},
      // One byte is a range like any other, the first and the last included.
      {"bytes=5-5", 206, 5, 1, "bytes 5-5/1000"},
      {"bytes=0-0", 206, 0, 1, "bytes 0-0/1000"},
      {"bytes=999-", 206, 999, 1, "bytes 999-999/1000"},
      {"bytes=999-999", 206, 999, 1, "bytes 999-999/1000"},
      // Suffix ranges: the last bytes, the whole file when they cover it.
      {"bytes=-500", 206, 500, 500, "bytes 500-999/1000"},
      {"bytes=-1", 206, 999, 1, "bytes 999-999/1000"},
      {"bytes= - 10", 206, 990, 10, "bytes 990-999/1000"},
      {"bytes=-1000", 200, 0, 1000, nullptr},
      {"bytes=-5000", 200, 0, 1000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range ? c.range : "(none)");
    const ParsedResponse response =
        c.range ? Get("/file.bin", {{"Range", c.range}}) : Get("/file.bin");
    EXPECT_EQ(response.status, c.status);
    EXPECT_TRUE(response.complete);
    EXPECT_EQ(response.body.size(), c.length);
    EXPECT_TRUE(BodyIsFileSlice(c.first, c.length));
    EXPECT_EQ(response.headers.count("Content-Range"), c.contentRange ? 1u : 0u);
    if (c.contentRange) {
      EXPECT_EQ(response.headers.at("Content-Range"), c.contentRange);
    }
    EXPECT_EQ(response.headers.at("Strict-Transport-Security"), "max-age=31536000; includeSubDomains");
  }
}

// Each is answered 416 with the size the client may ask within; no file transfer starts.
TEST_F(DocumentRoot, RangesTheServerDoesNotServeAre416) {
  // Offsets run from 0 to 999, so 1000 is the first that fails. Where a dash follows bytes=, a
  // malformed, reversed, zero-length, overflowing or multiple range is refused and not ignored.
  const char* ranges[] = {
      "bytes=1000-",    "bytes=2000-",  "bytes=2000-2999", "bytes=9-3", "bytes=-0", "bytes=-",
      "bytes=1x-5",     "bytes=--5",    "bytes=99999999999999999999-", "bytes=0-1,5-6", "bytes=-1,-2",
  };
  ServerUnderTest under(config);
  for (const char* range : ranges) {
    SCOPED_TRACE(range);
    PairClient client;
    auto request = under.Request(client, HTTPMethod::Get, "/file.bin", {{"Range", range}});
    GenericFileRequest(*under.server, request);
    request.reset();
    // Looked at before pumping: a transfer that had started would still be counted here, but no
    // longer once it was sent.
    EXPECT_EQ(under.server->FileResponses().count, 0u);
    under.PumpAll({&client});
    const ParsedResponse response = client.Response();
    EXPECT_EQ(response.status, 416);
    EXPECT_TRUE(response.complete);
    EXPECT_EQ(response.headers.at("Content-Range"), "bytes */1000");
    EXPECT_TRUE(client.received.starts_with("HTTP/1.1 416 Range Not Satisfiable\r\n")) << client.received;
  }
}

TEST_F(DocumentRoot, AnEmptyFileIsSentWholeWhateverTheRange) {
  // No range can be met in a file without bytes, yet the answer is 200 and not the 416 that
  // bytes=1000- gets on a file of 1000 bytes.
  WriteFile("/empty", "");
  for (const char* range : {"bytes=0-", "bytes=5-", "bytes=-5", "bytes=0-0"}) {
    SCOPED_TRACE(range);
    const ParsedResponse response = Get("/empty", {{"Range", range}});
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.complete);
    EXPECT_EQ(response.headers.at("Content-Length"), "0");
  }
}

TEST_F(DocumentRoot, PathsThatCannotNameAFileInside) {
  ::symlink((docs + "/file.bin").c_str(), (docs + "/link.bin").c_str());
  WriteFile("/a/b", "inner");
  // Links to folders, outside the root and inside it: a link in any component is refused.
  const std::string outside = folder.File("outside");
  ::mkdir(outside.c_str(), 0755);
  CryptoTest::WriteAll(outside + "/secret.txt", "secret");
  ::symlink(outside.c_str(), (docs + "/dirlink").c_str());
  ::symlink((docs + "/a").c_str(), (docs + "/alink").c_str());
  ::symlink("a", (docs + "/relative").c_str());
  struct Case {
    const char* url;
    int status;
  };
  // 400 goes to paths refused by their form: a .. component, plain or as %2e%2e, and an encoded
  // backslash (%5c) or slash (%2f). That verdict wins in /dirlink/../file.bin, which also passes a
  // link. 404 goes to links, folders, missing names, a zero byte and %ff, which is not UTF-8.
  // Empty and . components are skipped and %61 decodes to a, so /a//./b and /%61/b both reach the
  // inner file.
  const Case cases[] = {
      {"/a/%2e%2e/b", 400}, {"/a/x%5cy", 400}, {"/a%2fb", 400},     {"/a/../file.bin", 400},
      {"/link.bin", 404},   {"/a", 404},       {"/missing", 404},   {"/a/x%00y", 404},
      {"/a/%ff", 404},      {"/a//./b", 200},  {"/%61/b", 200},
      {"/dirlink/secret.txt", 404}, {"/dirlink/../file.bin", 400}, {"/alink/b", 404},
      {"/relative/b", 404}, {"/a/b/", 200}, {"/", 404}, {"/file.bin/x", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const ParsedResponse response = Get(c.url);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(response.body, "inner");
    }
  }
}

// An agent whose peer cache could not be made has no root: nothing is served, least of all
// from the working folder.
TEST_F(DocumentRoot, WithoutARootNothingIsServed) {
  const std::filesystem::path before = std::filesystem::current_path();
  // file.bin and a now exist relative to the working folder, so an empty root taken as a relative
  // path would find them. The working folder belongs to the whole process and is put back at the
  // end.
  std::filesystem::current_path(docs);
  config.documentRoot = FileLocation();
  EXPECT_EQ(Get("/file.bin").status, 404);
  EXPECT_EQ(Get("/a").status, 404);
  std::filesystem::current_path(before);
}

TEST_F(DocumentRoot, MethodsAndServingSwitch) {
  // Builds a server on each call and sees config by reference, so the switch flipped below reaches
  // the last request.
  const auto status = [&](HTTPMethod method) {
    ServerUnderTest under(config);
    PairClient client;
    auto request = under.Request(client, method, "/file.bin");
    // The answer stores the time it took, which may be under a microsecond: a mark that no
    // measurement leaves shows that it did.
    request->processingTime = -1;
    GenericFileRequest(*under.server, request);
    // The time is already stored when GenericFileRequest returns, before the test pumps; it is
    // read here because the reset below gives the request up.
    EXPECT_GE(request->processingTime, 0);
    request.reset();
    under.PumpAll({&client});
    return client.Response().status;
  };
  for (HTTPMethod method : {HTTPMethod::Post, HTTPMethod::Put, HTTPMethod::Delete, HTTPMethod::Connect})
    EXPECT_EQ(status(method), 405);
  EXPECT_EQ(status(HTTPMethod::Get), 200);
  config.serveFiles = false;
  EXPECT_EQ(status(HTTPMethod::Get), 501);
}

// Root reads every file: the refusal shows only in a child that runs as nobody.
TEST_F(DocumentRoot, UnreadableFileIsForbidden) {
  WriteFile("/secret.bin", "secret");
  ::chmod((docs + "/secret.bin").c_str(), 0600);
  const std::string outcome = CryptoTest::InChild([&] {
    // The group goes first, because a process that has given up its root user id may no longer
    // change groups freely. If either call fails, the child returns "setuid" and the comparison
    // below fails.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return std::string("setuid");
    const ParsedResponse secret = Get("/secret.bin");
    // Shows that the child can reach the root at all, so the 403 is due to the other file's mode
    // of 0600.
    const ParsedResponse open = Get("/file.bin");
    return std::to_string(secret.status) + " " + std::to_string(open.status);
  });
  EXPECT_EQ(outcome, "403 200");
}

// The descriptors on which a pump thread's file responses go out.
std::vector<std::string> OpenFilesBelow(const std::string& folder) {
  // On Linux a link in /proc/self/fd names what the descriptor has open, with " (deleted)"
  // appended once the file is unlinked. Links that cannot be read are skipped, and the added slash
  // keeps a sibling such as docs2 from matching.
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(folder + "/", 0) == 0) found.push_back(target);
  }
  return found;
}

// The pump keeps a file it served open for the next requests; each of them still finds what the
// name holds now, whatever happened to the file since.
TEST_F(DocumentRoot, AFileServedAgainIsWhatItsNameHoldsNow) {
  struct Case {
    const char* change;
    std::function<void()> make;
    int status;
    std::string body;
  };
  const std::string path = docs + "/file.bin";
  // The order matters: a change starts from what the one before it left. The same-size rewrite
  // cannot be told by the length. The files kept open outlive the server, since Get() makes a new
  // one for each case.
  const Case cases[] = {
      {"unchanged", [] {}, 200, Bytes(1000)},
      {"rewritten in place, same size", [&] { CryptoTest::WriteAll(path, std::string(1000, 'a')); }, 200,
       std::string(1000, 'a')},
      {"rewritten shorter", [&] { CryptoTest::WriteAll(path, "short"); }, 200, "short"},
      {"replaced by another file",
       [&] {
         CryptoTest::WriteAll(docs + "/other", "other");
         ::rename((docs + "/other").c_str(), path.c_str());
       },
       200, "other"},
      {"replaced by a link", [&] {
         ::unlink(path.c_str());
         ::symlink((docs + "/a").c_str(), path.c_str());
       }, 404, ""},
      {"removed", [&] { ::unlink(path.c_str()); }, 404, ""},
      {"made again", [&] { CryptoTest::WriteAll(path, "again"); }, 200, "again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    c.make();
    const ParsedResponse response = Get("/file.bin");
    EXPECT_EQ(response.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(response.body, c.body);
    }
  }
  // A removed file's space is not held: a pass a second after its last response closes it.
  EXPECT_EQ(OpenFilesBelow(docs), std::vector<std::string>{path}) << testing::PrintToString(OpenFilesBelow(docs));
  ::unlink(path.c_str());
  // This pass has to come within a second of the last response for the descriptor to be still
  // there, now marked as deleted. The pass after the 1.1 second sleep closes it.
  CloseIdleServedFiles();
  EXPECT_EQ(OpenFilesBelow(docs), std::vector<std::string>{path + " (deleted)"});
  ::usleep(1100000);
  CloseIdleServedFiles();
  EXPECT_TRUE(OpenFilesBelow(docs).empty());
}

TEST_F(DocumentRoot, ConcurrentFileResponsesAreLimited) {
  config.maxFileResponses = 2;
  WriteFile("/big.bin", Bytes(8 << 20));
  ServerUnderTest under(config);
  PairClient stalled, small, refused, later;
  // The stalled client reads nothing, so its transfer stays under way.
  GenericFileRequest(*under.server, under.Request(stalled, HTTPMethod::Get, "/big.bin"));
  GenericFileRequest(*under.server, under.Request(small, HTTPMethod::Get, "/file.bin"));
  GenericFileRequest(*under.server, under.Request(refused, HTTPMethod::Get, "/file.bin"));
  // The stalled and the small transfer take the two slots; the third request is answered 503 and
  // does not count.
  EXPECT_EQ(under.server->FileResponses().count, 2u);
  // Ends once these two answers are complete, because waiting for all writers to finish would hang
  // on the stalled one until the passes run out.
  under.Pump({&small, &refused}, [&] { return small.Response().complete && refused.Response().complete; });
  EXPECT_EQ(small.Response().status, 200);
  EXPECT_EQ(refused.Response().status, 503);
  // The finished small transfer has given its slot back, which the next request then uses.
  EXPECT_EQ(under.server->FileResponses().count, 1u);
  GenericFileRequest(*under.server, under.Request(later, HTTPMethod::Get, "/file.bin"));
  under.Pump({&later}, [&] { return later.Response().complete; });
  EXPECT_EQ(later.Response().status, 200);
  EXPECT_EQ(later.Response().body, Bytes(1000));
}

TEST_F(DocumentRoot, FutureModificationTimeReportsNow) {
  const std::time_t future = std::time(nullptr) + 86400 * 30;
  const utimbuf times{future, future};
  ::utime((docs + "/file.bin").c_str(), &times);
  const std::time_t before = std::time(nullptr);
  const ParsedResponse response = Get("/file.bin");
  const std::time_t after = std::time(nullptr);
  const std::string reported =
      TestPeer::Run("/usr/bin/python3 -c 'import email.utils,sys; print(int(email.utils.parsedate_to_datetime(sys.argv[1]).timestamp()))' '" +
                    response.headers.at("Last-Modified") + "'");
  // Python parses the date independently of the server's code. If it prints nothing, atoll returns
  // 0 and the lower bound catches that.
  const long long seconds = std::atoll(reported.c_str());
  EXPECT_GE(seconds, before - 1);
  EXPECT_LE(seconds, after);

  const std::time_t past = 1700000000;
  const utimbuf old{past, past};
  ::utime((docs + "/file.bin").c_str(), &old);
  EXPECT_EQ(Get("/file.bin").headers.at("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 +0000");
}

// Every file carries its type, with the security headers or without them: the table's for its
// extension, or else a download of bytes.
TEST_F(DocumentRoot, EveryFileCarriesTheContentTypeOfItsExtension) {
  WriteFile("/page.html", "<p>");
  WriteFile("/notes.qqq", "x");
  WriteFile("/a/archive.tar.gz", "z");
  WriteFile("/plain", "y");
  // A file is sent as a download when the table has no row for it: .qqq is unknown and plain has
  // no dot. archive.tar.gz goes by .gz alone.
  const struct {
    const char* path;
    const char* type;
    bool download;
  } cases[] = {
      {"/page.html", "text/html", false},
      {"/a/archive.tar.gz", "application/x-gzip", false},
      {"/file.bin", "application/x-macbinary", false},
      {"/notes.qqq", "application/octet-stream", true},
      {"/plain", "application/octet-stream", true},
  };
  for (const bool securityHeaders : {false, true}) {
    config.securityHeaders = securityHeaders;
    for (const auto& c : cases) {
      const ParsedResponse response = Get(c.path);
      const std::string name = std::string(c.path) + (securityHeaders ? " with" : " without") + " security headers";
      ASSERT_EQ(response.status, 200) << name;
      EXPECT_EQ(response.headers.count("Content-Type"), 1u) << name;
      EXPECT_EQ(response.headers.at("Content-Type"), c.type) << name;
      // A header that was not sent is read as an empty string, so one comparison covers both
      // presence and absence; at() by itself would throw.
      EXPECT_EQ(response.headers.count("Content-Transfer-Encoding") ? response.headers.at("Content-Transfer-Encoding") : "",
                c.download ? "Binary" : "")
          << name;
      EXPECT_EQ(response.headers.count("Content-Disposition") ? response.headers.at("Content-Disposition") : "",
                c.download ? "attachment" : "")
          << name;
      EXPECT_EQ(response.headers.count("X-Content-Type-Options"), securityHeaders ? 1u : 0u) << name;
    }
  }
  config.securityHeaders = true;
  const ParsedResponse response = Get("/page.html");
  EXPECT_EQ(response.headers.at("X-XSS-Protection"), "1; mode=block");
  EXPECT_EQ(response.headers.at("X-Content-Type-Options"), "nosniff");
}

TEST_F(DocumentRoot, ReportedTransfersAreListed) {
  ServerUnderTest under(config);
  PairClient client;
  RespondWithFile(*under.server, under.Request(client, HTTPMethod::Get, "/file.bin?x=1"),
                  FileLocation(docs + "/file.bin"), true);
  // Taken without pumping, so the transfer is listed as soon as it is set up and not when its last
  // byte has gone. The entry keeps the URL with its query, and the peer without a port.
  const auto served = under.server->Writers().Notices().TakeFilesServed();
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].file.Text(), docs + "/file.bin");
  EXPECT_EQ(served[0].url, "/file.bin?x=1");
  EXPECT_EQ(served[0].peer, "127.0.0.1");
}

}  // namespace
