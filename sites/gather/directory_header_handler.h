// The header handler of a site's directory request to its relay: on the way out it says which
// version of the site the client holds and whether its stored file list is intact; on the way
// back it keeps the relay's report (server date, site version, local address, and the URLs
// and sizes of the difference, the full-site archive and the other listings). The gather reads
// the values after the request.
#pragma once

#include <cstdint>

#include "http/client/header_handler.h"

class DirectoryHeaderHandler : public HeaderHandler {
 public:
  static constexpr std::uint32_t kNoSiteVersion = 0xFFFFFFFFu;

  DirectoryHeaderHandler(UText appName, ContentLengthCallback callback, std::uint32_t clientSiteVersion,
                         bool storedListValid, UText clientManyVersion);

  void ParseResponseHeaderLine(UText headers) override;
  void WriteRequestHeaders(AutoUString<UTF8>& request) override;

  std::uint32_t clientSiteVersion;
  AutoUString<UTF8> clientManyVersion;
  bool storedListValid;

  AutoUString<UTF8> serverDate;
  std::uint32_t serverSiteVersion = 0;
  AutoUString<UTF8> localAddress;
  AutoUString<UTF8> diffSiteUrl;
  std::uint64_t diffSiteSize = 0;
  AutoUString<UTF8> fullSiteUrl;
  std::uint64_t fullSiteSize = 0;
  AutoUString<UTF8> mailboxListUrl;
  AutoUString<UTF8> allDiffsUrl;
  AutoUString<UTF8> singleFullSiteUrl;
  std::uint64_t singleFullSiteSize = 0;
};
