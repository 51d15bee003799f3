#include <gtest/gtest.h>

#include "xml/mime/content_messages.h"
#include "xml/mime/tests/mime_test_support.h"

namespace {

const char kBlock[] = "Subject: Hello\r\nX-A: 1\r\n\r\nbody\r\n";

TEST(Message, SubjectAndHeaderBlockLength) {
  ScratchFolder folder;
  const std::string prefix = "previous item bytes";
  const std::string path = folder.Write("site", prefix + kBlock + "next item");
  const Message message(FileLocation(path), prefix.size(), sizeof kBlock - 1);
  ASSERT_TRUE(message.subject);
  EXPECT_STREQ(message.subject.get(), "Hello");
  EXPECT_EQ(message.start, 0u);
  EXPECT_EQ(message.body, 26u);
  EXPECT_FALSE(message.reading);
}

TEST(Message, LongSubjectIsCutAndNULEndsIt) {
  ScratchFolder folder;
  const std::string longSubject(300, 's');
  const Message cut(FileLocation(folder.Write("a", "Subject: " + longSubject + "\r\n\r\n")), 0, 400);
  EXPECT_EQ(std::string(cut.subject.get()), longSubject.substr(0, 256));
  const Message nul(FileLocation(folder.Write("b", std::string("Subject: ab\0cd\r\n\r\n", 18))), 0, 18);
  EXPECT_STREQ(nul.subject.get(), "ab");
}

TEST(Message, FailuresBecomeMessageFileError) {
  ScratchFolder folder;
  EXPECT_THROW(Message(FileLocation(folder.Path() + "/missing"), 0, 10), MessageFileError);
  // A file that ends inside the item's range before its headers have ended, or before the item
  // starts, is a damaged content file, not an item without headers.
  const FileLocation cut(folder.Write("cut", "previous Subject: Hel"));
  EXPECT_THROW(Message(cut, 9, 40), MessageFileError);
  EXPECT_THROW(Message(cut, 30, 10), MessageFileError);
  // A range that ends with the file, inside the headers, is the whole item.
  const Message whole(cut, 9, 12);
  EXPECT_FALSE(whole.reading);
  EXPECT_STREQ(whole.subject.get(), "Hel");
}

TEST(ReadFileRange, ExactBytesOrTheEndOfDataFailure) {
  ScratchFolder folder;
  UnixPlatform::FileReadingPath file;
  file.Open(FileLocation(folder.Write("f", "0123456789")));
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
