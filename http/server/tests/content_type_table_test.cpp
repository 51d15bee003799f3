/*
 * Checks the lookup from a path's extension to a content type, the text file that can extend the
 * built-in rows, and the logger that hears of trouble with it. A table built with an empty
 * location answers from its 447 built-in rows; one built with a path also writes that file when it
 * is missing or adds its lines when it exists. Problems become log messages and leave the table
 * usable, so the tests install a recording logger before building such a table.
 */
#include "http/server/content_type_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/tests/scratch_folder.h"
#include "http/server/http_server_logger.h"
#include "platform/files/process_umask.h"
#include "testsupport/peer.h"
#include "text/strings/binary_string_errors.h"

namespace {

// Keeps what the table reports while it is installed.
class RecordingLogger : public HTTPServerLogger {
 public:
  // The destructor installs null and does not restore an earlier logger, so the lifetimes of two
  // recorders must not overlap.
  RecordingLogger() { HTTPServerLogger::Install(this); }
  ~RecordingLogger() override { HTTPServerLogger::Install(nullptr); }
  void LogError(UText text) override { errors.push_back(text.ToStdString()); }
  void LogMessage(UText text) override { messages.push_back(text.ToStdString()); }
  void LogDetail(UText text) override { errors.push_back(text.ToStdString()); }

  std::vector<std::string> messages;
  std::vector<std::string> errors;
};

std::string TypeOf(const ContentTypeTable& table, const char* path) {
  return table.Lookup(FileLocation(path)).ToStdString();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(ContentTypeTable, TellingRows) {
  const ContentTypeTable table{FileLocation()};
  EXPECT_EQ(table.Size(), 447u);
  // Keys are case-sensitive and start at the last dot: archive.tar.gz is looked up as .gz, and
  // INDEX.HTML finds nothing. In /data/rel1.2/readme the last dot sits in a folder name, so the
  // key is .2/readme, which has no row. A missing type is an empty string, not an exception.
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"index.html", "text/html"},
      {"/srv/a.htm", "text/html"},
      {"INDEX.HTML", ""},
      {"page.shtml", "text/x-server-parsed-html"},
      {"photo.jpg", "image/pjpeg"},
      {"photo.jpeg", "image/jpeg"},
      {"archive.tar.gz", "application/x-gzip"},
      {"a.gzip", "multipart/x-gzip"},
      {"a.zip", "multipart/x-zip"},
      {"a.tgz", "application/x-compressed"},
      {"a.z", "application/x-compressed"},
      {"a.text", "text/plain"},
      {"a.xml", "text/xml"},
      {"a.bmp", "image/x-windows-bmp"},
      {"a.tif", "image/x-tiff"},
      {"a.bin", "application/x-macbinary"},
      {"a.exe", "application/octet-stream"},
      {"a.xls", "application/x-msexcel"},
      {"a.ppt", "application/x-mspowerpoint"},
      {"a.rtf", "text/richtext"},
      {"a.sh", "text/x-script.sh"},
      {"a.class", "application/x-java-class"},
      {"a.mpg", "video/mpeg"},
      {"a.crt", "application/x-x509-user-cert"},
      {"a.crl", "application/pkix-crl"},
      {"a.p12", "application/x-pkcs12"},
      {"a.mc$", "application/x-magic-cap-package-1.0"},
      {"/src/.c", "text/x-c"},
      {"/srv/README", ""},
      {"trailing.", ""},
      {"/data/rel1.2/readme", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeOf(table, c.path), c.type) << c.path;
  // The byte 0xFF cannot occur in UTF-8, so this path throws although its .html ending has a row;
  // a caller has to expect that besides an empty answer.
  EXPECT_THROW(table.Lookup(FileLocation::FromBytes(UText("a\xFF.html"))), UnrepresentableBinaryStringU8);
}

TEST(FileNameExtension, FromTheLastDot) {
  // A name without a dot comes back whole, which lets a line of the file use a full path such as
  // /srv/README as its key. Slashes do not end the search for the dot.
  struct Case {
    const char* name;
    const char* extension;
  } cases[] = {{"a.tar.gz", ".gz"}, {"README", "README"}, {"x.", "."}, {".c", ".c"}, {"", ""}, {"a/b.c/d", ".c/d"}};
  for (const Case& c : cases) EXPECT_EQ(FileNameExtension(UText(c.name)).ToStdString(), c.extension) << c.name;
}

TEST(ContentTypeTable, MissingFileIsWrittenInByteOrder) {
  ScratchFolder folder;
  const std::string path = folder.Path() + "/ContentTypeHeaders.txt";
  // Declared before the table because the table's constructor does the writing and would report a
  // failure at once.
  RecordingLogger logger;
  const ContentTypeTable table{FileLocation(path)};
  EXPECT_TRUE(logger.messages.empty());
  const std::string text = ReadFile(path);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 447u);
  // getline gives the same lines with or without a final break, so the last byte is checked by
  // itself. The count asserted above keeps back() off an empty string.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(lines.front(), ".3dm , x-world/x-3dmf");
  EXPECT_EQ(lines.back(), ".zsh , text/x-script.zsh");
  // Byte order, as the C locale sorts.
  int status = -1;
  TestPeer::Run("LC_ALL=C sort -c '" + path + "'", &status);
  EXPECT_EQ(status, 0);
  // Every row as the table answers it, and nothing else in the folder.
  for (const std::string& line : lines) {
    // For ".3dm , x-world/x-3dmf" the separator is at 4: the key is the first four characters,
    // looked up as x.3dm, and the type starts at 4 + 3 = 7.
    const std::size_t separator = line.find(" , ");
    ASSERT_NE(separator, std::string::npos) << line;
    EXPECT_EQ(TypeOf(table, ("x" + line.substr(0, separator)).c_str()), line.substr(separator + 3)) << line;
  }
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The umask applies to the new file: 022 leaves 0644, 077 leaves 0600.
  EXPECT_EQ(info.st_mode & 07777, 0644u & ~ProcessUmask::Get());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()), 1);

  // A second table reads the file back without a complaint and never rewrites it.
  const auto written = std::filesystem::last_write_time(path);
  const ContentTypeTable again{FileLocation(path)};
  // The streamed text is evaluated on failure alone, so front() does not run on an empty list.
  EXPECT_TRUE(logger.messages.empty()) << logger.messages.front();
  EXPECT_EQ(again.Size(), 447u);
  EXPECT_EQ(std::filesystem::last_write_time(path), written);
}

