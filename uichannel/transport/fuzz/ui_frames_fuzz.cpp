// Feeds arbitrary bytes, as a UI client would write them, to the agent's end of a UI channel:
// the channel's reader thread cuts the frames (a 4-byte big-endian length, that many bytes of
// XML), takes the client's application state in itself and hands every other frame on; each is
// then parsed as the session parses a client's message. Checks that what is handed on is the
// input's frames, in order and whole, and that the channel closes when the client's end does.
//   cmake --preset fuzz && cmake --build --preset fuzz --target ui_frames_fuzz
//   build/fuzz/uichannel/transport/ui_frames_fuzz -max_total_time=60 SCRATCH uichannel/transport/fuzz/corpus
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "uichannel/transport/io_channel.h"
#include "uichannel/transport/tagged_text_queue.h"
#include "xml/xml_document_parser.h"
#include "xml/xml_element.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

constexpr std::uint32_t kTag = 7;
// What one pipe holds without a reader: the input is written whole before the channel starts.
constexpr std::size_t kMostInput = 65536;

// The whole frames of the input, in order.
std::vector<std::string> Frames(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> frames;
  std::size_t at = 0;
  while (size - at >= 4) {
    const std::uint32_t length = (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
                                 (std::uint32_t{data[at + 2]} << 8) | std::uint32_t{data[at + 3]};
    if (length > kMaxUIFrameLength || length > size - at - 4) break;
    frames.emplace_back(reinterpret_cast<const char*>(data) + at + 4, length);
    at += 4 + length;
  }
  return frames;
}

template <class Predicate>
void WaitFor(Predicate done) {
  for (int i = 0; !done(); ++i) {
    Check(i < 20000);  // ten seconds
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

std::size_t Walk(const XMLElement& element) {
  std::size_t count = 1;
  (void)element.BoolValue();
  (void)element.GetAttribute("ID");
  for (const XMLElement& child : element.Children()) count += Walk(child);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMostInput) size = kMostInput;
  int fromClient[2], toClient[2];
  Check(::pipe2(fromClient, O_CLOEXEC) == 0 && ::pipe2(toClient, O_CLOEXEC) == 0);
  ::fcntl(fromClient[1], F_SETPIPE_SZ, static_cast<int>(kMostInput));
  for (std::size_t done = 0; done < size;) {
    const ssize_t put = ::write(fromClient[1], data + done, size - done);
    Check(put > 0);
    done += static_cast<std::size_t>(put);
  }
  ::close(fromClient[1]);

  TaggedTextQueue incoming;
  IOChannel* channel = new IOChannel(kTag, &incoming, UText("alice"), 1);
  channel->AddRef();
  Check(channel->StartIO(fromClient[0], toClient[1]).code == IOChannelCode::kLaunched);
  // The client's end is closed after its bytes: the reader ends the channel.
  WaitFor([&] { return channel->IsClosed(); });
  WaitFor([&] { return channel->RefCount() == 1; });
  const std::uint32_t code = channel->LastStatus().code;
  Check(code == IOChannelCode::kLengthReadFailed || code == IOChannelCode::kTextReadFailed ||
        code == IOChannelCode::kFrameTooLong || code == IOChannelCode::kReadException);
  if (channel->Release() == 0) delete channel;
  ::close(toClient[0]);

  TaggedTextList list;
  incoming.TakeAll(list);
  const std::vector<std::string> frames = Frames(data, size);
  std::size_t next = 0;
  for (const TaggedText& message : list) {
    Check(message.tag == kTag);
    const std::string text(message.text.AsUText().View());
    while (next < frames.size() && frames[next] != text) ++next;
    Check(next < frames.size());
    ++next;
    try {
      const std::unique_ptr<XMLElement> root = ParseXMLDocument(message.text.AsUText());
      Walk(*root);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
