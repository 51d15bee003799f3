// Feeds arbitrary documents, as the console user's UI client would send them, to the session's
// handling of a client's messages: the session has launched that client on a channel of its
// own and marked it ready, so every request (answers to offers and requests, progress and
// history requests, log lines, error reports, visibility, activity) reaches its handler. What
// the handlers post for the agent is taken off the queues after each input. Nothing may crash
// or raise a sanitizer report; a malformed message ends quietly.
//   cmake --preset fuzz && cmake --build --preset fuzz --target client_messages_fuzz
//   build/fuzz/uichannel/session/client_messages_fuzz -max_total_time=60 SCRATCH uichannel/session/fuzz/corpus
//
// The input holds documents separated by NUL bytes, handled one second apart.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/control_manager.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_inventory.h"
#include "uichannel/messages/ui_message_queue.h"
#include "uichannel/session/ui_session.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

constexpr std::uint32_t kClientTag = 4242;
std::atomic<std::int64_t> clockNow{1'800'000'000'000'000};
std::int64_t Clock() { return clockNow.load(); }

void Drain(UIMessageQueue& queue) {
  UIDataList list;
  queue.TakeAll(list);
}

// The session with its one client: the client's end of the pipes stays open, and whatever the
// session writes to the client is read and dropped.
struct Harness {
  UserSessionList users{[] { return std::vector<UserSessionRecord>{{"alice", static_cast<std::int32_t>(kClientTag), true}}; }};
  int toClient[2] = {-1, -1};
  int fromClient[2] = {-1, -1};
  std::unique_ptr<UISession> session;

  Harness() {
    ControlManager::Instance();
    SetIOChannelClock(&Clock);
    Check(::pipe2(toClient, O_CLOEXEC) == 0 && ::pipe2(fromClient, O_CLOEXEC) == 0);
    std::thread([reading = toClient[0]] {
      char buffer[65536];
      while (::read(reading, buffer, sizeof buffer) > 0) {
      }
    }).detach();
    UISessionEnvironment environment;
    environment.clock = &Clock;
    environment.users = &users;
    environment.startThread = false;
    environment.launch = [this](IOChannel& channel, UText, const FileLocation&, UText, std::uint32_t) {
      return channel.StartIO(fromClient[0], toClient[1]);
    };
    UISessionConfig config;
    // A storage folder of the fuzzer's own, whose UI cache the session writes through its row.
    const std::filesystem::path storage =
        std::filesystem::temp_directory_path() / ("client_messages_fuzz." + std::to_string(::getpid()));
    StorageLocations::SetStorageLocation(FileLocation(storage.string()));
    const std::filesystem::path cache = StoredInventory::LocationOf(StoredRow::UICacheFolder).NativePath();
    std::filesystem::create_directories(cache);
    static std::filesystem::path removed;
    removed = storage;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    config.uiCacheFolder = FileLocation(cache.string());
    session = std::make_unique<UISession>(config, std::move(environment));
    session->ManageChannels(Clock());
    IOChannel* channel = session->FindChannel(kClientTag);
    Check(channel != nullptr);
    channel->MarkReady();
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness* harness = new Harness();
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = 0; at <= input.size();) {
    std::size_t end = input.find('\0', at);
    if (end == std::string::npos) end = input.size();
    TaggedText message;
    message.tag = kClientTag;
    message.text = UText(input.data() + at, end - at);
    harness->session->HandleClientMessage(message, Clock());
    clockNow += 1'000'000;
    at = end + 1;
  }
  Drain(UIActionQueue::Instance());
  Drain(TheUIMessageQueue());
  Drain(QueryMessageQueue::Instance());
  TheUIMessageQueue().SetSignal(false);
  return 0;
}