TEST(ContentTypeTable, FileLinesAddExtensionsOnly) {
  ScratchFolder folder;
  const std::string path = folder.Write("ContentTypeHeaders.txt",
                                        ".html , text/plain\n"        // a built-in row stays
                                        ".foo , a/b\n"                // a new extension
                                        ".bar,c/d\n"                  // no blanks needed
                                        "   .baz   ,   e/f   \r\n"    // blanks trimmed
                                        ".foo , x/y\n"                // an earlier line's row stays
                                        ".three , a , b\n"            // three parts
                                        "\n"                          // no parts
                                        " , ,\n"                      // no parts
                                        ".one\n"                      // one part
                                        "/srv/README , text/plain\n"  // a whole path as key
                                        ".tail , g/h");               // no final line break
  RecordingLogger logger;
  const ContentTypeTable table{FileLocation(path)};
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"a.html", "text/html"}, {"a.foo", "a/b"}, {"a.bar", "c/d"}, {"a.baz", "e/f"},   {"a.three", ""},
      {"a.one", ""},          {"/srv/README", "text/plain"},      {"a.tail", "g/h"}, {"/srv/OTHER", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeOf(table, c.path), c.type) << c.path;
  // The new rows are .foo, .bar, .baz, /srv/README and .tail. The .html line and the second .foo
  // line meet a key that is already there and change nothing.
  EXPECT_EQ(table.Size(), 447u + 5u);
  // One report per refused line, each to debug output only; known keys pass silently.
  EXPECT_EQ(logger.messages, std::vector<std::string>(4, "Error occurred while reading ContentTypeHeaders.txt"));
  EXPECT_TRUE(logger.errors.empty());
}

TEST(ContentTypeTable, FileProblemsLeaveTheBuiltInRows) {
  ScratchFolder folder;
  const std::string missingFolder = folder.Path() + "/absent/ContentTypeHeaders.txt";
  const std::string dangling = folder.Path() + "/dangling.txt";
  // The link's target does not exist. Creating the file through the link would make it, and the
  // last check of this test looks for that.
  ASSERT_EQ(::symlink((folder.Path() + "/nowhere").c_str(), dangling.c_str()), 0);
  const std::string unreadable = folder.Path() + "/folder.txt";
  std::filesystem::create_directory(unreadable);

  for (const std::string& path : {missingFolder, dangling, unreadable}) {
    RecordingLogger logger;
    const ContentTypeTable table{FileLocation(path)};
    EXPECT_EQ(table.Size(), 447u) << path;
    EXPECT_EQ(TypeOf(table, "a.html"), "text/html");
    ASSERT_EQ(logger.messages.size(), 1u) << path;
    // rfind limited to position 0 can match at the start alone, so this tests the prefix; the size
    // check after it demands a reason behind the prefix.
    EXPECT_EQ(logger.messages[0].rfind("Creation of ContentTypeHeaders.txt failed: ", 0), 0u) << logger.messages[0];
    EXPECT_GT(logger.messages[0].size(), std::string("Creation of ContentTypeHeaders.txt failed: ").size());
  }
  // Neither the missing folder nor the link's target was created.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/absent"));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/nowhere"));
}

TEST(HTTPServerLogger, DropsMessagesUntilOneIsInstalled) {
  EXPECT_NO_THROW(HTTPServerLogger::Instance().LogError(UText("nobody hears this")));
  {
    RecordingLogger logger;
    HTTPServerLogger::Instance().LogMessage(UText("m"));
    HTTPServerLogger::Instance().LogDetail(UText("d"));
    EXPECT_EQ(logger.messages, std::vector<std::string>{"m"});
    EXPECT_EQ(logger.errors, std::vector<std::string>{"d"});
  }
  // The recorder's scope has ended and its destructor has installed null, so logging must again
  // work with nobody listening.
  EXPECT_NO_THROW(HTTPServerLogger::Instance().LogMessage(UText("dropped again")));
}

}  // namespace
