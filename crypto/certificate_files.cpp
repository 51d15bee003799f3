#include "crypto/certificate_files.h"

#include <unistd.h>

#include <openssl/err.h>

#include "crypto/openssl/bio.h"
#include "crypto/openssl/crypto_module_state.h"
#include "data/codecs/base64.h"
#include "data/streams/data_feeding.h"
#include "data/streams/filter_to_text.h"
#include "platform/files/file_error.h"
#include "platform/local_text.h"
#include "text/charset/text_file.h"

namespace {

// A certificate's or a list's file is read and written as the file layer reaches a path (a
// stored one through its row); one that cannot be read or written fails as a file BIO's open did.
std::string ReadBytes(const FileLocation& location) {
  try {
    return ReadFileAsStdString(location);
  } catch (const FileIOError& failure) {
    RaiseUnreadableCertificateFile(location, failure.Code());
  }
}

template <typename Write>
void WriteBytes(const FileLocation& location, Write&& write) {
  std::string text;
  {
    StringReceiver collected(text);
    OwnedBIO memory = NewDataWriterBIO(collected);
    write(memory.get());
    BIOFlush(memory.get());
  }
  try {
    WriteFileContents(UText(text), location);
  } catch (const FileIOError& failure) {
    // The reason is queued as a file BIO's open queues it.
    ERR_raise_data(ERR_LIB_SYS, failure.Code(), "calling %s(%s, %s)", "fopen", location.NativePath().c_str(),
                   "w");
    throw BIO_write_filenameFailed();
  }
}

}  // namespace

std::string ReadCertificateFileBytes(const FileLocation& location) { return ReadBytes(location); }

void RaiseUnreadableCertificateFile(const FileLocation& location, int error) {
  // The reason is queued as a file BIO's open queues it.
  ERR_raise_data(ERR_LIB_SYS, error, "calling %s(%s, %s)", "fopen", location.NativePath().c_str(), "r");
  throw BIO_read_filenameFailed();
}

OwnedX509Stack ParseCertificateStack(UText bytes) {
  OwnedX509Stack stack = NewX509Stack();
  ReadX509Stack(bytes, stack);
  return stack;
}

OwnedX509Stack ReadCertificateStackFile(const FileLocation& location) {
  // DER is binary: read as text it would not survive the conversion to UTF-8.
  const std::string bytes = ReadFileAsStdString(location);
  return ParseCertificateStack(UText(bytes));
}

OwnedX509Stack ParseBase64CertificateStack(UText text) {
  Base64Decoder decoder;
  const AutoUString<UTF8> bytes = FilterToUTF8String(text, decoder);
  return ParseCertificateStack(bytes.AsUText());
}

void WriteCertificateStackPEM(const STACK_OF(X509) * stack, const FileLocation& location) {
  WriteBytes(location, [&](BIO* file) {
    for (int i = 0; i < sk_X509_num(stack); ++i) {
      WriteX509PEM(file, sk_X509_value(stack, i));
      BIOWriteAll(file, UText("\n"));
    }
  });
}

void WriteCertificatePEM(X509* certificate, const FileLocation& location) {
  WriteBytes(location, [&](BIO* file) { WriteX509PEM(file, certificate); });
}

OwnedX509 ReadCertificatePEM(UText bytes) {
  RequireOpenSSLInitialized();
  OwnedBIO memory = NewMemoryBIO(bytes);
  return ReadX509FromPEM(memory.get());
}

OwnedX509 ReadPEMObjectFromFile(const FileLocation& location) {
  RequireOpenSSLInitialized();
  const std::string bytes = ReadBytes(location);
  OwnedBIO file = NewMemoryBIO(UText(bytes));
  return ReadX509FromPEM(file.get());
}

bool IsReadableCertificateFile(const FileLocation& location) {
  try {
    ReadPEMObjectFromFile(location);
    return true;
  } catch (...) {
    return false;
  }
}

OwnedX509Stack ReadX509StackFromFile(const FileLocation& location) {
  RequireOpenSSLInitialized();
  const std::string bytes = ReadBytes(location);
  OwnedBIO file = NewMemoryBIO(UText(bytes));
  return ReadX509StackPEM(file.get());
}

OwnedX509Stack ReadCertificateFiles(const std::vector<FileLocation>& locations) {
  OwnedX509Stack stack = NewX509Stack();
  for (const FileLocation& location : locations) X509Stack::Push(stack.get(), ReadPEMObjectFromFile(location).get());
  return stack;
}

HostNameInfo::HostNameInfo() {
  char buffer[1024] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return;
  try {
    const std::string utf8 = LocalText::Local8BitToUTF8(UText(buffer));
    name.AssignUText(UText(utf8));
    fullName.AssignUText(UText(utf8));
  } catch (...) {
    // A name that cannot be converted counts as unreadable.
  }
}
