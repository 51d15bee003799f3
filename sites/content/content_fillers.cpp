/*
 * Walks the MIME messages of one content item and sorts its parts by type. ActionContentFiller
 * sends a byte range of a content file through a DigestReaderChain, which calls back into Begin,
 * HeaderReceiver, BodyReceiver and End; a message has an entry on stack_ while it is open, filled
 * at its body and handed to AnalysisSet at its end. Inner messages end before the one around them,
 * so the set sees the parts first and the item itself last, while its kind comes from the
 * outermost body. LeafContentFiller reads no file and only keeps flags for a message whose header
 * was read elsewhere.
 */
#include "sites/content/content_fillers.h"

#include <vector>

#include "data/files/file_reading_loop.h"
#include "data/streams/ignore_receivers.h"
#include "sites/content/message_file.h"
#include "text/charset/client_transcode.h"
#include "xml/mime/media_type.h"

using namespace ContentCodes;
using MediaType::kMultipartMixed;
using MediaType::kMultipartRelated;
using MediaType::kTextPlain;

namespace {

// The two ways an item ends the filler's reading early.
struct FoundNewStyleAnalysisItem {};
struct FoundAnalysisTemplateItem {};

bool IsBlankByte(char c) { return c == ' ' || c == '\t'; }

// Strips spaces and tabs at both ends and nothing else; an all-blank value becomes an empty
// string.
std::string Trimmed(UText text) {
  const char* begin = text.begin;
  const char* end = text.end;
  while (begin < end && IsBlankByte(*begin)) ++begin;
  while (end > begin && IsBlankByte(end[-1])) --end;
  return std::string(begin, end);
}

std::string LocalText(UText utf8) {
  ByteString local;
  CharacterSetResult result = ClientTranscode::Instance().UTF8ToLocal(utf8, local);
  // The result object itself is thrown and the ActionContentFiller constructor catches that type,
  // so one subject that cannot be transcoded ends the whole reading.
  if (!result.IsSuccess()) throw result;
  return local.AsUText().ToStdString();
}

bool IsSetKind(std::int32_t code) {
  return code == kTextPlain || code == kTextHTML || code == kAnalysis || code == kMultipartMixed ||
         code == kMultipartRelated;
}

}  // namespace

void AnalysisSet::SetKind(std::int32_t code) {
  if (!kindPending) return;
  // Cleared before the check, so a refused code also uses up the one chance to set the kind.
  kindPending = false;
  if (!IsSetKind(code)) throw MessageFormatError();
  kind = code;
}

void AnalysisSet::TakeAsMain(const AnalysisPart& part) {
  bodyPosition = part.body;
  endPosition = part.end;
  title = part.subject;
}

void AnalysisSet::AddPart(const AnalysisPart& part) {
  switch (kind) {
    case kTextPlain:
    case kTextHTML:
    case kAnalysis:
      TakeAsMain(part);
      return;
    case kMultipartMixed:
      // The first part to end becomes the main part. The enclosing mixed message ends after its
      // parts and is then filed behind them.
      if (!mainPartTaken) {
        TakeAsMain(part);
        mainPartTaken = true;
      } else {
        parts.push_back(part);
      }
      return;
    case kMultipartRelated:
      if (IsActionPart(part.code)) {
        parts.push_back(part);
      } else if (part.code == kTextPlain || part.code == kTextHTML) {
        // A later text part replaces an earlier one: text/plain followed by text/html leaves the
        // html part as main.
        TakeAsMain(part);
      } else if (part.code != kMultipartRelated) {
        // The related message itself also arrives when it ends and passes without being filed;
        // only other codes get here.
        throw MessageFormatError();
      }
      return;
    default:
      throw MessageFormatError();
  }
}

