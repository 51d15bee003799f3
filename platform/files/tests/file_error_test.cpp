/*
 * Pins how a failed system call becomes a typed file error and what that error says.
 * RaiseFileError picks the class from the error code and the use the file was put to; the error
 * then builds its message from its class, its locations and its code. DescribeFileError and
 * DescribeCurrentFileError give only a readable class name. Copies and captured errors must keep
 * class, code and text.
 */
#include "platform/files/file_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <typeinfo>

#include "platform/exceptions/exception_pl.h"
#include "platform/files/file_location.h"
#include "platform/files/raise_file_error.h"

namespace {

std::string Message(const FileIOError& e) { return e.GetMessage().ToStdString(); }

TEST(FileIOError, MessageNamesClassLocationAndSystemText) {
  FileNotFoundError e(FileLocation("/x/y.txt"), ENOENT);
  // The class appears as typeid names it under the Itanium C++ ABI, its length before its name:
  // FileNotFoundError has 17 letters. The code is in hexadecimal and the percent sign is part of
  // the text.
  std::string expected =
      std::string("File error \"17FileNotFoundError\" on \"/x/y.txt\" : \"Error 0x2%: ") + std::strerror(ENOENT) + "\"";
  EXPECT_EQ(Message(e), expected);
  EXPECT_EQ(std::string(e.what()), expected);
  EXPECT_EQ(e.Code(), ENOENT);
}

TEST(FileIOError, MessageOfEachShape) {
  // Parts with nothing to say are left out: no location drops the "on" part, and code 0 drops the
  // system text.
  EXPECT_EQ(Message(EmptyFileLocationError(0)), "File error \"22EmptyFileLocationError\"");
  FileMoveError move(FileLocation("/a"), FileLocation("/b"), EACCES);
  // EACCES is 13, hence 0xd.
  EXPECT_EQ(Message(move), std::string("File error \"13FileMoveError\" on \"/a\" and \"/b\" : \"Error 0xd%: ") +
                               std::strerror(EACCES) + "\"");
  EXPECT_EQ(Message(FileIOError(FileLocation("/q"), 0)), "File error \"11FileIOError\" on \"/q\"");
  // Braces in a location are text, not placeholders.
  EXPECT_EQ(Message(FileIOError(FileLocation("/a{b}{_lf}"), 0)), "File error \"11FileIOError\" on \"/a{b}{_lf}\"");
  // ENAMETOOLONG is 36: the hexadecimal digits are lower case and unpadded.
  EXPECT_NE(Message(FileIOError(ENAMETOOLONG)).find("Error 0x24%: "), std::string::npos);
}

TEST(FileIOError, DescribedByItsReadableClassName) {
  EXPECT_EQ(DescribeFileError(FileNotFoundError(FileLocation("/x"), ENOENT)), "FileNotFoundError");
  EXPECT_EQ(DescribeFileError(FileMoveError(FileLocation("/a"), FileLocation("/b"), EACCES)), "FileMoveError");
  EXPECT_EQ(DescribeFileError(DirectoryNotFoundError(ENOENT)), "DirectoryNotFoundError");
  // Kinds without a name of their own, and the base, are described by the base's name.
  EXPECT_EQ(DescribeFileError(FileItemError(FileLocation("/x"), 0)), "FileIOError");
  EXPECT_EQ(DescribeFileError(FileIOError(0)), "FileIOError");
  // Caught as the base, the thrown class still names it.
  try {
    throw FilePermissionError(FileLocation("/x"), EACCES);
  } catch (const FileIOError& e) {
    EXPECT_EQ(DescribeFileError(e), "FilePermissionError");
  }
}

TEST(FileIOError, TheErrorBeingHandledIsDescribedByItsNameOrAsUnspecified) {
  // Must be callable outside a catch block too, where there is no exception to look at.
  EXPECT_EQ(DescribeCurrentFileError(), "Unspecified") << "nothing is being handled";
  try {
    throw FileNotFoundError(FileLocation("/x/y.txt"), ENOENT);
  } catch (const std::exception&) {
    EXPECT_EQ(DescribeCurrentFileError(), "FileNotFoundError");
  }
  try {
    throw FileItemError(FileLocation("/x"), 0);
  } catch (...) {
    EXPECT_EQ(DescribeCurrentFileError(), "FileIOError");
  }
  try {
    throw std::runtime_error("no file error");
  } catch (...) {
    EXPECT_EQ(DescribeCurrentFileError(), "Unspecified");
  }
}

TEST(FileIOError, UnknownSystemCodeAndBinaryLocation) {
  // 123456 is 0x1e240. A code the system has no text for reads "Unknown".
  EXPECT_EQ(FormatSystemError(123456), "Error 0x1e240%: Unknown");
  // The byte ff never occurs in UTF-8, so this location cannot be shown as text and is printed as
  // its hexadecimal digits.
  FileIOError e(FileLocation::FromBytes(UText("\xff\x41", 2)), 0);
  EXPECT_EQ(Message(e), "File error \"11FileIOError\" on \"ff41\"");
}

TEST(FileIOError, SystemTextIntoABufferMatchesTheAllocatingForm) {
  // Both forms must agree for success, known codes, a code without a text and a negative one.
  for (int code : {0, EPERM, ENOENT, EACCES, ENAMETOOLONG, 123456, -1}) {
    char buffer[256];
    const std::size_t length = FormatSystemErrorInto(code, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, length), FormatSystemError(code)) << code;
    // The returned length does not count the terminator, which is written right after the text.
    EXPECT_EQ(buffer[length], '\0');
  }
  char small[12];
  // Twelve bytes hold eleven characters and the terminator, so the text is cut after the colon and
  // is still a proper C string.
  EXPECT_EQ(FormatSystemErrorInto(ENOENT, small, sizeof small), 11u);
  EXPECT_STREQ(small, "Error 0x2%:");
  // With no room at all not even a terminator may be written.
  EXPECT_EQ(FormatSystemErrorInto(ENOENT, small, 0), 0u);
}

