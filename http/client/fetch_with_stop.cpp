/*
 * Runs one HTTP fetch for a transaction or a session, with the caller's stop callback wrapped as
 * the functor the request paths take. Both entry points end in the core, which may replace the
 * download trust in the caller's settings for the fetch and then puts the earlier values back.
 */
#include "http/client/fetch_with_stop.h"

#include "platform/files/shared_temporary_file.h"

HttpResult HttpFetchCore(const HttpRequestTarget* target, UText url, const FetchArguments& arguments,
                         GetStopFunctor& stop) {
  HttpConnectionSettings& settings = *arguments.settings;
  // The bundle lives for this call; it travels with the connection settings, not in a static.
  std::unique_ptr<SharedTemporaryFile> bundle;
  // The settings belong to the caller and outlast this call, so both values are saved before they
  // can be overwritten.
  const FileLocation trustBefore = settings.downloadTrustFile;
  const bool skipBefore = settings.downloadSkipVerification;
  if (arguments.handler->verifyDownloadServer) {
    const DownloadTrustSettings outside =
        arguments.outsideTrust ? *arguments.outsideTrust : DownloadTrustFromSettings();
    // Stays empty when untrusted servers are allowed: no bundle is built then.
    FileLocation trust;
    if (!outside.untrustedAllowed) {
      bundle = std::make_unique<SharedTemporaryFile>();
      trust = BuildDownloadCABundle(bundle->Location(), outside.sources);
    }
    settings.SetDownloadTrust(trust, outside.untrustedAllowed);
  }
  HttpResult result = target ? FetchRequestTarget(*target, arguments.responseFile ? *arguments.responseFile
                                                                                  : FileLocation(),
                                                  *arguments.handler, settings, arguments.progress, &stop)
                             : HttpResult(TransferStatus::InvalidUrl, url);
  // Trust built on this call's temporary bundle must not stay behind in settings that a later
  // fetch may use.
  settings.SetDownloadTrust(trustBefore, skipBefore);
  return result;
}

HttpResult HttpFetchWithStop(const HttpTransaction& transaction, const FetchArguments& arguments,
                             const StopCallback& stop) {
  GetStopAdapter adapter(stop);
  return HttpFetchCore(&transaction.Target(), transaction.Url(), arguments, adapter);
}

HttpResult HttpFetchWithStop(const HttpClientSession& session, const FetchArguments& arguments,
                             const StopCallback& stop) {
  GetStopAdapter adapter(stop);
  return HttpFetchCore(&session.Target(), session.Url(), arguments, adapter);
}
