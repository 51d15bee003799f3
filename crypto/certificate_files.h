// Certificates and certificate stacks in PEM files and in DER, and the computer's host name:
// the small conversions that the certificate code of the agent, its registration and its
// HTTPS server share.
#pragma once

#include <string>
#include <vector>

#include "crypto/x509_stack.h"
#include "platform/files/file_location.h"
#include "text/strings/auto_ustring.h"

// The bytes of a certificate's or a revocation list's file, read as the file layer reaches a path
// (a stored one through its row); BIO_read_filenameFailed when it cannot be read. The writers
// below replace their file whole the same way (BIO_write_filenameFailed).
std::string ReadCertificateFileBytes(const FileLocation& location);
// The failure of such a read: the system's reason queued, then BIO_read_filenameFailed.
[[noreturn]] void RaiseUnreadableCertificateFile(const FileLocation& location, int error);
// A DER `X509Stack`; ReadX509StackFailed when it does not decode.
OwnedX509Stack ParseCertificateStack(UText bytes);
OwnedX509Stack ReadCertificateStackFile(const FileLocation& location);
OwnedX509Stack ParseBase64CertificateStack(UText text);
// Each certificate as PEM followed by "\n"; an empty stack makes an empty file.
void WriteCertificateStackPEM(const STACK_OF(X509) * stack, const FileLocation& location);
void WriteCertificatePEM(X509* certificate, const FileLocation& location);
// The first PEM certificate of the bytes.
OwnedX509 ReadCertificatePEM(UText bytes);
// The first PEM certificate of the file.
OwnedX509 ReadPEMObjectFromFile(const FileLocation& location);
bool IsReadableCertificateFile(const FileLocation& location);
// Every PEM certificate of the file.
OwnedX509Stack ReadX509StackFromFile(const FileLocation& location);
// The first certificate of each file, in the given order.
OwnedX509Stack ReadCertificateFiles(const std::vector<FileLocation>& locations);

// The host name in UTF-8, twice; both empty when it cannot be read.
struct HostNameInfo {
  HostNameInfo();
  AutoUString<UTF8> name;
  AutoUString<UTF8> fullName;
};
