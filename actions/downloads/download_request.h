// DownloadRequest: where one action's downloads come from, as a job thread takes it at its
// start: the source decision (relay, direct, recovery relay, provider), the connection settings
// of the relay with the client's certificate bundle, and the trust for servers outside the
// deployment. Each job holds its own copy, so one job's trust never reaches another.
#pragma once

#include "agent/registration/download_decision.h"
#include "http/client/download_ca_bundle.h"
#include "http/client/http_connection_settings.h"

struct DownloadRequest {
  DownloadDecision decision;
  HttpConnectionSettings connection;
  bool untrustedSites = false;  // "_TVKClient_Download_UntrustedSites"
  DownloadCaSources caSources;

  // The relay query settings with the client's authentication material, and the trust
  // settings of the client settings store, around `decision`.
  static DownloadRequest FromClientSettings(const DownloadDecision& decision);
};
