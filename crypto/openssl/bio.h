// BIOs: owned OpenSSL I/O objects over memory, digests and files, chains of them, and the two
// BIO methods of the system's own that let OpenSSL read from a DataReader and write into a
// DataWriter, so that PEM, PKCS#7 and digests stream through the system's readers and
// receivers. Every failing call raises its own OpenSSLError class.
#pragma once

#include <exception>
#include <memory>
#include <utility>

#include <openssl/bio.h>
#include <openssl/evp.h>

#include "platform/files/file_paths.h"
#include "platform/streams/data_reader.h"
#include "platform/streams/data_writer.h"
#include "platform/text_range.h"

// BIO_free's result; 0 for an absent BIO.
int FreeBIO(BIO* bio);
// Takes each BIO off the chain from `bio` on and frees it.
void FreeBIOChain(BIO* bio);

struct BIOChainDeleter {
  void operator()(BIO* bio) const { FreeBIOChain(bio); }
};
// An owned BIO, or the head of an owned chain.
using OwnedBIO = std::unique_ptr<BIO, BIOChainDeleter>;

OwnedBIO NewBIO(const BIO_METHOD* method);
// Read-only over the caller's bytes, which must outlive the BIO.
OwnedBIO NewMemoryBIO(UText bytes);
OwnedBIO NewDigestBIO(const EVP_MD* digest);
// BIOs bound to a reader or writer that must outlive them; the BIO owns neither. The writer
// BIO only calls Write: whoever makes it brackets the stream with Begin and End. The reader
// BIO reads blocks; line reads (PEM) need a BIO_f_buffer in front of it.
OwnedBIO NewDataReaderBIO(DataReader& reader);
OwnedBIO NewDataWriterBIO(DataWriter& writer);
// Sits between a writer BIO and a receiver that may throw: the BIO turns any failure into
// a failed write, so this keeps the receiver's own exception for the caller to raise once the
// OpenSSL call is back (Run).
class ExceptionKeepingWriter : public DataWriter {
 public:
  ExceptionKeepingWriter() = default;
  explicit ExceptionKeepingWriter(DataWriter& target) : target_(&target) {}
  void SetTarget(DataWriter& target) { target_ = &target; }
  void Write(UText bytes) override;
  // Runs `call`; when the receiver threw meanwhile, its exception is raised, also where a
  // filter BIO reported the failed write as a short one.
  template <typename Call>
  void Run(Call&& call) {
    kept_ = nullptr;
    try {
      call();
    } catch (...) {
      if (kept_) std::rethrow_exception(std::exchange(kept_, nullptr));
      throw;
    }
    if (kept_) std::rethrow_exception(std::exchange(kept_, nullptr));
  }

 private:
  DataWriter* target_ = nullptr;
  std::exception_ptr kept_;
};

// A BIO over a file the store's door or a face opened (for reading, or a writing path for
// writing): it reads and writes the path's descriptor from where it stands and never closes it,
// so the path must outlive the BIO. NewBIOFailed when the path is not open.
OwnedBIO NewOpenedFileBIO(const UnixPlatform::FileReadingPath& path);

// One read into the front of `buffer`, advancing its begin; an empty buffer reads nothing.
void BIORead(BIO* bio, MutableUText& buffer);
// One write of the whole range; an empty range writes nothing.
void BIOWriteAll(BIO* bio, UText bytes);
void BIOFlush(BIO* bio);

namespace BIOChain {
// Appends `bio` to the end of `chain`, which takes it over; answers the chain's head.
BIO* Push(OwnedBIO& chain, OwnedBIO& bio);
// Detaches the head: `chain` keeps the rest, the former head is returned.
OwnedBIO Pop(OwnedBIO& chain);
}  // namespace BIOChain
