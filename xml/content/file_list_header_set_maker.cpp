// The header set of a file list, header by header.
#include "xml/content/file_list_header_set_maker.h"

#include <algorithm>
#include <string_view>

#include "data/streams/ignore_receivers.h"

namespace {

enum Code { kVersion = 1, kFullSiteUrl, kFullSiteUrlSize, kSiteDiffBaseUrl, kSiteDiffList, kUniqueId,
            kSourceVersions, kActionSiteEpoch, kRelevance, kDisplayName, kArchiveSource, kAppDir };

struct HeaderName {
  std::string_view name;
  Code code;
};

// Sorted by byte order for the binary search.
constexpr HeaderName kHeaders[] = {
    {"appdir", kAppDir},
    {"archive-source", kArchiveSource},
    {"fullsiteurl", kFullSiteUrl},
    {"fullsiteurlsize", kFullSiteUrlSize},
    {"sitediffbaseurl", kSiteDiffBaseUrl},
    {"sitedifflist", kSiteDiffList},
    {"sitedisplayname", kDisplayName},
    {"source-versions", kSourceVersions},
    {"unique-id", kUniqueId},
    {"version", kVersion},
    {"vuzazuvedeepoch", kActionSiteEpoch},
    {"x-relevant-when", kRelevance},
};

}  // namespace

FileListHeaderSetMaker::FileListHeaderSetMaker(FileListHeader& output) : output_(&output) {
  decoder_.SetTarget(transcoder_);
}

DataReceiver& FileListHeaderSetMaker::TextInto(std::string& field) {
  transcoder_.SetDefaultEncoding("iso-8859-1");
  transcoder_.SetOutput(field);
  return decoder_;
}

DataReceiver& FileListHeaderSetMaker::HeaderReceiver(StreamOffset, UText name) {
  std::string_view key = name.View();
  auto it = std::lower_bound(std::begin(kHeaders), std::end(kHeaders), key,
                             [](const HeaderName& h, std::string_view k) { return h.name < k; });
  if (it != std::end(kHeaders) && it->name == key) {
    FileListHeader& h = *output_;
    switch (it->code) {
      case kVersion: return integerMaker_.SetTarget(&h.version);
      case kFullSiteUrl: return collector_.Bind(h.fullSiteUrl, kRoom, nullptr);
      case kFullSiteUrlSize: return uint64Maker_.SetTarget(&h.fullSiteSize);
      case kSiteDiffBaseUrl: return collector_.Bind(h.diffBaseUrl, kRoom, nullptr);
      case kSiteDiffList: return collector_.Bind(h.diffList, kRoom, nullptr);
      case kUniqueId: return integerMaker_.SetTarget(&h.uniqueId);
      case kSourceVersions: return versionMaker_.Receiver(h.sourceVersions.components.data());
      case kActionSiteEpoch: return TextInto(h.actionSiteEpoch);
      case kRelevance: return TextInto(h.relevance);
      case kDisplayName: return TextInto(h.displayName);
      case kArchiveSource: return integerMaker_.SetTarget(&h.archiveSource);
      case kAppDir: return TextInto(h.appDir);
    }
  }
  std::size_t dash = key.find('-');
  if (dash != std::string_view::npos && key.substr(0, dash) == "keepfileset")
    return TextInto(output_->keepFileSets[std::string(key.substr(dash + 1))]);
  return IgnoreDataReceiver::Instance();
}
