/*
 * Each creator here hands back an owned BIO or throws the error class of the step that failed. Two
 * custom BIO methods carry OpenSSL's reads and writes to the DataReader or DataWriter kept as the
 * BIO's data pointer. Their callbacks turn exceptions into failure results, and BIORead and
 * BIOWriteAll turn such results back into exceptions, while ExceptionKeepingWriter holds on to the
 * receiver's original one.
 */
#include "crypto/openssl/bio.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "crypto/openssl/openssl_error.h"

int FreeBIO(BIO* bio) { return bio ? BIO_free(bio) : 0; }

void FreeBIOChain(BIO* bio) {
  while (bio) {
    // The rest of the chain must be taken before the free, which destroys the link to it.
    BIO* rest = BIO_pop(bio);
    BIO_free(bio);
    bio = rest;
  }
}

OwnedBIO NewBIO(const BIO_METHOD* method) {
  BIO* bio = BIO_new(method);
  if (!bio) throw NewBIOFailed();
  return OwnedBIO(bio);
}

OwnedBIO NewMemoryBIO(UText bytes) {
  // BIO_new_mem_buf takes an int and measures a NUL-terminated string when it is negative, so a
  // larger range is refused before the cast.
  if (bytes.Length() > INT_MAX) throw NewBIOFailed();
  BIO* bio = BIO_new_mem_buf(bytes.begin, static_cast<int>(bytes.Length()));
  if (!bio) throw NewBIOFailed();
  return OwnedBIO(bio);
}

OwnedBIO NewDigestBIO(const EVP_MD* digest) {
  OwnedBIO bio = NewBIO(BIO_f_md());
  if (BIO_set_md(bio.get(), digest) < 1) throw NewDigestBIOFailed();
  return bio;
}

namespace {

// A reader or writer that throws must not throw through OpenSSL: the callback reports the
// failure and the OpenSSL call that made it fails with its own error.
int ReaderRead(BIO* bio, char* buffer, int length) {
  auto* reader = static_cast<DataReader*>(BIO_get_data(bio));
  try {
    if (reader->AtEnd()) return 0;
    MutableUText room(buffer, static_cast<std::size_t>(length));
    reader->ReadSome(room);
    // ReadSome moves room.begin past what it filled, so the distance from buffer is the byte
    // count.
    return static_cast<int>(room.begin - buffer);
  } catch (...) {
    return -1;
  }
}

// A throwing AtEnd ends in 0, like any command not handled here, so a broken reader does not look
// finished and the next read reports the failure.
long ReaderControl(BIO* bio, int command, long, void*) {
  auto* reader = static_cast<DataReader*>(BIO_get_data(bio));
  try {
    if (command == BIO_CTRL_EOF) return reader->AtEnd() ? 1 : 0;
    // Only tells whether data is left: 1 is not a byte count.
    if (command == BIO_CTRL_PENDING) return reader->AtEnd() ? 0 : 1;
  } catch (...) {
  }
  return 0;
}

int WriterWrite(BIO* bio, const char* data, int length) {
  try {
    static_cast<DataWriter*>(BIO_get_data(bio))->Write(UText(data, static_cast<std::size_t>(length)));
    return length;
  } catch (...) {
    return -1;
  }
}

int WriterPuts(BIO* bio, const char* text) {
  const UText bytes(text);
  try {
    static_cast<DataWriter*>(BIO_get_data(bio))->Write(bytes);
    return static_cast<int>(bytes.Length());
  } catch (...) {
    return -1;
  }
}

// Nothing is held back here, so a flush succeeds at once; answering 0 would make BIOFlush throw.
long WriterControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// The bound reader or writer is borrowed.
int Destroy(BIO*) { return 1; }

BIO_METHOD* MakeReaderMethod() {
  BIO_METHOD* method = BIO_meth_new(BIO_TYPE_SOURCE_SINK, "data reader");
  if (method && BIO_meth_set_read(method, ReaderRead) && BIO_meth_set_ctrl(method, ReaderControl) &&
      BIO_meth_set_destroy(method, Destroy))
    return method;
  BIO_meth_free(method);
  return nullptr;
}

BIO_METHOD* MakeWriterMethod() {
  BIO_METHOD* method = BIO_meth_new(BIO_TYPE_SOURCE_SINK, "data writer");
  if (method && BIO_meth_set_write(method, WriterWrite) && BIO_meth_set_puts(method, WriterPuts) &&
      BIO_meth_set_ctrl(method, WriterControl) && BIO_meth_set_destroy(method, Destroy))
    return method;
  BIO_meth_free(method);
  return nullptr;
}

// Made once and kept until exit; a failed attempt leaves the next call to try again.
template <typename Failure>
const BIO_METHOD* MethodOnce(BIO_METHOD* (*make)()) {
  // These statics exist once per Failure type, and that alone keeps the reader and writer methods
  // apart: a second maker used with the same Failure would get the first one's method.
  static std::mutex mutex;
  static BIO_METHOD* method = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (!method) method = make();
  if (!method) throw Failure();
  return method;
}

OwnedBIO BindBIO(const BIO_METHOD* method, void* data) {
  OwnedBIO bio = NewBIO(method);
  BIO_set_data(bio.get(), data);
  // OpenSSL refuses reads and writes on a BIO not marked initialised, so this comes after the data
  // pointer is set.
  BIO_set_init(bio.get(), 1);
  return bio;
}

}  // namespace

