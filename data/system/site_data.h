// SiteData: the record that the sites layer keeps for each subscribed site in its site-data
// list, built from the site's database row: folder, name, URL, site type, position, dates,
// schedule and versions, and the percent-decoded URL that site look-ups by name read.
#pragma once

#include <cstdint>

#include "data/system/site_descriptor.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

class SiteData {
 public:
  static constexpr std::size_t kManyVersionBytes = 512;

  // Copies every value; `manyVersion` (at most 512 bytes) is zero-padded to 512. The decoded
  // URL is worked out at once.
  SiteData(const FileLocation& folder, UText name, UText url, const SiteDescriptor& descriptor,
           std::uint32_t position, const std::int64_t& startDate, const std::int64_t& lastDate,
           std::uint32_t scheduleOption, std::uint32_t currentVersion, UText manyVersion,
           std::uint32_t publisherRepeat, std::uint32_t userRepeat);
  SiteData(const SiteData&) = delete;
  SiteData& operator=(const SiteData&) = delete;

  // Replaces the URL and works out its decoded form again.
  void SetURL(UText url);
  // The URL with its percent-escapes decoded; an escape cut short at the end gives nothing,
  // a '%' without hex digits stays. Valid until the next SetURL.
  UText DecodedURL();

  // The link of the sites layer's list.
  SiteData* next = nullptr;
  FileLocation folder;
  AutoUString<UTF8> name;
  AutoUString<UTF8> url;
  SiteDescriptor descriptor;
  std::uint32_t position;
  std::int64_t startDate;
  std::int64_t lastDate;
  std::uint32_t scheduleOption;
  std::uint32_t currentVersion;
  unsigned char manyVersion[kManyVersionBytes] = {};
  std::uint32_t publisherRepeat;
  std::uint32_t userRepeat;
  std::uint32_t reserved = 0;

 private:
  AutoUString<UTF8> decodedURL_;
};

// The name the sites layer knows the record by.
using SiteDataRecord = SiteData;
