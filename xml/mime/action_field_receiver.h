// ActionFieldReceiver: the MessageReceiver that reads an action's headers (its constraints,
// parameters, user-interface texts and timings, post-action behaviour and evaluation
// context) into the header fields of an action record. Each "activate-when" constraint is
// evaluated as soon as its header ends, through the services of the action layer above.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/streams/message_receiver.h"
#include "platform/streams/data_filterer.h"
#include "xml/mime/buffer_filler.h"
#include "xml/mime/content_type.h"
#include "xml/mime/integer_maker.h"

// The header fields of an action record.
struct ActionHeaderFields {
  static constexpr std::size_t kRawCapacity = 64;

  InlineBuffer<kRawCapacity> distributionPeriod, ui1, deadlineToRun, postActionShutdown;
  std::string distributor, issuerName, confirmationMessage, endUserGroup, uiName, progressText, progressTitle,
      shortDescription, tarnelContext, lockingExempt, postActionMessageText, postActionMessageTitle, siteContext;
  std::uint32_t allowPostponeSeconds = 0, autorunSeconds = 0, remoteConsoles = 0, requestSave = 0, shutdownAllowCancel = 0,
                shutdownPostponeSeconds = 0;
  // Parameter lines (a name and a quoted value), in UTF-8, for the action's parameter table.
  std::vector<std::string> parameterLines;
  std::uint64_t bodyStart = 0;
  std::uint64_t messageEnd = 0;
  std::int32_t contentTypeCode = 0;
  bool trivial = false;
  bool constraintFailed = false;
  std::uint8_t constraintCount = 0;
};

// What the receiver needs of the layers above it.
class ActionFieldServices {
 public:
  virtual ~ActionFieldServices() = default;
  // Evaluates a relevance text with the current content item id and the site whose URL is
  // `siteURL` made current for the duration; true when every result is true, false on an
  // evaluation or compile error. An evaluation interrupted by its time limit propagates.
  virtual bool EvaluateConstraint(UText relevance, std::uint64_t tarnelId, UText siteURL) = 0;
  // The text converted from the content character set to UTF-8; false (and logged with
  // `context`) when it cannot be converted.
  virtual bool TranscodeQvfToUTF8(UText text, std::string& utf8, UText context) = 0;
};

class ActionFieldReceiver : public MessageReceiver {
 public:
  static constexpr std::uint8_t kMaxConstraints = 200;

  // `percentDecoder` decodes the percent-escapes of "action-ui-end-user-group".
  ActionFieldReceiver(ActionHeaderFields& record, ActionFieldServices& services, DataFilter& percentDecoder, bool allConstraints,
                      bool parametersOnly);
  ActionFieldReceiver(const ActionFieldReceiver&) = delete;
  ActionFieldReceiver& operator=(const ActionFieldReceiver&) = delete;

  // False once the body has started or a constraint has failed: the rest is not needed.
  bool Reading() const { return reading_; }

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset end) override;
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset end) override;

 private:
  // Replaces a text with the bytes received.
  class TextReceiver : public DataReceiver {
   public:
    std::string* destination = nullptr;
    void Begin() override { destination->clear(); }
    void Receive(UText bytes) override { destination->append(bytes.begin, bytes.Length()); }
  };

  DataReceiver& Text(std::string& destination) {
    text_.destination = &destination;
    return text_;
  }

  ActionHeaderFields& record_;
  ActionFieldServices& services_;
  BufferFiller filler_;
  bool constraintPending_ = false;
  bool parameterPending_ = false;
  bool reading_ = true;
  bool allConstraints_;
  bool parametersOnly_;
  std::string parameterText_;
  std::string constraintText_;
  TextReceiver text_;
  DataFilterer decodedText_;
  IntegerMaker integers_;
  ContentTypeReceiver contentType_;
  StructuredFieldMaker fieldMaker_;
  std::uint32_t trivialAction_ = 0;
};
