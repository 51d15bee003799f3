// The fetch that the agent's reports, certificate requests and relay messages use: a plain stop
// callback around the request paths, with the download trust prepared for outside servers.
#pragma once

#include "http/client/download_ca_bundle.h"
#include "http/client/request_paths.h"
#include "http/client/stop_functors.h"

class GetStopAdapter : public GetStopFunctor {
 public:
  explicit GetStopAdapter(StopCallback callback) : callback_(std::move(callback)) {}
  bool Poll() override { return false; }
  bool ShouldStop() override { return callback_ && static_cast<std::uint8_t>(callback_(0)) != 0; }
  bool IsActive() override { return static_cast<bool>(callback_); }

 private:
  StopCallback callback_;
};

// The request paths' own arguments: response file, handler, settings, progress callback.
struct FetchArguments {
  const FileLocation* responseFile = nullptr;
  HeaderHandler* handler = nullptr;
  HttpConnectionSettings* settings = nullptr;
  RequestStatusCallback progress;
  // For a handler that verifies an outside server: its trust as read beforehand; without one
  // the settings are read by the fetch.
  const DownloadTrustSettings* outsideTrust = nullptr;
};

HttpResult HttpFetchCore(const HttpRequestTarget* target, UText url, const FetchArguments& arguments,
                         GetStopFunctor& stop);
HttpResult HttpFetchWithStop(const HttpTransaction& transaction, const FetchArguments& arguments,
                             const StopCallback& stop);
HttpResult HttpFetchWithStop(const HttpClientSession& session, const FetchArguments& arguments,
                             const StopCallback& stop);

// The names the network probes know the same fetch by.
inline HttpResult ReadWithStopCheck(const HttpTransaction& transaction, const FetchArguments& arguments,
                                    const StopCallback& stop) {
  return HttpFetchWithStop(transaction, arguments, stop);
}
inline HttpResult DownloadWithStopCheck(const HttpTransaction& transaction, const FetchArguments& arguments,
                                        const StopCallback& stop) {
  return HttpFetchWithStop(transaction, arguments, stop);
}
