// The content encoding's name at start-up: the masthead's own header decides when no setting
// names one, read once for every start-up step that needs it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/files/file_status.h"
#include "tools/evalq/evalq_main.h"
#include "tools/evalq/tests/program_run.h"

namespace {

TEST(EvalqEncodingSettings, TheMastheadsNameFromItsLocationOrFromTheReadOnce) {
  TemporaryFolder root;
  const std::string path = root.Path() + "/masthead.kvmh";
  const std::string content =
      "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=m\r\n"
      "X-TVK-QVF-Charset: ISO-8859-1\r\n\r\n--m\r\n\r\nbody\r\n--m--\r\n";
  // The names are read before any trust store exists: the signature is not checked, but a
  // masthead without one names nothing.
  std::ofstream(path, std::ios::binary)
      << "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=s\r\n\r\n--s\r\n"
      << content << "\r\n--s\r\nsignature\r\n--s--\r\n";
  const FileLocation masthead(path);
  FileStatus status;
  FileStatus::LStat(status, masthead);
  EXPECT_EQ(LoadEncodingSettings(masthead), "ISO-8859-1");
  EXPECT_EQ(LoadEncodingSettings(MastheadStartUpRead(masthead, status)), "ISO-8859-1");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  EXPECT_NE(LoadEncodingSettings(masthead), "ISO-8859-1");
}

}  // namespace
