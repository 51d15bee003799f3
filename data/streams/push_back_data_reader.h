// PushBackDataReader: a DataReader in front of another that lets a consumer give bytes back
// after reading them; they are read again before anything further from the source. Up to
// 1024 bytes can be pushed back.
#pragma once

#include "platform/exceptions/debuggable_exception.h"
#include "platform/memory/byte_queue.h"
#include "platform/streams/data_reader.h"

// More bytes pushed back than the queue has room for.
struct PushBackBufferOverflow : DebuggableException {};

class PushBackDataReader : public DataReader {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // `source` is not owned and must outlive the reader.
  explicit PushBackDataReader(DataReader& source) : queue_(MutableUText(storage_, sizeof storage_)), source_(source) {}
  PushBackDataReader(const PushBackDataReader&) = delete;
  PushBackDataReader& operator=(const PushBackDataReader&) = delete;

  void Rewind() override;
  bool AtEnd() override { return !HasMore(); }
  bool HasMore() override { return queue_.Size() > 0 || source_.HasMore(); }
  void ReadSome(MutableUText& buffer) override;
  void ReadExactly(MutableUText buffer) override;

  // Queued after what is queued already; all or nothing.
  void PushBack(UText bytes);

 private:
  // Moves min(queued, room) bytes to the front of `buffer`.
  void TakeQueued(MutableUText& buffer);

  char storage_[kCapacity];
  ByteQueue queue_;
  DataReader& source_;
};
