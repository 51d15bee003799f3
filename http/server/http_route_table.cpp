#include "http/server/http_route_table.h"

#include "data/unicode/icu_case_mapping.h"
#include "data/url/url_encoding.h"

namespace {
std::string Key(UText path) { return std::string(UTF8ToLower(path).AsUText().View()); }
}  // namespace

HTTPRouteTable::HTTPRouteTable(std::unique_ptr<HTTPRequestHandler> defaultHandler) {
  if (defaultHandler) default_ = &AddHandler(std::move(defaultHandler));
}

HTTPRequestHandler& HTTPRouteTable::AddHandler(std::unique_ptr<HTTPRequestHandler> handler) {
  HTTPRequestHandler& added = *handler;
  handlers_.push_back(std::move(handler));
  for (const std::string& path : added.Paths()) entries_[Key(path)] = &added;
  return added;
}

HTTPRequestHandler* HTTPRouteTable::FindHandler(UText urlPath) const {
  std::string path = Key(UText(UrlDecodeToString(urlPath)));
  for (;;) {
    if (const auto found = entries_.find(path); found != entries_.end()) return found->second;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) break;
    path.erase(slash);
  }
  return default_;
}
