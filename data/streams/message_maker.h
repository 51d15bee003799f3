// MessageMaker: the LineReceiver that turns the lines of a MIME-style message into message
// events: header lines go through its HeaderMaker until the first empty line, the lines after
// it to the body receiver that the target chooses.
#pragma once

#include <cstdint>

#include "data/streams/header_maker.h"
#include "platform/files/file_location.h"

class MessageMaker : public LineReceiver {
 public:
  MessageMaker() = default;
  explicit MessageMaker(MessageReceiver& target) : target_(&target) {}
  void SetTarget(MessageReceiver& target) { target_ = &target; }

  void Begin(StreamOffset start) override;
  void ReceiveText(UText piece) override;
  void EndOfLine(OffsetRange lineBreak) override;
  void End(StreamOffset end) override;

  // The lines from `start` to the end of a file (offsets from 0 at `start`); file_feeding.h.
  static void ReadFileLines(const FileLocation& location, LineReceiver& receiver, std::uint64_t start);
  // The message from `start` to the end of a file.
  static void ReadFrom(const FileLocation& location, MessageReceiver& receiver, std::uint64_t start);

 private:
  MessageReceiver* target_ = nullptr;
  HeaderMaker headers_;
  bool atLineStart_ = true;
  bool inHeaders_ = true;
  LineReceiver* current_ = &headers_;
};
