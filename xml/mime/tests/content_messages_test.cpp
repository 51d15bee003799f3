#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/files/computer_files.h"
#include "xml/mime/content_messages.h"
#include "xml/mime/tests/mime_test_support.h"

namespace {

const char kBlock[] = "Subject: Hello\r\nX-A: 1\r\n\r\nbody\r\n";

// A content file lent as a site's open-file cache lends it: opened once and kept open between
// uses, so that what is read is the open file, whatever is at its name later. Counts the uses.
class LentFile : public SiteContentFile {
 public:
  explicit LentFile(std::string path) : path_(std::move(path)) {}
  UnixPlatform::FileReadingPath& OpenFile() override {
    if (!file_.IsOpen()) ComputerFiles::OpenRegular(FileLocation(path_), file_);
    ++uses;
    return file_;
  }
  void ReleaseOpenFile() override { --uses; }
  std::string FileText() const override { return path_; }
  int uses = 0;

 private:
  std::string path_;
  UnixPlatform::FileReadingPath file_;
};

TEST(Message, SubjectAndHeaderBlockLength) {
  ScratchFolder folder;
  const std::string prefix = "previous item bytes";
  LentFile file(folder.Write("site", prefix + kBlock + "next item"));
  const Message message(file, prefix.size(), sizeof kBlock - 1);
  ASSERT_TRUE(message.subject);
  EXPECT_STREQ(message.subject.get(), "Hello");
  EXPECT_EQ(message.start, 0u);
  EXPECT_EQ(message.body, 26u);
  EXPECT_FALSE(message.reading);
  EXPECT_EQ(file.uses, 0) << "the file is given back";
}

// The header block is read from the file the cache holds open, not from whatever was put at
// its name since: its length and its bytes, read later through the same file, agree.
TEST(Message, ReadsTheOpenFileNotItsNameAfresh) {
  ScratchFolder folder;
  LentFile file(folder.Write("site", kBlock));
  file.OpenFile();
  file.ReleaseOpenFile();
  const std::string replacement = folder.Write("next", "Subject: A longer subject\r\nX-B: 22\r\n\r\nbody\r\n");
  ASSERT_EQ(std::rename(replacement.c_str(), file.FileText().c_str()), 0);
  const Message message(file, 0, sizeof kBlock - 1);
  EXPECT_STREQ(message.subject.get(), "Hello");
  EXPECT_EQ(message.body, 26u);
}

TEST(Message, LongSubjectIsCutAndNULEndsIt) {
  ScratchFolder folder;
  const std::string longSubject(300, 's');
  LentFile a(folder.Write("a", "Subject: " + longSubject + "\r\n\r\n"));
  const Message cut(a, 0, 400);
  EXPECT_EQ(std::string(cut.subject.get()), longSubject.substr(0, 256));
  LentFile b(folder.Write("b", std::string("Subject: ab\0cd\r\n\r\n", 18)));
  const Message nul(b, 0, 18);
  EXPECT_STREQ(nul.subject.get(), "ab");
}

TEST(Message, FailuresBecomeMessageFileError) {
  ScratchFolder folder;
  LentFile missing(folder.Path() + "/missing");
  EXPECT_THROW(Message(missing, 0, 10), MessageFileError);
  // A file that ends inside the item's range before its headers have ended, or before the item
  // starts, is a damaged content file, not an item without headers; the file is given back.
  LentFile cut(folder.Write("cut", "previous Subject: Hel"));
  try {
    Message(cut, 9, 40);
    ADD_FAILURE() << "no MessageFileError";
  } catch (const MessageFileError& error) {
    EXPECT_EQ(error.file, cut.FileText());
  }
  EXPECT_EQ(cut.uses, 0);
  EXPECT_THROW(Message(cut, 30, 10), MessageFileError);
  EXPECT_EQ(cut.uses, 0);
  // A range that ends with the file, inside the headers, is the whole item.
  const Message whole(cut, 9, 12);
  EXPECT_FALSE(whole.reading);
  EXPECT_STREQ(whole.subject.get(), "Hel");
}

TEST(ReadFileRange, ExactBytesOrTheEndOfDataFailure) {
  ScratchFolder folder;
  UnixPlatform::FileReadingPath file;
  ComputerFiles::OpenRegular(FileLocation(folder.Write("f", "0123456789")), file);
  char buffer[4];
  ReadFileRange(file, 3, buffer, 4);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  EXPECT_ANY_THROW(ReadFileRange(file, 8, buffer, 4));
}

TEST(FindTarnelHeader, FindsByNameAnyCase) {
  const UText block(kBlock, sizeof kBlock - 1);
  UText name("SUBJECT"), value, rest;
  ASSERT_TRUE(FindTarnelHeader(block, name, value, rest));
  EXPECT_EQ(value.View(), "Hello");
  EXPECT_TRUE(rest.View().starts_with("X-A: 1"));
  // The last header of a block is found too; its rest is what follows the block.
  UText last("x-a");
  ASSERT_TRUE(FindTarnelHeader(block, last, value, rest));
  EXPECT_EQ(value.View(), "1");
  EXPECT_EQ(rest.View(), "body\r\n");
  UText missing("x-b");
  EXPECT_FALSE(FindTarnelHeader(block, missing, value, rest));
  EXPECT_EQ(rest.begin, block.begin);
}

TEST(FindTarnelHeader, ListsEveryHeaderWithAnEmptyName) {
  const std::string block = "Subject: Hello\r\nX-Folded: a\r\n b\r\nLast: z\r\n\r\n";
  UText rest(block);
  std::vector<std::string> listed;
  for (;;) {
    UText name, value;
    UText remaining = rest;
    if (!FindTarnelHeader(remaining, name, value, rest)) break;
    listed.push_back(name.ToStdString() + "=" + value.ToStdString());
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"Subject=Hello", "X-Folded=b", "Last=z"}));
  UText name, value;
  EXPECT_FALSE(FindTarnelHeader(UText("\r\nbody"), name, value, rest));
  EXPECT_FALSE(FindTarnelHeader(UText(), name, value, rest));
}

}  // namespace
