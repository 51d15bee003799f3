// File error records and their messages.
#include "platform/files/file_error.h"

#include <cstring>
#include <exception>
#include <typeinfo>

#include "platform/exceptions/error_number_text.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/files/file_location.h"
#include "platform/local_text.h"
#include "text/format/format_message.h"

// The two built texts live here beside the facts they come from, because what() hands out a
// pointer into whatText that must outlast the call.
struct FileIOError::Record {
  int code = 0;
  bool told = false;
  std::string location;
  std::string second;
  std::string message;
  std::string whatText;
};

FileIOError::FileIOError(int code) : record_(std::make_unique<Record>()) { record_->code = code; }

// Stores the location's display text and not a reference, so the error can outlive the location it
// was raised for.
FileIOError::FileIOError(const FileLocation& location, int code) : FileIOError(code) {
  record_->location = location.DisplayText();
}

FileIOError::FileIOError(const FileLocation& location, const FileLocation& second, int code)
    : FileIOError(location, code) {
  record_->second = second.DisplayText();
}

// The copy gets its own record, so marking it told does not mark the original. The built texts are
// left out, as each request for a message builds them again.
FileIOError::FileIOError(const FileIOError& other)
    : DebuggableException(other), record_(std::make_unique<Record>()) {
  record_->code = other.record_->code;
  record_->told = other.record_->told;
  record_->location = other.record_->location;
  record_->second = other.record_->second;
}

FileIOError& FileIOError::operator=(const FileIOError& other) {
  if (this != &other) {
    record_->code = other.record_->code;
    record_->told = other.record_->told;
    record_->location = other.record_->location;
    record_->second = other.record_->second;
  }
  return *this;
}

FileIOError::~FileIOError() = default;

int FileIOError::Code() const { return record_->code; }

bool FileIOError::Told() const { return record_->told; }

void FileIOError::MarkTold() { record_->told = true; }

namespace {

// GCC may put a '*' before type names that are compared by address; it is no part of the name.
const char* ClassName(const std::exception& e) {
  const char* name = typeid(e).name();
  return *name == '*' ? name + 1 : name;
}

}  // namespace

// Works from the object's dynamic class, so a reference to the base still finds the subclass.
// FileNotFoundError is encoded as "17FileNotFoundError"; the digits are skipped and the rest is
// looked up in the table. A class outside the table, such as FileExistsError, is reported as
// "FileIOError", so a new class needs an entry to be named.
std::string DescribeFileError(const FileIOError& error) {
  static const char* const kNamed[] = {"BadFileNameError",    "DirectoryFoundError", "DirectoryNotFoundError",
                                       "DiskFullError",       "EndOfFileError",      "FileBusyError",
                                       "FileCopyError",       "FileFoundError",      "FileLockError",
                                       "FileMoveError",       "FileNotFoundError",   "FilePermissionError",
                                       "FileSeekError",       "FormatError"};
  // The encoded name of a class outside any namespace is its length followed by the name.
  const char* encoded = ClassName(error);
  while (*encoded >= '0' && *encoded <= '9') ++encoded;
  for (const char* name : kNamed) {
    if (std::strcmp(encoded, name) == 0) return name;
  }
  return "FileIOError";
}

std::string DescribeCurrentFileError() {
  // A bare throw with no exception being handled would end the process, so that case is answered
  // first.
  if (!std::current_exception()) return "Unspecified";
  try {
    throw;
  } catch (const FileIOError& error) {
    return DescribeFileError(error);
  } catch (...) {
    return "Unspecified";
  }
}

// Wraps the text one part at a time: the class name, then the first location, the second, and the
// system error, each left out when empty or zero. Although const, it rewrites the record, so two
// threads must not ask the same object for its message at once.
void FileIOError::BuildMessage() const {
  Record& r = *record_;
  std::string name = LocalText::Local8BitToUTF8(UText(ClassName(*this)));
  AutoUString<UTF8> text = FormatText(UText("File error \"{e}\""), UText(name));
  if (!r.location.empty()) text = FormatText(UText("{s} on \"{p}\""), text, UText(r.location));
  if (!r.second.empty()) text = FormatText(UText("{s} and \"{p}\""), text, UText(r.second));
  if (r.code != 0) text = FormatText(UText("{s} : \"{e}\""), text, UText(FormatSystemError(r.code)));
  r.message.assign(text.begin(), text.Size());
  r.whatText = LocalText::UTF8ToLocal8Bit(UText(r.message));
}

// Building the text allocates and may throw, which must not leave a noexcept function. The
// fallback points into the type's own name and needs no memory.
const char* FileIOError::what() const noexcept {
  try {
    BuildMessage();
    return record_->whatText.c_str();
  } catch (...) {
    return ClassName(*this);
  }
}

UText FileIOError::GetMessage() const {
  try {
    BuildMessage();
    return UText(record_->message);
  } catch (...) {
    return UText(ClassName(*this));
  }
}

