/*
 * Streams a stored file into a receiver chunk by chunk, between one Begin and one End. The two raw
 * readers share Feed and differ only in the loop they hand it, with or without an end position.
 * The message functions stack adapters in front: chunks go to a LineMaker, its lines to a
 * MessageMaker, which reports to the caller's receiver.
 */
#include "data/streams/file_feeding.h"

#include "data/files/file_reading_loop.h"
#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"
#include "platform/files/file_error.h"
#include "platform/files/stored_door.h"

namespace {

constexpr std::size_t kBufferSize = 2048;

template <typename MakeLoop>
void Feed(const FileLocation& location, DataReceiver& receiver, ProgressCallable* progress, MakeLoop makeLoop) {
  receiver.Begin();
  UnixPlatform::FileReadingPath path;
  // A stored file is opened through its row, so what stands in its place of the wrong kind goes
  // aside by the rule before it is read; set aside, it is read as missing.
  StoredDoor::OpenByPath(location, path);
  char buffer[kBufferSize];
  // With nothing to read the body never runs: the receiver gets Begin and End alone, and
  // `progress` is not called.
  for (FileReadingLoop loop = makeLoop(MutableUText(buffer, sizeof buffer), path); loop.Remaining() != 0;
       loop.Consume()) {
    receiver.Receive(loop.Chunk());
    if (progress) (*progress)();
  }
  path.Close();
  // An exception from the open, the loop or the receiver skips this, so a receiver can see Begin
  // without End.
  receiver.End();
}

}  // namespace

// Splits nothing itself: `receiver` gets the raw chunks, so callers wanting lines pass a
// LineMaker.
void ReadFileLines(const FileLocation& location, DataReceiver& receiver, std::uint64_t start,
                   ProgressCallable* progress) {
  Feed(location, receiver, progress, [start](MutableUText buffer, UnixPlatform::FileReadingPath& path) {
    return FileReadingLoop(buffer, path, start);
  });
}

void ReadFileThroughReceiver(const FileLocation& location, DataReceiver& receiver, std::uint64_t start,
                             std::uint64_t end, ProgressCallable* progress) {
  Feed(location, receiver, progress, [start, end](MutableUText buffer, UnixPlatform::FileReadingPath& path) {
    return FileReadingLoop(buffer, path, start, end);
  });
}

void ReadFileWindowLines(const FileLocation& location, LineReceiver& receiver, std::uint64_t start,
                         std::uint64_t end) {
  LineMaker lines(receiver);
  ReadFileThroughReceiver(location, lines, start, end);
}

void ParseMessageInto(const FileLocation& location, MessageReceiver& receiver, std::uint64_t start,
                      std::uint64_t end) {
  MessageMaker message(receiver);
  ReadFileWindowLines(location, message, start, end);
}

void MessageMaker::ReadFileLines(const FileLocation& location, LineReceiver& receiver, std::uint64_t start) {
  LineMaker lines(receiver);
  ::ReadFileLines(location, lines, start);
}

void MessageMaker::ReadFrom(const FileLocation& location, MessageReceiver& receiver, std::uint64_t start) {
  MessageMaker message(receiver);
  // Inside the class this name finds the member above, which adds the LineMaker, not the free
  // function.
  ReadFileLines(location, message, start);
}
