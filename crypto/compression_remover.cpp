/*
 * Gathers the first 12 bytes, however they are split, then routes the rest: through the inflater
 * when the marker matches, else straight to the receiver after the held bytes.
 */
#include "crypto/compression_remover.h"

#include <algorithm>
#include <cstring>

void CompressionRemover::Begin() {
  headerLength_ = 0;
  active_ = receiver_;
}

void CompressionRemover::Receive(UText bytes) {
  if (headerLength_ < kHeaderSize) {
    const std::size_t take = std::min(kHeaderSize - headerLength_, bytes.Length());
    std::memcpy(header_ + headerLength_, bytes.begin, take);
    headerLength_ += take;
    bytes.begin += take;
    if (headerLength_ < kHeaderSize) return;
    // The checksum is not checked here: the zlib stream carries its own.
    if (std::memcmp(header_, kMarker, sizeof kMarker) == 0) {
      inflater_.SetReceiver(*receiver_);
      active_ = &inflater_;
      inflater_.Begin();
    } else {
      receiver_->Begin();
      receiver_->Receive(UText(header_, kHeaderSize));
    }
  }
  if (!bytes.IsEmpty()) active_->Receive(bytes);
}

void CompressionRemover::End() {
  // Input shorter than a header, empty included, is passed on as plain; the receiver's Begin was
  // held back until now.
  if (headerLength_ < kHeaderSize) {
    receiver_->Begin();
    receiver_->Receive(UText(header_, headerLength_));
    receiver_->End();
    return;
  }
  active_->End();
}
