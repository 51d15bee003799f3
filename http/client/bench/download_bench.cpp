// MB/s of one download through the download exchange: download_bench URL. The body is counted
// and dropped; run_download_bench.sh compares it with curl against the same local server.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "http/client/download_exchange.h"

namespace {

class CountingHandler : public HttpHandler {
 public:
  using HttpHandler::HttpHandler;
  void ReceiveBody(UText bytes) override { received += bytes.Length(); }
  std::uint64_t received = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: download_bench URL\n");
    return 2;
  }
  CountingHandler handler{UText(argv[1])};
  HttpConnectionSettings settings;
  const auto start = std::chrono::steady_clock::now();
  try {
    handler.Transfer(settings, 60000000, false);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "failed: %s\n", typeid(failure).name());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f\n", static_cast<double>(handler.received) / seconds / 1e6);
  return handler.received > 0 ? 0 : 1;
}
