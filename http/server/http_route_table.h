// The handlers of a server by request path. A path matches without regard to case and falls
// back to its parents, so a handler registered for a folder serves everything below it; what
// nothing claims goes to the table's default handler, when it has one.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/server/worker_threads.h"
#include "platform/text_range.h"

struct HTTPRequestParameters;
struct HTTPServerConfig;
class ResponseWriters;

class HTTPRequestHandler {
 public:
  explicit HTTPRequestHandler(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  virtual ~HTTPRequestHandler() = default;

  // Answers through the writers; `stopped` turns true once the server is stopping. Work that
  // must not hold the pump goes onto `workers`.
  virtual void Handle(const std::shared_ptr<HTTPRequestParameters>& request, ResponseWriters& writers,
                      const bool& stopped, const HTTPServerConfig& configuration, WorkerList& workers) = 0;
  // The "route" label of the requests it answers.
  virtual std::string Route() const = 0;

  const std::vector<std::string>& Paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
};

class HTTPRouteTable {
 public:
  HTTPRouteTable() = default;
  // The default handler is registered for its own paths too.
  explicit HTTPRouteTable(std::unique_ptr<HTTPRequestHandler> defaultHandler);
  HTTPRouteTable(const HTTPRouteTable&) = delete;
  HTTPRouteTable& operator=(const HTTPRouteTable&) = delete;

  // A later handler for the same path (any case) takes it over.
  HTTPRequestHandler& AddHandler(std::unique_ptr<HTTPRequestHandler> handler);
  // The path's escapes are decoded before matching; null when nothing claims it.
  HTTPRequestHandler* FindHandler(UText urlPath) const;

 private:
  std::vector<std::unique_ptr<HTTPRequestHandler>> handlers_;
  std::unordered_map<std::string, HTTPRequestHandler*> entries_;
  HTTPRequestHandler* default_ = nullptr;
};
