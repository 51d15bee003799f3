// Taking one content item's MIME structure apart. ActionContentFiller reads an item's bytes
// again from its content file into an AnalysisSet (its kind, its main part and the further
// parts that reports and actions prepare from). LeafContentFiller is handed the body of a
// multipart/related message while a content file is merged and tells whether it holds an
// analysis-template part or an action part. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "sites/content/digest_receiver.h"

class MessageFile;

// A content item of a kind, or a part of a type, that the fillers do not take.
struct MessageFormatError : DebuggableException {};

namespace ContentCodes {
inline constexpr std::int32_t kTextHTML = 0x0003;
inline constexpr std::int32_t kFirstWindowsPart = 0x4020;  // "x-tarnel-windows-findfile"
inline constexpr std::int32_t kLastWindowsPart = 0x4024;   // "x-tarnel-windows-script"
inline constexpr std::int32_t kAnalysisTemplate = 0x4025;
inline constexpr std::int32_t kAction = 0x4026;
inline constexpr std::int32_t kAnalysis = 0x4027;
inline constexpr std::int32_t kProperty = 0x4028;
inline constexpr std::int32_t kPropertyReference = 0x4029;
inline constexpr std::int32_t kNoContentType = 0x7000;

// An action part inside multipart/related: one of the five windows parts or the action type.
inline bool IsActionPart(std::int32_t code) {
  return (code >= kFirstWindowsPart && code <= kLastWindowsPart) || code == kAction;
}
}  // namespace ContentCodes

struct AnalysisPart {
  bool made = true;
  bool bodySeen = false;
  bool ended = false;
  std::int32_t depth = 0;
  std::int32_t code = ContentCodes::kNoContentType;
  std::uint64_t start = 0;
  std::uint64_t body = 0;
  std::uint64_t end = 0;
  std::string subject;
  std::string contentId;
};

class AnalysisSet {
 public:
  // MessageFormatError for a first code other than text/plain, text/html, the analysis type,
  // multipart/mixed or multipart/related; later calls do nothing.
  void SetKind(std::int32_t code);
  // Files one finished part by the set's kind; MessageFormatError for a part that kind does
  // not take.
  void AddPart(const AnalysisPart& part);

  std::vector<AnalysisPart> parts;
  std::int32_t kind = ContentCodes::kNoContentType;
  bool mainPartTaken = false;
  bool kindPending = true;
  std::uint64_t bodyPosition = 0;
  std::uint64_t endPosition = 0;
  std::string title;
  std::string subject;

 private:
  void TakeAsMain(const AnalysisPart& part);
};

class ActionContentFiller : public DigestReceiver {
 public:
  // Reads [startPosition, endPosition) of the file into `set`. A MessageFileError of the file,
  // MessageFormatError and CharacterSetResult pass on, after the file was released.
  ActionContentFiller(AnalysisSet& set, MessageFile& file, std::uint64_t startPosition, std::uint64_t endPosition);

  void Begin(StreamOffset position) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  LineReceiver& BodyReceiver(StreamOffset position) override;
  void End(StreamOffset position) override;

  // Set when the item turned out to be a new-style analysis or an analysis template: the
  // reading stopped there and the set stays as it was.
  bool foundNewStyleAnalysis = false;
  bool foundAnalysisTemplate = false;
  UText SiteContext() const { return siteContext_.Text(); }
  UText TarnelContext() const { return tarnelContext_.Text(); }

 private:
  AnalysisSet& set_;
  std::vector<AnalysisPart> stack_;
  InlineBuffer<256> subject_;
  InlineBuffer<256> contentId_;
  InlineBuffer<1024> siteContext_;
  InlineBuffer<40> tarnelContext_;
};

class LeafContentFiller : public DigestReceiver {
 public:
  // For a message whose content type (and boundary) its reader has read already: the first
  // body handed to BodyReceiver is that message's.
  LeafContentFiller(std::int32_t code, UText boundary);

  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  LineReceiver& BodyReceiver(StreamOffset position) override;
  void End(StreamOffset position) override;

  bool hasAnalysisTemplatePart = false;
  bool hasActionPart = false;
  std::int32_t kind = ContentCodes::kNoContentType;

 private:
  InlineBuffer<256> subject_;
  bool firstBodyPending_ = true;
  std::uint32_t completedParts_ = 0;
};
