/*
 * Exercises the BIO wrappers against in-memory readers and writers, PEM data and a real temporary
 * file. The string-backed doubles can be told to throw, which shows that failures reach OpenSSL as
 * return values and come back as the wrappers' own exceptions. Tests that provoke errors clear
 * OpenSSL's queue at their end, since leftover entries would join the text of a later error on the
 * same thread.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "crypto/openssl/bio.h"
#include "crypto/openssl/openssl_error.h"
#include "platform/files/action_paths.h"

namespace {

// A reader over a string, handing out at most `piece` bytes per read; it can be made to fail.
class StringReader : public DataReader {
 public:
  StringReader(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  // Makes AtEnd throw, which both the read and the control callback call first.
  bool fail = false;
  void Rewind() override { at_ = 0; }
  bool AtEnd() override {
    if (fail) throw std::runtime_error("reader failed");
    return at_ >= bytes_.size();
  }
  void ReadSome(MutableUText& buffer) override {
    // The smallest of the room, the piece size and the bytes left, so at_ never passes the end.
    const std::size_t n = std::min({buffer.Length(), piece_, bytes_.size() - at_});
    bytes_.copy(buffer.begin, n, at_);
    at_ += n;
    buffer.begin += n;
  }
  // Left empty because the reader BIO calls only AtEnd and ReadSome.
  void ReadExactly(MutableUText) override {}

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

class StringWriter : public DataWriter {
 public:
  std::string bytes;
  bool fail = false;
  void Write(UText data) override {
    if (fail) throw std::runtime_error("writer failed");
    bytes.append(data.begin, data.Length());
  }
};

TEST(DataReaderBIO, ReadsThroughTheReader) {
  StringReader reader("hello, world", 5);
  OwnedBIO bio = NewDataReaderBIO(reader);
  EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_PENDING, 0, nullptr), 1);
  std::string read;
  char buffer[64];
  // The 12 bytes arrive in reads of 5, 5 and 2, and the 0 that follows ends the loop.
  for (int n; (n = BIO_read(bio.get(), buffer, sizeof buffer)) > 0;) read.append(buffer, n);
  EXPECT_EQ(read, "hello, world");
  EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_EOF, 0, nullptr), 1);
  EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_PENDING, 0, nullptr), 0);
  // Reset is not among the commands the reader BIO handles, so it gets 0 and the reader is not
  // rewound.
  EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_RESET, 0, nullptr), 0);
}

TEST(DataReaderBIO, EndAndFailureAreReportedNotThrown) {
  StringReader empty("", 5);
  OwnedBIO atEnd = NewDataReaderBIO(empty);
  char buffer[8];
  EXPECT_EQ(BIO_read(atEnd.get(), buffer, sizeof buffer), 0);
  EXPECT_EQ(BIO_ctrl(atEnd.get(), BIO_CTRL_EOF, 0, nullptr), 1);
  MutableUText room(buffer, sizeof buffer);
  // A plain BIO_read gives 0 at the end, but BIORead promises at least one byte and so throws.
  EXPECT_THROW(BIORead(atEnd.get(), room), BIOReadFailed);

  StringReader failing("abc", 5);
  failing.fail = true;
  OwnedBIO bio = NewDataReaderBIO(failing);
  EXPECT_EQ(BIO_read(bio.get(), buffer, sizeof buffer), -1);
  // A reader that fails is not reported as finished.
  EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_EOF, 0, nullptr), 0);
  ERR_clear_error();
}

TEST(DataWriterBIO, WritesPutsAndAnswersOnlyFlush) {
  StringWriter writer;
  OwnedBIO bio = NewDataWriterBIO(writer);
  BIOWriteAll(bio.get(), UText("abc"));
  // An empty range never enters the write loop, so the writer is not called.
  BIOWriteAll(bio.get(), UText());
  EXPECT_EQ(BIO_puts(bio.get(), "def"), 3);
  EXPECT_EQ(writer.bytes, "abcdef");
  EXPECT_EQ(BIO_flush(bio.get()), 1);
  BIOFlush(bio.get());
  EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_EOF, 0, nullptr), 0);
  EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_PENDING, 0, nullptr), 0);
  EXPECT_STREQ(BIO_method_name(bio.get()), "data writer");

  writer.fail = true;
  EXPECT_EQ(BIO_puts(bio.get(), "x"), -1);
  EXPECT_THROW(BIOWriteAll(bio.get(), UText("x")), BIOWriteFailed);
  ERR_clear_error();
}

TEST(DataWriterBIO, CarriesPEMOutputAndInputThroughTheStreams) {
  const std::string block = "-----BEGIN DATA-----\nAAECAwQF\n-----END DATA-----\n";
  // Seven bytes a read makes the buffer BIO piece lines together from several reads.
  StringReader reader(block, 7);
  // PEM reads lines, which the reader BIO leaves to a buffer in front of it.
  OwnedBIO in = NewBIO(BIO_f_buffer());
  OwnedBIO source = NewDataReaderBIO(reader);
  // From here `in` owns both BIOs and `source` is null; the reader is declared earlier, so it
  // outlives them.
  BIOChain::Push(in, source);
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  ASSERT_EQ(PEM_read_bio(in.get(), &name, &header, &data, &length), 1);
  EXPECT_STREQ(name, "DATA");
  // The expected string needs its explicit length because its first byte is NUL.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), std::string("\0\1\2\3\4\5", 6));

  StringWriter writer;
  OwnedBIO out = NewDataWriterBIO(writer);
  ASSERT_GT(PEM_write_bio(out.get(), name, header, data, length), 0);
  // The block has no header lines, so writing the parsed parts back gives the same text.
  EXPECT_EQ(writer.bytes, block);
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
}

TEST(BIOChain, PushAndPopMoveOwnership) {
  const std::string bytes = "memory bytes";
  OwnedBIO chain = NewBIO(BIO_f_buffer());
  OwnedBIO memory = NewMemoryBIO(UText(bytes));
  BIO* head = BIOChain::Push(chain, memory);
  // Push empties the second pointer, and the head stays the buffer BIO that `chain` already held.
  EXPECT_EQ(memory, nullptr);
  EXPECT_EQ(head, chain.get());
  char buffer[32];
  MutableUText room(buffer, sizeof buffer);
  BIORead(chain.get(), room);
  EXPECT_EQ(std::string(buffer, room.begin), bytes);

  OwnedBIO former = BIOChain::Pop(chain);
  EXPECT_EQ(BIO_method_type(former.get()), BIO_TYPE_BUFFER);
  EXPECT_EQ(BIO_method_type(chain.get()), BIO_TYPE_MEM);
  // Popping cut the link, so freeing the former head leaves the memory BIO alone.
  EXPECT_EQ(BIO_next(former.get()), nullptr);
}

// A BIO over a file a face opened reads and writes that file where the path stands, and leaves
// the descriptor to the path.
TEST(FileBIO, ReadsAndWritesWhatAFaceOpened) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char folder[] = "/tmp/tvk_bio_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const FileLocation file(std::string(folder) + "/f.txt");
  {
    UnixPlatform::FileWritingPath output;
    ActionPaths::OpenForWriting(file, output, UnixPlatform::FileWritingPath::Mode::CreateOrTruncate);
    {
      // The inner scope destroys the BIO before the checks below, which show that the path's
      // descriptor is still open.
      OwnedBIO out = NewOpenedFileBIO(output);
      BIOWriteAll(out.get(), UText("file bytes"));
      BIOFlush(out.get());
    }
    EXPECT_TRUE(output.IsOpen());
    // F_GETFD would give -1 on a closed descriptor; this also checks that the file was opened
    // close-on-exec.
    EXPECT_EQ(::fcntl(output.descriptor, F_GETFD), FD_CLOEXEC);
  }
  UnixPlatform::FileReadingPath input;
  ActionPaths::OpenForReading(file, input);
  OwnedBIO in = NewOpenedFileBIO(input);
  char buffer[32];
  MutableUText room(buffer, sizeof buffer);
  BIORead(in.get(), room);
  EXPECT_EQ(std::string(buffer, room.begin), "file bytes");
  in.reset();
  // Freeing the reading BIO leaves its descriptor open as well, so the path closes it itself.
  EXPECT_NE(::fcntl(input.descriptor, F_GETFD), -1);
  input.Close();

  // A path that was never opened is refused before any BIO is made.
  UnixPlatform::FileReadingPath closed;
  EXPECT_THROW(NewOpenedFileBIO(closed), NewBIOFailed);
  ERR_clear_error();
  // The file goes first, because rmdir only removes an empty folder.
  std::remove(file.NativePath().c_str());
  ::rmdir(folder);
}

TEST(DigestBIO, RefusesAnAbsentDigest) {
  // The digest BIO itself can be made; it is setting the null digest that fails, and the owned BIO
  // is freed as the exception leaves.
  EXPECT_THROW(NewDigestBIO(nullptr), NewDigestBIOFailed);
  ERR_clear_error();
}

}  // namespace
