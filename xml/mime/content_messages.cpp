#include "xml/mime/content_messages.h"

#include <cstring>
#include <string>

#include "data/files/file_reading_loop.h"
#include "data/streams/ignore_receivers.h"
#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"
#include "platform/failure_log.h"
#include "platform/files/file_streams.h"

namespace {

std::uint32_t Narrow(StreamOffset offset) {
  if (offset > 0xFFFFFFFFu) throw RequiredValueWouldOverflow();
  return static_cast<std::uint32_t>(offset);
}

// Ends the push once the body starts: the header block is all that is wanted.
struct HeadersDone {};

class HeaderBlockReader : public MessageFieldReceiver {
 public:
  using MessageFieldReceiver::MessageFieldReceiver;
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override {
    MessageFieldReceiver::BodyReceiver(bodyStart);
    throw HeadersDone();
  }
};

}  // namespace

void MessageFieldReceiver::Begin(StreamOffset start) {
  subject_.Clear();
  messageStart_ = Narrow(start);
}

DataReceiver& MessageFieldReceiver::HeaderReceiver(StreamOffset, UText name) {
  if (!UTextEquals(name, "subject")) return IgnoreDataReceiver::Instance();
  filler_.Bind(subject_, BufferFiller::PlainCopy());
  return filler_;
}

LineReceiver& MessageFieldReceiver::BodyReceiver(StreamOffset bodyStart) {
  const std::uint32_t body = Narrow(bodyStart);
  const UText text = subject_.Text();
  const void* nul = std::memchr(text.begin, '\0', text.Length());
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text.begin) : text.Length();
  auto subject = std::make_unique<char[]>(text.Length() + 1);
  std::memcpy(subject.get(), text.begin, length);
  subject[length] = '\0';
  target_->subject = std::move(subject);
  target_->start = messageStart_;
  target_->body = body;
  target_->reading = false;
  return IgnoreLineReceiver::Instance();
}

Message::Message(SiteContentFile& file, std::uint64_t offset, std::uint64_t extent) {
  start = body = static_cast<std::uint32_t>(offset);
  try {
    struct Use {
      SiteContentFile& file;
      UnixPlatform::FileReadingPath& path;
      ~Use() { file.ReleaseOpenFile(); }
    } use{file, file.OpenFile()};
    FileReader reader(use.path, offset);
    HeaderBlockReader fields(*this);
    MessageMaker messages(fields);
    LineMaker lines(messages);
    lines.Begin(0);
    char buffer[1024];
    std::uint64_t left = extent;
    try {
      while (left > 0 && reading) {
        MutableUText room(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof buffer)));
        reader.ReadSome(room);
        const std::size_t n = static_cast<std::size_t>(room.begin - buffer);
        // The file ends inside the item's range: its content file is damaged.
        if (n == 0) throw FileReadingLoopEndOfFileError();
        left -= n;
        lines.Receive(UText(buffer, n));
      }
      lines.End();
    } catch (const HeadersDone&) {
    }
  } catch (...) {
    subject.reset();
    FailureLog::Write("MFE: Turning ... into MessageFileError in Message constructor");
    throw MessageFileError(file.FileText());
  }
}

void ReadFileRange(UnixPlatform::FileReadingPath& file, std::uint64_t offset, char* destination, std::uint64_t count) {
  FileReader reader(file, offset);
  reader.ReadExactly(MutableUText(destination, static_cast<std::size_t>(count)));
}

namespace {

struct MatchFound {};
struct EndOfHeaders {};

class TarnelHeaderDataReceiver : public DataReceiver {
 public:
  void Receive(UText bytes) override { last = bytes; }
  UText last;
};

class TarnelHeaderReceiver : public MessageReceiver {
 public:
  TarnelHeaderReceiver(UText message, UText& name, UText& value, UText& rest)
      : message_(message), name_(name), value_(value), rest_(rest) {}

  void Begin(StreamOffset) override { matched_ = false; }

  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override {
    if (matched_) {
      rest_.begin = message_.begin + Narrow(lineStart);
      throw MatchFound();
    }
    if (!name_.IsEmpty()) {
      if (!UTextEqualsIgnoringCase(name, name_)) return IgnoreDataReceiver::Instance();
    } else {
      const char* begin = message_.begin + Narrow(lineStart);
      name_ = UText(begin, name.Length());
    }
    matched_ = true;
    data_.last = UText();
    return data_;
  }

  void EndOfHeader(StreamOffset) override {
    if (matched_) value_ = data_.last;
  }

  LineReceiver& BodyReceiver(StreamOffset bodyStart) override {
    // The last header of the block was the one looked for: the rest starts after the block.
    if (matched_) {
      rest_.begin = message_.begin + Narrow(bodyStart);
      throw MatchFound();
    }
    throw EndOfHeaders();
  }

  void End(StreamOffset end) override { rest_.begin = message_.begin + Narrow(end); }

 private:
  UText message_;
  UText& name_;
  UText& value_;
  UText& rest_;
  bool matched_ = false;
  TarnelHeaderDataReceiver data_;
};

}  // namespace

bool FindTarnelHeader(UText message, UText& name, UText& value, UText& rest) {
  const UText wanted = name;
  rest = message;
  try {
    TarnelHeaderReceiver receiver(message, name, value, rest);
    MessageMaker messages(receiver);
    LineMaker lines(messages);
    lines.Begin(0);
    lines.Receive(message);
    lines.End();
  } catch (const MatchFound&) {
    return true;
  } catch (...) {
    // Any failure reads as the absence of the header.
  }
  name = wanted;
  rest = message;
  return false;
}
