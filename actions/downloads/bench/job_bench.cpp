// Seconds one download job takes to fetch its items into a folder:
//   job_bench FOLDER URL [COUNT]
// fetches URL once, or COUNT items URL/1 .. URL/COUNT, straight from their source. An https
// source is taken without checking its certificate (the benches serve a certificate of their own).
// run_job_bench.sh and run_nginx_bench.sh compare it with curl against the same local server.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "actions/downloads/download_settings.h"
#include "actions/downloads/job_thread.h"
#include "platform/files/storage_locations.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: job_bench FOLDER URL [COUNT]\n");
    return 2;
  }
  const std::string url = argv[2];
  const int count = argc > 3 ? std::atoi(argv[3]) : 0;
  DownloadList items;
  if (count == 0)
    items.AddNumbered(UText(url), UText(), UText("sha1:00"), UText("big"), true, false);
  for (int i = 1; i <= count; ++i)
    items.AddNumbered(UText(url + "/" + std::to_string(i)), UText(), UText("sha1:00"), UText(), true, false);
  // The agent's own storage folder, below the run's TVK_ROOT.
  StorageLocations::SetStorageLocation(FileLocation("/var/opt/TVKClient"));
  DownloadSettings::SetInactivityTimeoutSeconds(60);
  DownloadJobOptions options;
  options.request.decision.subnetAllowed = 1;
  options.request.decision.directEnabled = 1;
  options.request.untrustedSites = url.compare(0, 8, "https://") == 0;
  ClientJobThread job(1, items, FileLocation(argv[1]), options, nullptr);
  const auto start = std::chrono::steady_clock::now();
  job.Run();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!job.IsDone()) {
    std::fprintf(stderr, "the job did not finish (see the folder's \"failed\" and \"lastFailure\")\n");
    return 1;
  }
  std::printf("%.3f\n", seconds);
  return 0;
}
