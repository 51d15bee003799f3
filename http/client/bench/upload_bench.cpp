// Posts one file through the upload manager to the relay stand-in (tests/upload_relay.py) with
// the default settings, stepping the manager as its worker would, and prints two figures: the
// seconds spent in the steps (copying and posting) and the seconds including the paced waits.
//
//   upload_bench <relay port> <file> <scratch folder> [nowait]
// With "nowait" the paced waits are skipped: the figure is the manager's own work.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "http/client/upload_manager.h"
#include "platform/files/action_paths.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: upload_bench <relay port> <file> <scratch folder> [nowait]\n");
    return 2;
  }
  const std::string scratch = argv[3];
  StorageLocations::SetStorageLocation(FileLocation(scratch + "/storage"));
  const FileLocation digestFolder(StorageLocations::NamedFolder(), UText("Upload/sha256"));
  StoredDoor::MakeFolders(StoredRow::UploadFolder, digestFolder);
  // The file named on the command line, copied in as an archive waiting for its upload.
  ActionPaths::CopyFile(FileLocation(argv[2]), FileLocation(digestFolder, UText("bench")), DefaultFileRetryLog());

  struct : UploadManagerLog {} log;
  UploadManager manager(log, true, FileLocation(scratch + "/chunk"));
  manager.SetBaseUrl(UText("http://127.0.0.1:" + std::string(argv[1])));
  const bool waits = argc == 4;
  using Clock = std::chrono::steady_clock;
  Clock::duration steps{};
  const Clock::time_point start = Clock::now();
  manager.Run();  // the list; its wait is not part of the transfer
  while (FileLocation(digestFolder, UText("bench")).Exists()) {
    const Clock::time_point before = Clock::now();
    const unsigned wait = manager.Run();
    steps += Clock::now() - before;
    if (waits) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("steps %.3f s, with waits %.3f s\n", std::chrono::duration<double>(steps).count(), total);
  return 0;
}
