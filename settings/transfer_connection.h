// The connection record through which the HTTP client reads response bodies: it counts what
// arrives and, when asked, answers each receive with an arrival record on the same
// connection (the back channel: a 0x00 start byte, then per record the byte count since the
// previous one and the microseconds since the transfer started, each 4 bytes big-endian).
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/streams/data_receiver.h"
#include "xml/mime/buffer_filler.h"

typedef struct ssl_st SSL;

class ArrivalTimeReceiver {
 public:
  virtual ~ArrivalTimeReceiver() = default;
  virtual void Begin() = 0;
  // `count` bytes arrived, the first at body offset `offset`, `elapsed` µs after the start.
  virtual void Arrival(std::uint64_t offset, std::uint64_t count, std::int64_t elapsed) = 0;
  virtual void End() = 0;
};

class ArrivalTimeWriter : public ArrivalTimeReceiver {
 public:
  static constexpr std::size_t kRecordSize = 8;

  void SetTarget(DataReceiver& target) { target_ = &target; }
  void Begin() override;
  // Records must be contiguous: one whose offset is not the count reported so far is ignored.
  void Arrival(std::uint64_t offset, std::uint64_t count, std::int64_t elapsed) override;
  void End() override;

 private:
  DataReceiver* target_ = nullptr;
  std::uint64_t reported_ = 0;
};

class TransferConnection {
 public:
  static constexpr std::size_t kPendingCapacity = 1024;

  TransferConnection() = default;
  TransferConnection(const TransferConnection&) = delete;
  TransferConnection& operator=(const TransferConnection&) = delete;

  void SetTLS(SSL* tls) { tls_ = tls; }
  // Starts a transfer: counts zeroed, clock started, the start byte queued.
  void Reset();
  ssize_t Send(bool useTLS, int socket, const void* bytes, std::size_t length);
  // The count received, −1 on failure (nothing counted). With TLS at most size − 1 bytes.
  ssize_t Receive(bool useTLS, int socket, void* buffer, std::size_t size, bool reportArrivals);
  // Counts what a read of the caller's own returned and, when asked, answers it with an
  // arrival record on the connection; −1 is returned as it is, counting nothing.
  ssize_t Received(ssize_t result, bool useTLS, int socket, bool reportArrivals);

  std::uint64_t TotalReceived() const { return totalReceived_; }
  std::uint64_t Reported() const { return reported_; }
  UText PendingOutput() const { return pending_.Text(); }

 private:
  SSL* tls_ = nullptr;
  std::uint64_t totalReceived_ = 0;
  std::uint64_t reported_ = 0;
  std::int64_t startTime_ = 0;
  InlineBuffer<kPendingCapacity> pending_;
  BufferFiller filler_;
  ArrivalTimeWriter writer_;
  ArrivalTimeReceiver* receiver_ = &writer_;
};
