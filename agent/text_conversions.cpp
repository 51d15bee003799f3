#include "agent/text_conversions.h"

#include "actions/script/action_parameter_table.h"
#include "actions/site_slot.h"
#include "agent/core/client_state.h"
#include "agent/core/event_message_log.h"
#include "agent/stop_routines.h"
#include "crypto/certificate_revocation_set.h"
#include "platform/local_text.h"
#include "query/relevance_substitution.h"
#include "sites/masthead.h"
#include "text/charset/client_transcode.h"
#include "text/strings/stream_transcoder.h"
#include "text/strings/ustring_builder.h"

namespace {

// The output is assigned only after the conversion, so it may be the input's own text.
template <typename Converted, typename Convert>
bool Transcode(std::string& output, UText context, const char* prefix, Convert convert) {
  Converted converted;
  CharacterSetResult result = convert(converted);
  output = result.IsSuccess() ? converted.AsUText().ToStdString() : std::string();
  if (result.IsSuccess()) return true;
  if (!context.IsEmpty()) {
    result.SetContext(prefix + context.ToStdString());
    ClientTranscode::Instance().ReportFailure(result);
  }
  return false;
}

}  // namespace

bool TranscodeQvfToUTF8(UText input, std::string& output, UText context) {
  return Transcode<UTF8String>(output, context, "transcoding QvfToUTF8 in ", [&](UTF8String& converted) {
    return ClientTranscode::Instance().QvfToUTF8(LabelledString(input, QvfTextEncoding()), converted);
  });
}

bool TranscodeUTF8ToLocal(UText input, std::string& output, UText context) {
  return Transcode<ByteString>(output, context, "transcoding UTF8ToLocal in ", [&](ByteString& converted) {
    return ClientTranscode::Instance().UTF8ToLocal(input, converted);
  });
}

bool TranscodeLocalToUTF8(UText input, std::string& output, UText context) {
  return Transcode<UTF8String>(output, context, "transcoding LocalToUTF8 in ", [&](UTF8String& converted) {
    return ClientTranscode::Instance().LocalToUTF8(input, converted);
  });
}

bool TranscodeUTF8ToQvf(UText input, std::string& output, UText context) {
  return Transcode<LabelledString>(output, context, "transcoding UTF8ToQvf in ", [&](LabelledString& converted) {
    return ClientTranscode::Instance().UTF8ToQvf(input, converted);
  });
}

void RegisterTextConversions() {
  SetSubstitutionTranscoders(TranscodeUTF8ToLocal, TranscodeUTF8ToQvf, TranscodeLocalToUTF8);
  SetActionCallbacks(TranscodeUTF8ToLocal, TranscodeUTF8ToQvf, TranscodeQvfToUTF8);
}

std::string ToLocalText(UText utf8) { return LocalText::UTF8ToLocal8Bit(utf8); }

AutoUString<Binary8Bit> ToLocalCString(UText utf8) {
  const std::string local = ToLocalText(utf8);
  // The terminator is kept inside the text, so the bytes always end with it.
  return AutoUString<Binary8Bit>(UText(local.c_str(), local.size() + 1));
}

AutoUString<UTF16> ToUTF16(UText utf8) {
  UStringBuilder<UTF16> builder(64);
  StreamTranscoder<UTF16, UTF8> transcoder(builder.AsReceiver());
  transcoder.AsReceiver().Begin(UTF8());
  transcoder.AsReceiver().Receive(utf8);
  transcoder.AsReceiver().End();
  return std::move(builder.Text());
}

void WriteRevocationList() {
  try {
    CertificateRevocationSet::SaveToFile(StoredRow::Revocations, ClientSettings::GetRevocationsPath(), CertificateRevocationSet::Instance());
  } catch (...) {
    CountRevocationFailure("Write");
  }
}

bool LoadMastheadWithStatus(Masthead& masthead, const FileLocation& path, InspectorContext* context) {
  // The check refuses a masthead that is not loaded, not signed as an action site's, or has
  // no site URL, each with its status.
  if (!CheckMastheadGuard(path, masthead, context)) return false;
  if (!masthead.relevant) {
    EmitMastheadNotRelevant();
    return false;
  }
  return true;
}
