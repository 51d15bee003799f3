#include "actions/downloads/download_request.h"

#include "agent/registration/relay_queries.h"
#include "crypto/client/client_authentication.h"

DownloadRequest DownloadRequest::FromClientSettings(const DownloadDecision& decision) {
  DownloadRequest request;
  request.decision = decision;
  request.connection = RelayQuerySettings();
  request.connection.certificates = GetClientAuthenticationMaterial();
  request.untrustedSites = DownloadUntrustedSitesAllowed();
  request.caSources = DownloadCaSourcesFromSettings();
  return request;
}
