// Counting received bytes and writing the arrival records of the back channel.
#include "settings/transfer_connection.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <climits>
#include <cstring>

#include "platform/files/byte_cursor.h"
#include "relevance/datetime/date_time.h"

void ArrivalTimeWriter::Begin() {
  reported_ = 0;
  target_->Begin();
  const char start = 0;
  target_->Receive(UText(&start, 1));
}

void ArrivalTimeWriter::Arrival(std::uint64_t offset, std::uint64_t count, std::int64_t elapsed) {
  if (offset != reported_) return;
  char record[kRecordSize];
  MutableUText cursor(record, record + sizeof record);
  ByteCursor::WriteBigEndian32(cursor, static_cast<std::uint32_t>(count));
  ByteCursor::WriteBigEndian32(cursor, static_cast<std::uint32_t>(static_cast<std::uint64_t>(elapsed)));
  target_->Receive(UText(record, sizeof record));
  reported_ += count;
}

void ArrivalTimeWriter::End() { target_->End(); }

void TransferConnection::Reset() {
  filler_.Bind(pending_, BufferFiller::PlainCopy());
  writer_.SetTarget(filler_);
  receiver_ = &writer_;
  totalReceived_ = 0;
  reported_ = 0;
  startTime_ = CurrentTimeMicroseconds();
  receiver_->Begin();
}

ssize_t TransferConnection::Send(bool useTLS, int socket, const void* bytes, std::size_t length) {
  if (useTLS) return SSL_write(tls_, bytes, static_cast<int>(length > INT_MAX ? INT_MAX : length));
  // A peer gone while its back channel is answered is a failed send, not a signal.
  return ::send(socket, bytes, length, MSG_NOSIGNAL);
}

ssize_t TransferConnection::Receive(bool useTLS, int socket, void* buffer, std::size_t size, bool reportArrivals) {
  ssize_t result;
  if (useTLS) {
    const std::size_t room = size == 0 ? 0 : size - 1;
    result = SSL_read(tls_, buffer, static_cast<int>(room > INT_MAX ? INT_MAX : room));
  } else {
    result = ::recv(socket, buffer, size, 0);
  }
  return Received(result, useTLS, socket, reportArrivals);
}

ssize_t TransferConnection::Received(ssize_t result, bool useTLS, int socket, bool reportArrivals) {
  if (result == -1) return result;
  totalReceived_ += static_cast<std::uint64_t>(result < 0 ? 0 : result);
  if (!reportArrivals) return result;

  // A record that does not fit the queue whole waits: the next one then covers these bytes,
  // so the back channel never carries a torn record.
  const std::size_t room = static_cast<std::size_t>(pending_.end - pending_.write);
  if (room >= ArrivalTimeWriter::kRecordSize) {
    receiver_->Arrival(reported_, totalReceived_ - reported_, CurrentTimeMicroseconds() - startTime_);
    reported_ = totalReceived_;
  }
  const UText pending = pending_.Text();
  if (!pending.IsEmpty()) {
    const ssize_t sent = Send(useTLS, socket, pending.begin, pending.Length());
    if (sent > 0) {
      const std::size_t consumed = static_cast<std::size_t>(sent);
      const std::size_t rest = pending.Length() - consumed;
      std::memmove(pending_.start, pending_.start + consumed, rest);
      pending_.write = pending_.start + rest;
    }
  }
  return result;
}