// Each destructor is the class's first virtual function that is not inline, so defining it here
// places the class's virtual table and type information in this file. A class added to the
// header's list needs a line here too, or it will not link.
#define TVK_FILE_ERROR_DTOR(Name) Name::~Name() = default;
TVK_FILE_ERROR_DTOR(FileNotFoundError)
TVK_FILE_ERROR_DTOR(FilePermissionError)
TVK_FILE_ERROR_DTOR(DirectoryNotFoundError)
TVK_FILE_ERROR_DTOR(FileResourceError)
TVK_FILE_ERROR_DTOR(FileLockError)
TVK_FILE_ERROR_DTOR(FileExistsError)
TVK_FILE_ERROR_DTOR(FileDiskFullError)
TVK_FILE_ERROR_DTOR(FileSeekError)
TVK_FILE_ERROR_DTOR(EmptyFileLocationError)
TVK_FILE_ERROR_DTOR(FileFoundError)
TVK_FILE_ERROR_DTOR(DirectoryFoundError)
TVK_FILE_ERROR_DTOR(FileCreateFailed)
TVK_FILE_ERROR_DTOR(DirectoryCreateFailed)
TVK_FILE_ERROR_DTOR(FileMoveError)
TVK_FILE_ERROR_DTOR(InvalidStats)
TVK_FILE_ERROR_DTOR(InvalidFileLocation)
TVK_FILE_ERROR_DTOR(RootHasNoParent)
TVK_FILE_ERROR_DTOR(CreateUniqueFileLocationFailed)
TVK_FILE_ERROR_DTOR(FileItemError)
TVK_FILE_ERROR_DTOR(FileNotOpenError)
TVK_FILE_ERROR_DTOR(EndOfFileError)
TVK_FILE_ERROR_DTOR(DiskFullError)
TVK_FILE_ERROR_DTOR(FileBusyError)
TVK_FILE_ERROR_DTOR(FileCopyError)
TVK_FILE_ERROR_DTOR(MoveAcrossVolumes)
#undef TVK_FILE_ERROR_DTOR

std::string FormatSystemError(int code) {
  std::string hex;
  unsigned value = static_cast<unsigned>(code);
  // Takes the lowest four bits first and inserts each digit at the front: 28 gives the digit for
  // 12, then a 1 before it. The loop runs at least once, so code 0 still prints a digit, and the
  // unsigned value lets a negative code reach zero.
  do {
    hex.insert(hex.begin(), HexDigitCharacter(value & 0xF));
    value >>= 4;
  } while (value != 0);

  std::string text = ErrorNumberText(code);
  // glibc answers "Unknown error N" for codes it does not know; that is no text for the code.
  if (text.empty() || text.starts_with("Unknown error")) text = "Unknown";
  AutoUString<UTF8> formatted = FormatText(UText("Error 0x{e}%: {s}"), UText(hex), UText(text));
  return std::string(formatted.begin(), formatted.Size());
}

std::size_t FormatSystemErrorInto(int code, char* buffer, std::size_t size) noexcept {
  // With no room even for the closing zero, nothing is written.
  if (size == 0) return 0;
  std::size_t length = 0;
  auto put = [&](const char* text) {
    // One byte stays reserved for the closing zero. A size of 8 keeps the seven characters "Error
    // 0" and the function answers 7, the length written and not the length wanted.
    for (; *text && length + 1 < size; ++text) buffer[length++] = *text;
  };
  // Two digits for each byte and a closing zero. Digits are filled in from the end, so hex +
  // digits is where the number starts.
  char hex[2 * sizeof(unsigned) + 1];
  std::size_t digits = sizeof hex - 1;
  hex[digits] = '\0';
  unsigned value = static_cast<unsigned>(code);
  do {
    hex[--digits] = HexDigitCharacter(value & 0xF);
    value >>= 4;
  } while (value != 0);
  put("Error 0x");
  put(hex + digits);
  put("%: ");
  // The untranslated table: strerror may load a catalog, which allocates.
  const char* text = ::strerrordesc_np(code);
  // A code without a description gives a null pointer here, and the same word that
  // FormatSystemError uses.
  put(text ? text : "Unknown");
  buffer[length] = '\0';
  return length;
}

namespace {

// Caught file errors keep their class when they cross threads; the base comes first.
[[maybe_unused]] const bool startUpRegistration = RegisterBeforeFirstCapture(
    &RegisterExceptionTypes<FileIOError, DirectoryFoundError, DirectoryNotFoundError, DiskFullError, EndOfFileError,
                            FileBusyError, FileCopyError, FileFoundError, FileLockError, FileMoveError,
                            FileNotFoundError, FilePermissionError, FileSeekError>);

}  // namespace

// The empty bodies let a subclass override just the event it wants to hear.
void FileRetryLog::RetryWarning(UText, const FileLocation&, const FileLocation*, int) {}
void FileRetryLog::RetryError(UText, const FileLocation&, const FileLocation*, int) {}
