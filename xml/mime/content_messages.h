// The small readers of one content item's message: the Message record with its subject and
// the length of its header block, read from the site's content file; ReadFileRange; and the
// header lookup FindTarnelHeader over a header block held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data/binary/binary_primitives.h"
#include "data/streams/message_receiver.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "xml/mime/buffer_filler.h"

// A content file could not be used; the content layer raises its own kind, which also
// names its record of the file.
struct MessageFileError : DebuggableException {
  MessageFileError() = default;
  explicit MessageFileError(std::string path) : file(std::move(path)) {}
  std::string file;
};

// A site's content file as the site's open-file cache lends it. The readers of an item take the
// file that is open rather than opening its name afresh, so that the header block's length and
// its bytes, read at different times, come from one file. The content layer above implements it.
class SiteContentFile {
 public:
  // The open file, for one more use; raises when it cannot be opened.
  virtual UnixPlatform::FileReadingPath& OpenFile() = 0;
  // One use less; the cache may keep the file open.
  virtual void ReleaseOpenFile() = 0;
  // The file as a failure names it.
  virtual std::string FileText() const = 0;

 protected:
  ~SiteContentFile() = default;
};

struct Message {
  // Reads the header block of the message at [offset, offset + extent) of the site's open
  // content file: the subject and the offsets, counted from the item's start. The file is
  // released on every way out; MessageFileError on any failure.
  Message(SiteContentFile& file, std::uint64_t offset, std::uint64_t extent);
  Message() = default;

  // NUL-terminated copy of the Subject value; null when none was read.
  std::unique_ptr<char[]> subject;
  std::uint32_t start = 0;
  // Offset of the body: body - start is the header block's length with its empty line.
  std::uint32_t body = 0;
  bool reading = true;
};

class MessageFieldReceiver : public MessageReceiver {
 public:
  explicit MessageFieldReceiver(Message& target) : target_(&target) {}

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset) override {}
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset) override {}

 private:
  InlineBuffer<256> subject_;
  BufferFiller filler_;
  Message* target_;
  std::uint32_t messageStart_ = 0;
};

// Exactly `count` bytes at `offset` of an open file into `destination`; the file layer's
// end-of-data failure when the file ends early.
void ReadFileRange(UnixPlatform::FileReadingPath& file, std::uint64_t offset, char* destination, std::uint64_t count);

// Looks `name` up (ignoring case) in the header block `message`; with an empty `name` the
// first header is found and `name` set to its name as written. On a match `value` holds the
// header's value (for a folded header its last line) and `rest` the part of the block after
// the header; the last header of the block is found too. False when there is no such header.
// Never throws.
bool FindTarnelHeader(UText message, UText& name, UText& value, UText& rest);
