#include "sites/site_certificate_files.h"

#include "crypto/certificate_files.h"
#include "crypto/pem_texts.h"
#include "text/charset/encoding_detection.h"
#include "text/charset/text_file.h"

OwnedX509Stack ReadSiteCertificates(const FileLocation& folder, FolderEntryCounter& counter) {
  OwnedX509Stack certificates = NewX509Stack();
  bool tookCertificate = false;
  EachFileEndingWith(folder, "_crt.dat", counter, [&](const FileLocation& file) {
    try {
      OwnedX509 certificate = ReadPEMObjectFromFile(file);
      X509Stack::Push(certificates.get(), certificate.get());
      tookCertificate = true;
    } catch (...) {
      // Not a certificate: the file counts as absent.
    }
  });
  if (tookCertificate) return certificates;
  try {
    const AutoUString<UTF8> text =
        ReadTextFileAsUTF8(FileLocation::ChildNamed(folder, UText("CertStore.dat")), EncodingName::UTF8());
    OwnedX509Stack stored = ReadX509StackFromMemory(text.AsUText());
    if (stored && sk_X509_num(stored.get()) > 0) return stored;
  } catch (...) {
    // No store, or none in it: the signers are looked for among the message's own.
  }
  return certificates;
}