OwnedBIO NewDataReaderBIO(DataReader& reader) {
  return BindBIO(MethodOnce<NewReadingBIOFailed>(MakeReaderMethod), &reader);
}

OwnedBIO NewDataWriterBIO(DataWriter& writer) {
  return BindBIO(MethodOnce<NewWritingBIOFailed>(MakeWriterMethod), &writer);
}

OwnedBIO NewOpenedFileBIO(const UnixPlatform::FileReadingPath& path) {
  if (!path.IsOpen()) throw NewBIOFailed();
  BIO* bio = BIO_new_fd(path.descriptor, BIO_NOCLOSE);
  if (!bio) throw NewBIOFailed();
  return OwnedBIO(bio);
}

void BIORead(BIO* bio, MutableUText& buffer) {
  if (buffer.IsEmpty()) return;
  const int read = BIO_read(bio, buffer.begin, static_cast<int>(buffer.Length()));
  // The end of the data throws too, because BIO_read's 0 is treated like -1.
  if (read < 1) throw BIOReadFailed();
  buffer.begin += read;
}

void BIOWriteAll(BIO* bio, UText bytes) {
  // BIO_write takes an int length: larger ranges go in pieces.
  while (!bytes.IsEmpty()) {
    // A range of 3221225472 bytes goes as 2147483647 and then 1073741825 when each piece is taken
    // whole; after a short write the loop resumes at the first unwritten byte.
    const int piece = static_cast<int>(std::min<std::size_t>(bytes.Length(), INT_MAX));
    const int written = BIO_write(bio, bytes.begin, piece);
    if (written < 1) throw BIOWriteFailed();
    bytes.begin += written;
  }
}

void ExceptionKeepingWriter::Write(UText bytes) {
  try {
    target_->Write(bytes);
  } catch (...) {
    // The first exception wins, so a later write failing in its wake cannot hide the cause.
    if (!kept_) kept_ = std::current_exception();
    throw;
  }
}

void BIOFlush(BIO* bio) {
  if (BIO_flush(bio) < 1) throw FlushBIOFailed();
}

namespace BIOChain {

BIO* Push(OwnedBIO& chain, OwnedBIO& bio) {
  BIO* head = BIO_push(chain.get(), bio.release());
  // BIO_push returns the old head when there was one, so the pointer must be released first: reset
  // would otherwise free the chain it is about to own.
  chain.release();
  chain.reset(head);
  return head;
}

OwnedBIO Pop(OwnedBIO& chain) {
  BIO* head = chain.release();
  chain.reset(BIO_pop(head));
  return OwnedBIO(head);
}

}  // namespace BIOChain
