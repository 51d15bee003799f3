// The handler of the relay command poll: besides the client request headers it captures, it
// collects the gather requests of the answer, "x-tvk-command-siteversion: <site> <version>" and
// "x-tvk-command-hasiteversion: <site> <flag> <version>", into a list the poll reads afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "http/client/client_request_headers.h"

struct SiteVersionEntry {
  AutoUString<UTF8> site;
  std::uint32_t version = 0;
  bool hasFlag = false;  // the multi-version flag of a "hasiteversion" line
};

class CommandPollHeaderHandler : public ZOZurevaHeaderHandler {
 public:
  using ZOZurevaHeaderHandler::ZOZurevaHeaderHandler;

  // The client request headers' operation, then every siteversion line, then every
  // hasiteversion line; a value that does not end in a version of 1 to 2^32-1, or whose flag
  // is neither 0 nor 1, adds nothing. The list only grows.
  void ParseResponseHeaderLine(UText headers) override;

  bool sawHasSiteVersion = false;
  std::vector<SiteVersionEntry> siteVersions;
};
