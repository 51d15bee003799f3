// Reading analyses for reports. An analysis holds properties, each a relevance expression with
// an id and an evaluation period; a property reference names a property of another analysis.
// AnalysisTemplateTarnelReceiver reads one analysis item out of its content file and hands its
// analysis-template part to an AnalysisTemplateReceiver, which registers each property in the
// report property list; AnalysisReceiver registers property references. Main thread only.
#pragma once

#include <cstdint>

#include "data/streams/message_maker.h"
#include "xml/content/uint64_maker.h"
#include "xml/mime/buffer_filler.h"
#include "xml/mime/message_parts.h"

class AdviceItem;
class ReportPropertyList;

// What the three receivers share: the bodies they split and the default part types.
class AnalysisPartReceiver : public MessagePartReceiver {
 public:
  // multipart/digest, multipart/related and multipart/signed hold further parts.
  bool SplitsBody(StreamOffset bodyStart, std::int32_t code) override;
  void EndOfSplitBody(StreamOffset, std::int32_t) override {}
  MessageSplitterFactory& SplitterFactory(std::int32_t) override { return factory_; }

 protected:
  std::int32_t code_ = 0;  // the content type of the part whose body comes next

 private:
  DigestSplitterFactory factory_;
};

class AnalysisTemplateReceiver : public AnalysisPartReceiver {
 public:
  AnalysisTemplateReceiver(ReportPropertyList& list, AdviceItem& item, bool listMode);

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  // RequiredValueWouldOverflow for a property beyond the first 4 GiB of its file.
  void End(StreamOffset end) override;

  // The receiver of the template's text as a message of its own.
  MessagePartMaker& PartMaker() { return partMaker_; }

 private:
  ReportPropertyList& list_;
  AdviceItem& item_;
  bool listMode_;
  bool inProperty_ = false;
  StreamOffset propertyBody_ = 0;
  InlineBuffer<32> propertyId_;
  InlineBuffer<64> period_;
  InlineBuffer<64> keepStatistics_;
  BufferFiller filler_;
  MessagePartMaker partMaker_;
};

class AnalysisTemplateTarnelReceiver : public AnalysisPartReceiver {
 public:
  AnalysisTemplateTarnelReceiver(AdviceItem& item, AnalysisTemplateReceiver& templateReceiver);

  // Reads the item's range; an unreadable analysis contributes nothing (nothing raises).
  void ReadItem() noexcept;

  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;

 private:
  AdviceItem& item_;
  MessageMaker templateMaker_;
};

class AnalysisReceiver : public AnalysisPartReceiver {
 public:
  explicit AnalysisReceiver(ReportPropertyList& list) : list_(list) {}

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;

  UText SiteContext() const { return siteContext_.Text(); }
  std::uint64_t AnalysisId() const { return analysisId_; }

 private:
  ReportPropertyList& list_;
  Uint64Maker analysisIdMaker_, propertyIdMaker_, resultIdMaker_;
  std::uint64_t analysisId_ = 0, propertyId_ = 0, resultId_ = 0;
  InlineBuffer<1024> siteContext_;
  InlineBuffer<64> keepStatistics_;
  BufferFiller filler_;
};
