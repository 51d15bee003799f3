#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "crypto/compression_remover.h"
#include "crypto/file_appending_data_sink.h"
#include "crypto/tests/crypto_test_support.h"
#include "data/streams/data_feeding.h"
#include "platform/files/process_umask.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

namespace {

// Records what reaches the end of the chain, calls included.
class Recorder : public DataReceiver {
 public:
  void Begin() override { log += "B"; }
  void Receive(UText bytes) override { data.append(bytes.begin, bytes.Length()); }
  void End() override { log += "E"; }

  std::string log;
  std::string data;
};

// The stream through a remover, in pieces of `step` bytes.
std::string Remove(const std::string& stream, std::size_t step, std::uint64_t limit = 1 << 20,
                   Recorder* seen = nullptr) {
  Recorder out;
  CompressionRemover remover(out, limit);
  remover.Begin();
  for (std::size_t at = 0; at < stream.size(); at += step) remover.Receive(UText(stream.substr(at, step)));
  remover.End();
  if (out.log != "BE") return "calls " + out.log;
  if (seen) *seen = out;
  return out.data;
}

// A "##SC001" file made by Python's zlib (with a checksum of zeros, which is not read here).
std::string CompressedFile(TempFolder& folder, const std::string& plain, const std::string& trailer = "") {
  WriteAll(folder.File("plain"), plain);
  TestPeer::Run("python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); "
                "sys.stdout.buffer.write(b'##SC001\\0\\0\\0\\0\\0'+zlib.compress(d))\" '" +
                folder.File("plain") + "' > '" + folder.File("packed") + "'");
  return ReadAll(folder.File("packed")) + trailer;
}

std::string Text(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; text.size() < count; ++i) text += "line " + std::to_string(i * 7919 % 100003) + "\n";
  text.resize(count);
  return text;
}

}  // namespace

TEST(CompressionRemover, InflatesPythonZlibFilesAndPassesPlainDataOn) {
  TempFolder folder;
  const std::string plain = Text(100000);
  const std::string packed = CompressedFile(folder, plain);
  for (std::size_t step : {std::size_t{1}, std::size_t{5}, std::size_t{4096}, packed.size()})
    EXPECT_EQ(Remove(packed, step), plain) << "steps of " << step;
  // Bytes after the end of the zlib stream are dropped.
  EXPECT_EQ(Remove(CompressedFile(folder, plain, "trailing bytes"), 4096), plain);
  EXPECT_EQ(Remove(CompressedFile(folder, ""), 1), "");

  const struct {
    const char* label;
    std::string stream;
  } plainCases[] = {
      {"11 bytes", "eleven byte"},
      {"11 bytes that begin like the marker", std::string("##SC001\0abc", 11)},
      {"marker without its zero byte", "##SC001 and plain text after it"},
      {"empty", ""},
      {"exactly 12 plain bytes", "twelve bytes"},
  };
  for (const auto& c : plainCases)
    for (std::size_t step : {std::size_t{1}, std::size_t{64}}) EXPECT_EQ(Remove(c.stream, step), c.stream) << c.label;
}

TEST(CompressionRemover, RefusesTruncatedCorruptAndOversizedStreams) {
  TempFolder folder;
  // A bare header: the inflater began, saw nothing, and cannot finish.
  Recorder out;
  {
    CompressionRemover remover(out, 100);
    remover.Begin();
    remover.Receive(UText(std::string("##SC001\0\0\0\0\0", 12)));
    EXPECT_EQ(out.log, "B");
    EXPECT_THROW(remover.End(), ZlibException);
  }
  const std::string plain = Text(5000);
  const std::string packed = CompressedFile(folder, plain);
  EXPECT_THROW(Remove(packed.substr(0, packed.size() - 10), 4096), ZlibException);
  std::string corrupt = packed;
  corrupt[20] = static_cast<char>(corrupt[20] ^ 0xFF);
  EXPECT_THROW(Remove(corrupt, 4096), ZlibException);

  EXPECT_EQ(Remove(packed, 4096, plain.size()), plain);
  EXPECT_THROW(Remove(packed, 4096, plain.size() - 1), InflatedSizeLimitExceeded);
  // A zlib bomb stops at the limit long before it is inflated.
  EXPECT_THROW(Remove(CompressedFile(folder, std::string(50 << 20, '\0')), 4096, 1 << 20), InflatedSizeLimitExceeded);
}

TEST(ZlibDataMaker, DeflatesForZlibAndGzipReaders) {
  TempFolder folder;
  const std::string plain = Text(30000);
  const struct {
    int kind;
    const char* reader;
  } cases[] = {
      {ZlibFilter::kDeflate, "python3 -c \"import sys,zlib; sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))\""},
      {ZlibFilter::kGzipDeflate, "gzip -dc"},
  };
  for (const auto& c : cases) {
    std::string packed;
    StringReceiver sink(packed);
    ZlibDataMaker deflater(c.kind);
    deflater.SetReceiver(sink);
    DataReceiver::ReceiveWhole(deflater, UText(plain));
    WriteAll(folder.File("z"), packed);
    EXPECT_EQ(TestPeer::Run(std::string(c.reader) + " < '" + folder.File("z") + "'"), plain) << c.kind;

    std::string back;
    StringReceiver unpacked(back);
    ZlibDataMaker inflater(c.kind + 1);
    inflater.SetReceiver(unpacked);
    DataReceiver::ReceiveWhole(inflater, UText(packed));
    EXPECT_EQ(back, plain) << c.kind;
  }
}

TEST(FileAppendingDataSink, AppendsRecordsAndTakesBackAnUnfinishedOne) {
  TempFolder folder;
  const FileLocation existing(folder.File("log"));
  WriteAll(folder.File("log"), "abc");
  {
    FileAppendingDataSink sink(existing);
    DataReceiver::ReceiveWhole(sink, UText("def"));
    sink.Begin();
    sink.Receive(UText("unfinished"));
    sink.Receive(UText(" record"));
  }
  EXPECT_EQ(ReadAll(folder.File("log")), "abcdef");

  // Open takes back the open record before it moves on.
  FileAppendingDataSink sink(existing);
  sink.Begin();
  sink.Receive(UText("ghi"));
  const FileLocation fresh(folder.File("new"));
  sink.Open(fresh);
  EXPECT_EQ(ReadAll(folder.File("log")), "abcdef");
  sink.Begin();
  sink.Receive(UText("never ended"));
  sink.Open(existing);
  struct stat64 status {};
  ASSERT_EQ(::stat64(folder.File("new").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 0);
  EXPECT_EQ(status.st_mode & 0777, 0666u & ~ProcessUmask::Get());
}
