#include "clientui/client_messages.h"

#include "relevance/datetime/short_texts.h"
#include "relevance/datetime/xml_duration.h"
#include "text/strings/ustring_builder.h"
#include "xml/xml_writer.h"

namespace {

class MessageDocument {
 public:
  MessageDocument(const char* root, const char* message) : writer_(builder_.AsReceiver(), 0) {
    writer_.WriteDeclaration(false);
    writer_.OpenElement(root);
    writer_.OpenElement(message);
  }
  void Child(const char* name, UText text) {
    writer_.OpenElement(name);
    writer_.WriteText(text);
    writer_.CloseElement();
  }
  void Child(const char* name, std::uint64_t value) { Child(name, UText(std::to_string(value))); }
  void SignedChild(const char* name, std::int64_t value) { Child(name, UText(std::to_string(value))); }
  void Child(const char* name, bool value) {
    writer_.OpenElement(name);
    writer_.WriteBool(value);
    writer_.CloseElement();
  }
  // Nothing at all when the originator is not set.
  void Originator(const std::optional<std::string>& originator) {
    if (originator) Child("Originator", UText(*originator));
  }
  AgentMessageText Finish() {
    writer_.Finish(false);
    return std::move(builder_.Text());
  }

 private:
  UStringBuilder<UTF8> builder_;
  XMLWriter writer_;
};

}  // namespace

AgentMessageText BuildReadyForData(const ReadyForDataRecord& record) {
  MessageDocument document("ClientToUI", "ReadyForData");
  document.Child("ProtocolVersionMin", std::uint64_t{record.protocolVersionMin});
  document.Child("ProtocolVersionMax", std::uint64_t{record.protocolVersionMax});
  document.Child("NewProtocolVersionMin", std::uint64_t{record.newProtocolVersionMin});
  document.Child("NewProtocolVersionMax", std::uint64_t{record.newProtocolVersionMax});
  document.SignedChild("ClientUIPid", record.clientUIPid);
  return document.Finish();
}

AgentMessageText BuildClientUIErrorMessage(const ClientUIErrorRecord& record) {
  MessageDocument document("ClientToUI", "ClientUIErrorMessage");
  document.Child("DebugString", UText(record.debugString));
  document.Child("ErrorCode", std::uint64_t{record.errorCode});
  return document.Finish();
}

AgentMessageText BuildActionTaken(const ActionTakenRecord& record) {
  MessageDocument document("UIToClient", "ActionTaken");
  document.Child("IsCancel", record.isCancel);
  document.Child("IsOffer", record.isOffer);
  document.Child("ID", std::uint64_t{record.id});
  document.Originator(record.originator);
  return document.Finish();
}

AgentMessageText BuildRemindTime(const RemindTimeRecord& record) {
  MessageDocument document("UIToClient", "RemindTime");
  document.Child("TimeObject", FormatMicrosecondsAsDateTimeText(record.time, ZoneOffset{}).Text());
  document.Originator(record.originator);
  return document.Finish();
}

AgentMessageText BuildRemindInterval(const RemindIntervalRecord& record) {
  MessageDocument document("UIToClient", "RemindInterval");
  document.Child("TimeInterval", UText(MicrosecondsToXMLDuration(record.interval)));
  document.Originator(record.originator);
  return document.Finish();
}

void PostAgentMessage(AgentMessageQueue& queue, const AgentMessageText& bytes) {
  AgentMessage message;
  message.tag = 0;
  message.text = bytes;
  queue.Enqueue(message);
}
