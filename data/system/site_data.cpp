// The site record's URL members. The decoded URL goes through one URL decoder into a scratch
// buffer as long as the URL, which decoding never outgrows; the decoder is not finished, so
// an escape left open at the end of the URL is dropped.
#include "data/system/site_data.h"

#include <algorithm>
#include <memory>

#include "data/url/url_coding_filters.h"

SiteData::SiteData(const FileLocation& folderLocation, UText siteName, UText siteURL,
                   const SiteDescriptor& siteDescriptor, std::uint32_t sitePosition, const std::int64_t& start,
                   const std::int64_t& last, std::uint32_t schedule, std::uint32_t version, UText manyVersionBytes,
                   std::uint32_t publisher, std::uint32_t user)
    : folder(folderLocation),
      name(siteName),
      url(siteURL),
      descriptor(siteDescriptor),
      position(sitePosition),
      startDate(start),
      lastDate(last),
      scheduleOption(schedule),
      currentVersion(version),
      publisherRepeat(publisher),
      userRepeat(user) {
  std::copy_n(manyVersionBytes.begin, std::min(manyVersionBytes.Length(), kManyVersionBytes), manyVersion);
  DecodedURL();
}

void SiteData::SetURL(UText newURL) {
  url.AssignUText(newURL);
  decodedURL_.Reset();
  DecodedURL();
}

UText SiteData::DecodedURL() {
  if (!decodedURL_.IsEmpty()) return decodedURL_.AsUText();
  const std::size_t length = url.Size();
  std::unique_ptr<char[]> scratch(new char[length]);
  UText input = url.AsUText();
  MutableUText output(scratch.get(), length);
  URLDecoder decoder;
  decoder.Filter(input, output);
  decodedURL_ = AutoUString<UTF8>(UText(scratch.get(), output.begin));
  return decodedURL_.AsUText();
}
