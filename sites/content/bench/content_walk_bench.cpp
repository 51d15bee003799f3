// The content-file walk's allocations and time: a file of 6,000 content items (plain, nested
// digests and signed items) walked by the reader that looks for one item id, in 64 KiB pieces
// as the file layer hands them over. Counts the heap allocations of each walk through a
// counting operator new; the first walk sets up the receiver, the later ones show the steady
// state. Usage: content_walk_bench [walks]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "sites/content/digest_receiver.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

std::string Leaf(int id) {
  return "X-Tarnel-Id: " + std::to_string(id) + "\r\nContent-Type: application/x-tarnel\r\n\r\nrelevance body " +
         std::to_string(id) + "\r\n";
}

std::string Digest(const std::string& boundary, const std::string& parts) {
  return "Content-Type: multipart/digest; boundary=\"" + boundary + "\"\r\n\r\n" + parts + "--" + boundary + "--\r\n";
}

// Every third item a nested digest of two items, every fifth a signed item; `messages`
// counts every message the walk begins.
std::string ContentFile(int items, std::uint64_t& messages) {
  const std::string outer = "outer-boundary-of-the-content-file";
  std::string parts;
  messages = 1;
  for (int i = 1; i <= items; ++i) {
    std::string item;
    if (i % 3 == 0) {
      const std::string inner = "inner-boundary-" + std::to_string(i);
      item = Digest(inner, "--" + inner + "\r\n" + Leaf(i * 10) + "\r\n--" + inner + "\r\n" + Leaf(i * 10 + 1) + "\r\n");
      messages += 3;
    } else if (i % 5 == 0) {
      item = "Content-Type: multipart/signed; boundary=\"signed-" + std::to_string(i) + "\"\r\n\r\n--signed-" +
             std::to_string(i) + "\r\n" + Leaf(i) + "\r\n--signed-" + std::to_string(i) +
             "\r\nContent-Type: application/pkcs7-signature\r\n\r\nAAAA\r\n--signed-" + std::to_string(i) + "--\r\n";
      messages += 2;
    } else {
      item = Leaf(i);
      messages += 1;
    }
    parts += "--" + outer + "\r\n" + item + "\r\n";
  }
  return Digest(outer, parts);
}

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

int main(int argc, char** argv) {
  const int walks = argc > 1 ? std::atoi(argv[1]) : 5;
  std::uint64_t messages = 0;
  const std::string file = ContentFile(6000, messages);
  ActionExistsReceiver receiver(999999999);
  DigestReaderChain chain(receiver);
  for (int walk = 1; walk <= walks; ++walk) {
    const std::uint64_t before = allocations.load();
    const auto start = std::chrono::steady_clock::now();
    chain.Start();
    for (std::size_t at = 0; at < file.size(); at += 65536)
      chain.Receive(UText(file.data() + at, std::min<std::size_t>(65536, file.size() - at)));
    chain.Finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t made = allocations.load() - before;
    std::printf("walk %d: %llu messages, %llu allocations, %.4f allocations per message, %.3f ms, %s\n", walk,
                static_cast<unsigned long long>(messages), static_cast<unsigned long long>(made),
                double(made) / double(messages), seconds * 1000, receiver.found ? "found" : "not found");
  }
  return 0;
}
