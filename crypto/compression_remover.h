// CompressionRemover: the stage in front of the readers of site files, file lists and action
// parameters, which get either plain data or the compressed format "##SC001" (an 8-byte
// marker, a 4-byte checksum, a zlib stream). It reads the first 12 bytes to tell which,
// inflates the compressed form up to a limit its caller gives, and passes the plain one on.
#pragma once

#include <cstdint>

#include "crypto/zlib_filter.h"
#include "platform/streams/data_receiver.h"

class CompressionRemover : public DataReceiver {
 public:
  static constexpr char kMarker[8] = {'#', '#', 'S', 'C', '0', '0', '1', '\0'};
  static constexpr std::size_t kHeaderSize = 12;

  // `inflateLimit`: the most bytes a compressed stream may inflate to (for a site file, the
  // size its file list states); InflatedSizeLimitExceeded past it.
  CompressionRemover(DataReceiver& receiver, std::uint64_t inflateLimit)
      : receiver_(&receiver), active_(&receiver), inflater_(inflateLimit) {}
  void SetReceiver(DataReceiver& receiver) { receiver_ = active_ = &receiver; }

  void Begin() override;
  void Receive(UText bytes) override;
  void End() override;

 private:
  DataReceiver* receiver_;
  DataReceiver* active_;
  std::size_t headerLength_ = 0;
  char header_[kHeaderSize] = {};
  ZlibDecompressingDataMaker inflater_;
};
