// Peer sharing as a download job's source: for an action whose files Ombrel shares, the job
// asks Ombrel for a peer's URL before anything else, and reports a peer whose transfer failed.
#pragma once

#include <string>

#include "agent/peers/ombrel.h"
#include "agent/registration/download_decision.h"

class OmbrelDownloadUrlProvider final : public DownloadUrlProvider {
 public:
  explicit OmbrelDownloadUrlProvider(OmbrelDownloadConfiguration& configuration) : configuration_(configuration) {}

  int ProvideUrl(UText hash, std::string& url) override { return configuration_.GetDownloadURL(hash, url) ? 1 : 0; }
  void ReportFailedUrl(UText url, UText hash) override { configuration_.ReportFailedPeer(url, hash); }

 private:
  OmbrelDownloadConfiguration& configuration_;
};
