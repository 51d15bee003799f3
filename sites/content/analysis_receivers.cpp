#include "sites/content/analysis_receivers.h"

#include <vector>

#include "data/binary/binary_primitives.h"
#include "data/files/file_reading_loop.h"
#include "data/streams/ignore_receivers.h"
#include "data/streams/line_maker.h"
#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"
#include "relevance/datetime/interval_parser.h"
#include "sites/content/content_fillers.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_cache.h"
#include "sites/content/report_property_list.h"
#include "sites/site.h"
#include "xml/mime/media_type.h"

namespace {

bool IsTrue(UText text) { return UTextEqualsIgnoringCase(text, UText("true")); }


}  // namespace

bool AnalysisPartReceiver::SplitsBody(StreamOffset, std::int32_t code) {
  code_ = code;
  return code == MediaType::kMultipartDigest || code == MediaType::kMultipartRelated ||
         code == MediaType::kMultipartSigned;
}

AnalysisTemplateReceiver::AnalysisTemplateReceiver(ReportPropertyList& list, AdviceItem& item, bool listMode)
    : list_(list), item_(item), listMode_(listMode), partMaker_(*this) {}

void AnalysisTemplateReceiver::Begin(StreamOffset) {
  propertyId_.Clear();
  period_.Clear();
  keepStatistics_.Clear();
}

DataReceiver& AnalysisTemplateReceiver::HeaderReceiver(StreamOffset lineStart, UText name) {
  const std::string_view header = name.View();
  BufferRecord* target = nullptr;
  if (header == "x-property-id") target = &propertyId_;
  else if (header == "x-relevance-evaluation-period") target = &period_;
  else if (header == "x-keep-statistics") target = &keepStatistics_;
  if (!target) return MessagePartReceiver::HeaderReceiver(lineStart, name);
  filler_.Bind(*target, BufferFiller::PlainCopy());
  return filler_;
}

LineReceiver& AnalysisTemplateReceiver::BodyReceiver(StreamOffset bodyStart) {
  inProperty_ = code_ == ContentCodes::kProperty;
  if (inProperty_) propertyBody_ = bodyStart;
  return IgnoreLineReceiver::Instance();
}

void AnalysisTemplateReceiver::End(StreamOffset end) {
  if (!inProperty_) return;
  inProperty_ = false;
  std::uint64_t propertyId = 0;
  if (!Uint64Maker::Parse(propertyId_.Text(), propertyId)) return;
  PropertyRange range;
  range.start = RequireUInt32(item_.rangeStart + propertyBody_);
  range.end = RequireUInt32(item_.rangeStart + end);
  Site& site = *item_.file->site;
  const std::string key = UrlEncodeToString(UText(site.DecodedURL()), URLCharacterClasses());
  // An unreadable period is evaluated on every report.
  const std::int64_t period = ParseTimeIntervalIfReadable(period_.Text()).value_or(0);
  const std::string alias = UrlEncodeToString(UText(site.Name()), URLCharacterClasses());
  list_.AddProperty(listMode_, UText(key), item_.itemId, propertyId, IsTrue(keepStatistics_.Text()), period, range,
                    static_cast<std::uint64_t>(item_.file->date), UText(alias));
}

AnalysisTemplateTarnelReceiver::AnalysisTemplateTarnelReceiver(AdviceItem& item,
                                                               AnalysisTemplateReceiver& templateReceiver)
    : item_(item), templateMaker_(templateReceiver.PartMaker()) {}

LineReceiver& AnalysisTemplateTarnelReceiver::BodyReceiver(StreamOffset) {
  if (code_ == ContentCodes::kAnalysisTemplate) return templateMaker_;
  return IgnoreLineReceiver::Instance();
}

void AnalysisTemplateTarnelReceiver::ReadItem() noexcept {
  MessageFile& file = *item_.file;
  bool open = false;
  try {
    file.Open();
    open = true;
    MessagePartMaker parts(*this);
    MessageMaker message(parts);
    LineMaker lines(message);
    lines.Begin(0);
    std::vector<char> window(16384);
    for (FileReadingLoop loop(MutableUText(window.data(), window.size()), file.Path(), item_.rangeStart,
                              item_.rangeEnd);
         loop.Remaining() != 0; loop.Consume())
      lines.Receive(loop.Chunk());
    lines.End();
  } catch (...) {
    // An analysis that cannot be read contributes no properties.
  }
  if (open) file.ReleaseUse();
}

void AnalysisReceiver::Begin(StreamOffset) {
  for (auto [maker, target] : {std::pair{&analysisIdMaker_, &analysisId_}, std::pair{&propertyIdMaker_, &propertyId_},
                               std::pair{&resultIdMaker_, &resultId_}}) {
    maker->SetTarget(target);
    maker->Begin();
  }
  siteContext_.Clear();
  keepStatistics_.Clear();
}

DataReceiver& AnalysisReceiver::HeaderReceiver(StreamOffset lineStart, UText name) {
  const std::string_view header = name.View();
  if (header == "tarnel-context") return analysisIdMaker_;
  if (header == "x-property-id") return propertyIdMaker_;
  if (header == "x-result-id") return resultIdMaker_;
  BufferRecord* target = nullptr;
  if (header == "site-context") target = &siteContext_;
  else if (header == "x-keep-statistics") target = &keepStatistics_;
  if (!target) return MessagePartReceiver::HeaderReceiver(lineStart, name);
  filler_.Bind(*target, BufferFiller::PlainCopy());
  return filler_;
}

LineReceiver& AnalysisReceiver::BodyReceiver(StreamOffset) {
  const bool idsRead = analysisIdMaker_.Valid() && propertyIdMaker_.Valid() && resultIdMaker_.Valid();
  if (idsRead && !siteContext_.IsEmpty() && code_ == ContentCodes::kPropertyReference && resultId_ != 0 &&
      !list_.MarkEntry(resultId_, true)) {
    const std::string key = UrlEncodeToString(siteContext_.Text(), URLCharacterClasses());
    list_.AddEntry(resultId_, UText(key), analysisId_, propertyId_, IsTrue(keepStatistics_.Text()), 0);
  }
  return IgnoreLineReceiver::Instance();
}
