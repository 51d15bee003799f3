// Feeds a server's or proxy's answer to the HTTP client's response readers in reads of sizes
// the input chooses: the head up to its empty line, its fields, the header handlers of the
// command poll and the persistent connection, the answer to its authentication challenges and,
// for a chunked answer, the body drain. Checks that the head, where the head ends, the drain's
// outcome and where the body ends are the same as when everything comes in one read; nothing
// may crash or raise a sanitizer report.
//   cmake --preset fuzz && cmake --build --preset fuzz --target response_reading_fuzz
//   build/fuzz/http/client/response_reading_fuzz -max_total_time=60 SCRATCH http/client/fuzz/corpus
//
// The first byte's low four bits say how many of the next bytes give the read sizes in turn
// (below 128: 1 to 16 bytes; from 128: up to 4 KiB); the rest is what the peer sends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/client/command_poll_header_handler.h"
#include "http/client/http_authentication.h"
#include "http/client/http_connection_settings.h"
#include "http/client/persistent_connection.h"
#include "http/client/response_head.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

class Reads {
 public:
  Reads(UText stream, UText sizes) : stream_(stream), sizes_(sizes) {}

  // The next read, empty at the end of the stream; the whole rest without sizes.
  UText Next() {
    std::size_t length = static_cast<std::size_t>(stream_.end - at_);
    if (sizes_.Length()) {
      const unsigned char size = static_cast<unsigned char>(sizes_.begin[turn_++ % sizes_.Length()]);
      length = std::min<std::size_t>(length, size < 128 ? 1 + size % 16 : (size - 127) * 32);
    }
    const UText read(at_, length);
    at_ += length;
    return read;
  }
  std::size_t Taken() const { return static_cast<std::size_t>(at_ - stream_.begin); }

 private:
  UText stream_;
  UText sizes_;
  const char* at_ = stream_.begin;
  std::size_t turn_ = 0;
};

struct Outcome {
  ResponseHeadReader::State head = ResponseHeadReader::State::NeedMore;
  std::string headText;
  std::size_t bodyStart = 0;  // where the bytes after the head begin in the stream
  ChunkedBodyDrain::State body = ChunkedBodyDrain::State::NeedMore;
  std::size_t bodyEnd = 0;  // where the bytes after a complete chunked body begin

  bool operator==(const Outcome& other) const {
    return head == other.head && headText == other.headText && bodyStart == other.bodyStart && body == other.body &&
           bodyEnd == other.bodyEnd;
  }
};

// What the client makes of a head once it has it.
void UseHead(const std::string& headText, const ResponseHead& head) {
  const std::string lower = AsciiLowerCase(headText);
  CommandPollHeaderHandler poll(UText("x-tvk-command-resendreport"), UText("x-tvk-command-forcerefresh"),
                                UText("x-tvk-command-register"));
  poll.ParseResponseHeaderLine(UText(lower));
  for (std::size_t slot = 0; slot < 3; ++slot) (void)poll.CapturedValue(slot);
  (void)poll.RequestedBytesPerSecond();
  PersistentHeaderHandler persistent(12345);
  persistent.ParseResponseHeaderLine(UText(lower));
  HttpConnectionSettings settings(UText("proxy user"), UText("proxy secret"), UText(), UText("user"), UText("secret"),
                                  UText("proxy.example"), 8080, 0, 0, IPv4ThenIPv6);
  if (!head.wwwAuthenticate.empty()) {
    (void)AnswerAuthenticationChallenge(settings, UText(head.wwwAuthenticate), true, 401);
    (void)AnswerAuthenticationChallenge(settings, UText(head.wwwAuthenticate), false, 401);
  }
  if (!head.proxyAuthenticate.empty()) (void)AnswerAuthenticationChallenge(settings, UText(head.proxyAuthenticate), true, 407);
}

Outcome Read(UText stream, UText sizes) {
  Outcome outcome;
  Reads reads(stream, sizes);
  ResponseHeadReader reader;
  while (reader.Current() == ResponseHeadReader::State::NeedMore) {
    const UText read = reads.Next();
    if (read.IsEmpty()) break;
    reader.Add(read.begin, read.Length());
  }
  outcome.head = reader.Current();
  if (outcome.head != ResponseHeadReader::State::Complete) return outcome;
  outcome.headText = reader.Head();
  Check(outcome.headText.size() <= kMaximumResponseHead);
  std::string rest = reader.TakeRest();
  Check(rest.size() <= reads.Taken());
  outcome.bodyStart = reads.Taken() - rest.size();
  Check(stream.View().substr(outcome.bodyStart, rest.size()) == rest);
  const ResponseHead head = ParseResponseHead(outcome.headText);
  Check(head.status <= 999);
  UseHead(outcome.headText, head);
  if (!head.chunked) return outcome;
  ChunkedBodyDrain drain;
  outcome.body = drain.Add(rest.data(), rest.size());
  while (outcome.body == ChunkedBodyDrain::State::NeedMore) {
    const UText read = reads.Next();
    if (read.IsEmpty()) break;
    outcome.body = drain.Add(read.begin, read.Length());
  }
  if (outcome.body == ChunkedBodyDrain::State::Complete) {
    const std::string after = drain.TakeRest();
    Check(after.size() <= reads.Taken());
    outcome.bodyEnd = reads.Taken() - after.size();
    Check(stream.View().substr(outcome.bodyEnd, after.size()) == after);
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t count = std::min<std::size_t>(data[0] & 15, size - 1);
  const char* bytes = reinterpret_cast<const char*>(data);
  const UText sizes(bytes + 1, count);
  const UText stream(bytes + 1 + count, bytes + size);
  const Outcome whole = Read(stream, UText());
  if (count == 0) return 0;
  Check(whole == Read(stream, sizes));
  return 0;
}
