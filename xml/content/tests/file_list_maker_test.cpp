// One file list read by FileListMaker: which bodies are lists, which parts are entries, the
// order of the receiver's calls, and signed wrappers whose signature is dropped unread.
#include <gtest/gtest.h>

#include <string>

#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"
#include "xml/content/file_list_maker.h"

namespace {

// Writes down every call: "H<version>" for the header set, "E<name>" per entry, "L" at the end.
struct Calls : FileListReceiver {
  void HeaderSet(const FileListHeader& h) override {
    log += "H" + std::to_string(h.version) + " ";
    header = h;
  }
  void AddEntry(const FileListEntry& e) override { log += "E" + e.name + " "; }
  void EndOfList() override { log += "L"; }
  std::string log;
  FileListHeader header;
};

std::string Read(const std::string& message, Calls& out) {
  FileListMaker maker;
  maker.Reset(out);
  MessageMaker messages(maker);
  LineMaker lines(messages);
  DataReceiver::ReceiveWhole(lines, UText(message));
  return out.log;
}

std::string Fields(const char* name) {
  return std::string("url: http://r/") + name + "\r\ntype: FILE\r\nmodified: Mon, 21 Dec 2026 10:00:00 +0000\r\nname: " +
         name + "\r\n";
}

// A list of version 4 whose body is `parts` (each a part's text after its delimiter line).
std::string List(std::initializer_list<std::string> parts, const char* extraHeaders = "") {
  std::string text = std::string("Content-Type: multipart/x-directory2; boundary=\"ent\"\r\nVersion: 4\r\n") +
                     extraHeaders + "\r\n";
  for (const std::string& part : parts) text += "--ent\r\n" + part + "\r\n";
  return text + "--ent--\r\n";
}

// Wrappers inside wrappers need boundaries of their own.
std::string Signed(const std::string& content, const char* wrapperHeaders = "", const std::string& boundary = "sig") {
  return "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha-256; boundary=\"" +
         boundary + "\"\r\n" + wrapperHeaders + "\r\n--" + boundary + "\r\n" + content + "\r\n--" + boundary +
         "\r\nContent-Type: application/pkcs7-signature\r\n\r\nnot checked here\r\n--" + boundary + "--\r\n";
}

}  // namespace

TEST(FileListMaker, EntriesComeFromTextPlainPartBodiesOnly) {
  const struct {
    const char* what;
    std::string message;
    const char* calls;
  } cases[] = {
      {"parts without headers are text/plain", List({"\r\n" + Fields("a"), "\r\n" + Fields("b")}), "H4 Ea Eb L"},
      {"named text/plain", List({"Content-Type: Text/Plain; charset=us-ascii\r\n\r\n" + Fields("a")}), "H4 Ea L"},
      {"other part types skipped",
       List({"Content-Type: application/octet-stream\r\n\r\n" + Fields("a"),
             "Content-Type: application/octet-stream\r\n\r\n" + Fields("b")}),
       "H4 L"},
      {"mixed", List({"Content-Type: text/html\r\n\r\n" + Fields("a"), "\r\n" + Fields("b")}), "H4 Eb L"},
      // Fields written as the part's own headers are not an entry.
      {"fields as part headers", List({Fields("a")}), "H4 L"},
      {"no parts", List({}), "H4 L"},
  };
  for (const auto& c : cases) {
    Calls out;
    EXPECT_EQ(Read(c.message, out), c.calls) << c.what;
  }
}

TEST(FileListMaker, BodiesThatAreNoListAreRefused) {
  const std::string mixed = "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n\r\n" + Fields("a") + "--m--\r\n";
  for (const std::string& message :
       {mixed, std::string("Content-Type: text/plain\r\nVersion: 4\r\n\r\nhello\r\n"),
        std::string("Version: 4\r\n\r\n--ent\r\n\r\n") + Fields("a"), std::string("Version: 4\r\n"),
        Signed(mixed)}) {
    SCOPED_TRACE(message);
    Calls out;
    EXPECT_THROW(Read(message, out), NotAFileList);
    EXPECT_EQ(out.log, "");
  }
}

TEST(FileListMaker, SignedWrapperYieldsTheInnerListOnly) {
  Calls out;
  Read(Signed(List({"\r\n" + Fields("s")}, "SiteDisplayName: inner\r\n"),
              "Version: 9\r\nSiteDisplayName: wrapper\r\nAppDir: wrapper\r\n"),
       out);
  EXPECT_EQ(out.log, "H4 Es L");
  EXPECT_EQ(out.header.displayName, "inner");
  EXPECT_EQ(out.header.appDir, "");

  // Wrappers inside wrappers are opened too, up to ten deep.
  std::string nested = List({"\r\n" + Fields("n")});
  for (int i = 0; i < 10; ++i) nested = Signed(nested, "", "sig" + std::to_string(i));
  Calls deep;
  EXPECT_EQ(Read(nested, deep), "H4 En L");
  Calls tooDeep;
  EXPECT_THROW(Read(Signed(nested, "", "outer"), tooDeep), StackFull);
}

TEST(FileListMaker, ResetReleasesAnInterruptedMessage) {
  FileListMaker maker;
  Calls first;
  maker.Reset(first);
  std::string whole = List({"\r\n" + Fields("a")});
  for (int i = 0; i < 9; ++i) whole = Signed(whole, "", "sig" + std::to_string(i));
  {
    // Cut inside the list, nine wrappers deep: their stages stay with the maker until Reset,
    // which must release them, or the next nine would overflow.
    MessageMaker messages(maker);
    LineMaker lines(messages);
    lines.Begin(0);
    lines.Receive(UText(whole.substr(0, whole.find("url:"))));
  }
  EXPECT_EQ(first.log, "H4 ");
  Calls second;
  maker.Reset(second);
  MessageMaker messages(maker);
  LineMaker lines(messages);
  DataReceiver::ReceiveWhole(lines, UText(whole));
  EXPECT_EQ(second.log, "H4 Ea L");
}
