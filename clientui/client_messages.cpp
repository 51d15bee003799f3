#include "clientui/client_messages.h"

#include "relevance/datetime/short_texts.h"
#include "relevance/datetime/xml_duration.h"
#include "xml/xml_message_document.h"

namespace {

// Nothing at all when the originator is not set.
void WriteOriginator(XMLMessageDocument& document, const std::optional<std::string>& originator) {
  if (originator) document.PlainText("Originator", UText(*originator));
}

}  // namespace

AgentMessageText BuildReadyForData(const ReadyForDataRecord& record) {
  XMLMessageDocument document("ClientToUI", "ReadyForData");
  document.Unsigned("ProtocolVersionMin", std::uint64_t{record.protocolVersionMin});
  document.Unsigned("ProtocolVersionMax", std::uint64_t{record.protocolVersionMax});
  document.Unsigned("NewProtocolVersionMin", std::uint64_t{record.newProtocolVersionMin});
  document.Unsigned("NewProtocolVersionMax", std::uint64_t{record.newProtocolVersionMax});
  document.Signed("ClientUIPid", record.clientUIPid);
  return document.Finish();
}

AgentMessageText BuildClientUIErrorMessage(const ClientUIErrorRecord& record) {
  XMLMessageDocument document("ClientToUI", "ClientUIErrorMessage");
  document.PlainText("DebugString", UText(record.debugString));
  document.Unsigned("ErrorCode", std::uint64_t{record.errorCode});
  return document.Finish();
}

AgentMessageText BuildActionTaken(const ActionTakenRecord& record) {
  XMLMessageDocument document("UIToClient", "ActionTaken");
  document.Bool("IsCancel", record.isCancel);
  document.Bool("IsOffer", record.isOffer);
  document.Unsigned("ID", std::uint64_t{record.id});
  WriteOriginator(document, record.originator);
  return document.Finish();
}

AgentMessageText BuildRemindTime(const RemindTimeRecord& record) {
  XMLMessageDocument document("UIToClient", "RemindTime");
  document.PlainText("TimeObject", FormatMicrosecondsAsDateTimeText(record.time, ZoneOffset{}).Text());
  WriteOriginator(document, record.originator);
  return document.Finish();
}

AgentMessageText BuildRemindInterval(const RemindIntervalRecord& record) {
  XMLMessageDocument document("UIToClient", "RemindInterval");
  document.PlainText("TimeInterval", UText(MicrosecondsToXMLDuration(record.interval)));
  WriteOriginator(document, record.originator);
  return document.Finish();
}

void PostAgentMessage(AgentMessageQueue& queue, const AgentMessageText& bytes) {
  AgentMessage message;
  message.tag = 0;
  message.text = bytes;
  queue.Enqueue(message);
}