TEST(FileIOError, CopiesKeepCodeAndLocations) {
  FilePermissionError original(FileLocation("/p"), FileLocation("/q"), EPERM);
  // The text is asked for before the copy is made, so the copy is taken from an error whose
  // message has already been used.
  std::string first = original.what();
  FilePermissionError copy(original);
  EXPECT_EQ(copy.Code(), EPERM);
  EXPECT_EQ(std::string(copy.what()), first);
  EXPECT_EQ(std::string(copy.what()), std::string(copy.what()));
  // Starts with code 0 and no location; the assignment has to replace both, or the text would
  // differ.
  FilePermissionError assigned(0);
  assigned = original;
  EXPECT_EQ(std::string(assigned.what()), first);
}

TEST(FileIOError, TransportKeepsTheClass) {
  std::unique_ptr<CaughtException> held;
  try {
    throw FileNotFoundError(FileLocation("/gone"), ENOENT);
  } catch (...) {
    // Keeps the exception beyond the catch block that caught it, so that it can be thrown again
    // later or elsewhere.
    held = CaptureCurrentException();
  }
  EXPECT_THROW(held->Rethrow(), FileNotFoundError);
  try {
    // The second rethrow from the same holder: throwing does not use up what is held.
    held->Rethrow();
  } catch (const FileIOError& e) {
    EXPECT_EQ(e.Code(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("/gone"), std::string::npos);
  }
}

struct Row {
  int code;
  FileErrorUse use;
  // A reference, because type_info cannot be copied. The objects typeid names live until the
  // program ends.
  const std::type_info& expected;
};

TEST(RaiseFileError, TableByUse) {
  using U = FileErrorUse;
  // The same code gives different classes by use. EINVAL, for one, is a plain FileIOError when
  // writing in sequence, but a FileSeekError when writing at a position or reading. ENOENT is
  // FileNotFoundError in general use and the plain base for a reader.
  const Row rows[] = {
      {EPERM, U::General, typeid(FilePermissionError)},     {EACCES, U::Reader, typeid(FilePermissionError)},
      {ENOENT, U::General, typeid(FileNotFoundError)},      {ENOENT, U::Reader, typeid(FileIOError)},
      {EAGAIN, U::Writing, typeid(FileLockError)},          {EMFILE, U::General, typeid(FileResourceError)},
      {ENOTDIR, U::General, typeid(DirectoryNotFoundError)}, {ENAMETOOLONG, U::Writing, typeid(DirectoryNotFoundError)},
      {EEXIST, U::General, typeid(FileIOError)},            {EEXIST, U::Writing, typeid(FileExistsError)},
      {EEXIST, U::PositionedWriting, typeid(FileExistsError)}, {ENOSPC, U::General, typeid(FileIOError)},
      {ENOSPC, U::PositionedWriting, typeid(FileDiskFullError)}, {EINVAL, U::Writing, typeid(FileIOError)},
      {EINVAL, U::PositionedWriting, typeid(FileSeekError)}, {EINVAL, U::Reader, typeid(FileSeekError)},
      {kEndOfFileCode, U::General, typeid(FileIOError)},    {kEndOfFileCode, U::Reader, typeid(EndOfFileError)},
      {EIO, U::Writing, typeid(FileIOError)},               {EBADF, U::Reader, typeid(FileIOError)},
  };
  FileLocation where("/w");
  for (const Row& row : rows) {
    try {
      RaiseFileError(where, row.code, row.use);
      ADD_FAILURE() << "nothing raised for " << row.code;
    } catch (const FileIOError& e) {
      // typeid on the reference gives the class actually thrown and compares it exactly. A catch
      // clause for the expected class would also accept one derived from it.
      EXPECT_EQ(typeid(e), row.expected) << "code " << row.code << " use " << static_cast<int>(row.use);
      EXPECT_EQ(e.Code(), row.code);
    }
  }
  // Code 0 is success, so the call simply returns and can follow an operation without a test of
  // its own.
  EXPECT_NO_THROW(RaiseFileError(where, 0, U::Reader));
}

}  // namespace
