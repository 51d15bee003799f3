// Conversion goes through UTF-8 with a stop at the first character either side cannot hold.
#include "query/line_transcoder.h"

namespace {

// The converted line, or the failure of either step.
CharacterSetResult Convert(TextEncoding& from, TextEncoding& to, UText line, ByteString& output) {
  UTF8String utf8;
  CharacterSetResult result = from.ToUTF8(line, utf8);
  if (!result.IsSuccess()) return result;
  return to.FromUTF8(TextOf(utf8), output);
}

}  // namespace

LineTranscoder::LineTranscoder(LineReceiver& downstream, const std::string& fromName, const std::string& toName,
                               bool showErrors)
    : downstream_(downstream),
      from_(fromName, InvalidCharacterAction::Stop),
      to_(toName, InvalidCharacterAction::Stop),
      showErrors_(showErrors) {}

void LineTranscoder::Begin(StreamOffset start) {
  std::string().swap(line_);
  downstream_.Begin(start);
}

void LineTranscoder::EndOfLine(OffsetRange lineBreak) {
  if (!line_.empty()) {
    ByteString converted;
    CharacterSetResult result = Convert(from_, to_, UText(line_), converted);
    if (result.IsSuccess()) {
      downstream_.ReceiveText(TextOf(converted));
    } else if (showErrors_) {
      downstream_.ReceiveText("E: Transcoding error - ");
      downstream_.ReceiveText(result.what());
    }
  }
  line_.clear();
  downstream_.EndOfLine(lineBreak);
}

void LineTranscoder::End(StreamOffset end) {
  if (!line_.empty()) EndOfLine(OffsetRange{end, end});
  downstream_.End(end);
}