ActionContentFiller::ActionContentFiller(AnalysisSet& set, MessageFile& file, std::uint64_t startPosition,
                                         std::uint64_t endPosition)
    : set_(set) {
  stack_.reserve(4);
  bool open = false;
  // Runs on each way out of the constructor; ReleaseUse is called only if Open succeeded.
  auto release = [&] {
    stack_.clear();
    if (open) file.ReleaseUse();
    open = false;
  };
  try {
    file.Open();
    open = true;
    DigestReaderChain chain(*this);
    chain.Start(startPosition);
    std::vector<char> window(16384);
    for (FileReadingLoop loop(MutableUText(window.data(), window.size()), file.Path(), startPosition, endPosition);
         loop.Remaining() != 0; loop.Consume())
      chain.Receive(loop.Chunk());
    // Has to stay inside the try: the end of the input can still close messages, and End may throw
    // from AddPart.
    chain.Finish();
  } catch (const FoundNewStyleAnalysisItem&) {
    foundNewStyleAnalysis = true;
  } catch (const FoundAnalysisTemplateItem&) {
    foundAnalysisTemplate = true;
  } catch (const MessageFormatError&) {
    // Passed on unchanged; the catch-all below would hand it to TurnIntoMessageFileError.
    release();
    throw;
  } catch (const CharacterSetResult&) {
    release();
    throw;
  } catch (...) {
    release();
    TurnIntoMessageFileError(file, "ActionContentFiller");
  }
  release();
}

void ActionContentFiller::Begin(StreamOffset position) {
  DigestReceiver::Begin(position);
  // Both buffers are shared by all nesting levels, so BodyReceiver copies them into the part
  // before an inner message clears them here.
  subject_.Clear();
  contentId_.Clear();
  AnalysisPart part;
  part.start = part.body = part.end = position;
  stack_.push_back(std::move(part));
}

DataReceiver& ActionContentFiller::HeaderReceiver(StreamOffset lineStart, UText name) {
  const std::string_view header = name.View();
  if (header == "content-type") return ContentTypeField();
  if (header == "subject") return KeepValue(subject_);
  if (header == "content-id") return KeepValue(contentId_);
  if (header == "site-context") return KeepValue(siteContext_);
  if (header == "tarnel-context") return KeepValue(tarnelContext_);
  return DigestReceiver::HeaderReceiver(lineStart, name);
}

LineReceiver& ActionContentFiller::BodyReceiver(StreamOffset position) {
  const std::int32_t code = ContentType().Code();
  if (code == kMultipartRelated && ContentType().Type().View() == "application/x-vantor-zozureva-analysis")
    throw FoundNewStyleAnalysisItem();
  if (code == kAnalysisTemplate) throw FoundAnalysisTemplateItem();
  LineReceiver& body = PartsBodyReceiver(position);
  AnalysisPart& part = stack_.back();
  part.bodySeen = true;
  part.depth = Depth();
  part.code = code;
  part.body = part.end = position;
  part.subject = LocalText(subject_.Text());
  if (stack_.size() == 1 && set_.subject.empty()) set_.subject = part.subject;
  part.contentId = Trimmed(contentId_.Text());
  set_.SetKind(code);
  return body;
}

void ActionContentFiller::End(StreamOffset position) {
  EndParts(position);
  AnalysisPart& part = stack_.back();
  part.ended = true;
  part.end = position;
  set_.AddPart(part);
  stack_.pop_back();
}

LeafContentFiller::LeafContentFiller(std::int32_t code, UText boundary) { PresetContentType(code, boundary); }

DataReceiver& LeafContentFiller::HeaderReceiver(StreamOffset lineStart, UText name) {
  const std::string_view header = name.View();
  if (header == "content-type") return ContentTypeField();
  if (header == "subject") return KeepValue(subject_);
  return DigestReceiver::HeaderReceiver(lineStart, name);
}

LineReceiver& LeafContentFiller::BodyReceiver(StreamOffset position) {
  const std::int32_t code = ContentType().Code();
  if (firstBodyPending_) {
    firstBodyPending_ = false;
    // Nothing inside a message of another kind is looked at.
    if (!IsSetKind(code)) return IgnoreLineReceiver::Instance();
    kind = code;
  } else if (kind == kMultipartRelated && completedParts_ == 0) {
    // Flags are taken only until the first action part ends. A template part followed by an action
    // part sets both; with the action part first, completedParts_ is 1 when the template arrives
    // and its flag stays false.
    if (code == kAction) hasActionPart = true;
    if (code == kAnalysisTemplate) hasAnalysisTemplatePart = true;
  }
  return PartsBodyReceiver(position);
}

void LeafContentFiller::End(StreamOffset position) {
  // Read before EndParts, which puts back the code of the surrounding message.
  const std::int32_t ending = EnclosingCode();
  EndParts(position);
  if (kind == kMultipartRelated && IsActionPart(ending)) ++completedParts_;
}
