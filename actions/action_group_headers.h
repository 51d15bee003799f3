// The header block of one action message: its constraints, retry rules, texts for the user
// interface, offer data and tags, read into one record. ActionGroupMaker keeps the
// content-type for itself and passes every other header to an ActionGroupHeaderSetMaker,
// which routes each known header into its field; the body is never read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/streams/message_receiver.h"
#include "data/url/url_coding_filters.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/memory/data_filter.h"
#include "platform/streams/data_filterer.h"
#include "text/strings/text_encodings.h"
#include "xml/mime/buffer_filler.h"
#include "xml/mime/content_type.h"
#include "xml/mime/integer_maker.h"
#include "xml/mime/structured_field.h"

class FileLocation;

// The message is not an action message, or its reading ended before its header block did.
struct ActionGroupHeaderError : DebuggableException {};

// Raw header bytes with the label of the encoding they were read in.
struct LabelledHeaderText {
  std::string bytes;
  IANANamedTextEncoding label;
};

class ActionGroupHeaders {
 public:
  // A short value keeps at most this many bytes.
  static constexpr std::size_t kShortValueBytes = 32;
  using ShortValue = InlineBuffer<kShortValueBytes>;

  ActionGroupHeaders() = default;
  ActionGroupHeaders(const ActionGroupHeaders&) = delete;
  ActionGroupHeaders& operator=(const ActionGroupHeaders&) = delete;

  // Every field empty again.
  void Clear();

  // "after reboot", exactly.
  bool IsRetryAfterReboot() const;
  // Microseconds, computed on first need; a value the period reader refuses gives the largest
  // time. Empty and "after reboot" give 0 and are looked at again on the next call.
  const std::int64_t& RetryDelay();
  // The UTF-8 form of the labelled value, converted once (CharacterSetResult when it cannot be).
  UText UIMetadata() { return Converted(uiMetadataRaw, uiMetadata); }
  UText TarnelCorrelation() { return Converted(tarnelCorrelationRaw, tarnelCorrelation); }

  bool hasRetryLimit = false;
  bool hasTryLimit = false;
  std::uint32_t retryLimit = 0;
  std::uint32_t tryLimit = 0;
  std::uint32_t uiAllowPostponeSeconds = 0;
  std::uint32_t uiAutorunSeconds = 0;
  std::uint32_t postActionShutdownAllowCancel = 0;
  std::uint32_t postActionShutdownPostponeSeconds = 0;
  std::uint32_t distributionPeriod = 0;
  ShortValue retryDelay;
  std::int64_t cachedRetryDelay = 0;
  bool retryDelayComputed = false;
  ShortValue startTime;
  ShortValue componentType;
  ShortValue activeUserRequirement;
  ShortValue timeRange;
  ShortValue dayOfWeekConstraint;
  ShortValue ui1;
  ShortValue postActionShutdown;
  ShortValue minimumRequiredClientVersion;
  std::string uiMessageTitle;
  std::string uiMessageText;
  std::string uiProgressTitle;
  std::string uiProgressText;
  std::string postActionMessageTitle;
  std::string postActionMessageText;
  std::string activationConstraint;
  std::uint32_t uiRemoteConsoles = 0;
  std::uint32_t uiRequestSave = 0;
  ShortValue uiDeadlineToRun;
  std::string uiName;
  std::string distributor;
  std::string issuerName;
  std::uint32_t offerAnnounce = 0;
  std::string offerCategory;
  std::string offerHtml;
  std::string uiEndUserGroup;
  std::string uiMetadata;
  LabelledHeaderText uiMetadataRaw;
  std::string uiShortDescription;
  std::string uiConfirmationMessage;
  std::vector<std::string> tags;
  std::uint32_t trivialAction = 0;
  std::string lockingExempt;
  std::uint32_t downloadDuringPrecacheStage = 0;
  std::uint32_t useUtc = 0;
  std::string tarnelCorrelation;
  LabelledHeaderText tarnelCorrelationRaw;

 private:
  static UText Converted(LabelledHeaderText& raw, std::string& utf8);
};

// Where an ActionGroupMaker passes the headers of a message on.
class ActionGroupHeaderReceiver {
 public:
  virtual ~ActionGroupHeaderReceiver() = default;
  virtual void Begin(std::int32_t& contentType) = 0;
  virtual DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) = 0;
  // The header block is complete.
  virtual void End() = 0;
};

class ActionGroupHeaderSetMaker : private ActionGroupHeaderReceiver {
 public:
  // The code of a header that no field takes.
  static constexpr std::int32_t kUnknownHeader = 42;

  ActionGroupHeaderSetMaker();
  ActionGroupHeaderSetMaker(const ActionGroupHeaderSetMaker&) = delete;
  ActionGroupHeaderSetMaker& operator=(const ActionGroupHeaderSetMaker&) = delete;

  // The record to fill; set before parsing, not owned.
  void SetTarget(ActionGroupHeaders& target) { target_ = &target; }
  ActionGroupHeaderReceiver& AsReceiver() { return *this; }

  // The code of a lower-case header name, kUnknownHeader for names no field takes.
  static std::int32_t HeaderCode(UText name);

 private:
  // Collects one value into a text field, replacing it.
  class TextInto : public DataReceiver {
   public:
    std::string* field = nullptr;
    void Begin() override { field->clear(); }
    void Receive(UText bytes) override { field->append(bytes.begin, bytes.Length()); }
  };
  // The same for a labelled field, with the local encoding's label as the value begins.
  class LabelledInto : public DataReceiver {
   public:
    LabelledHeaderText* field = nullptr;
    void Begin() override;
    void Receive(UText bytes) override { field->bytes.append(bytes.begin, bytes.Length()); }
  };

  void Begin(std::int32_t& contentType) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void End() override { FinishPendingCount(); }
  void FinishPendingCount();
  ActionGroupHeaders& Target();

  ActionGroupHeaders* target_ = nullptr;
  bool retryLimitPending_ = false;
  bool tryLimitPending_ = false;
  IntegerMaker integerMaker_;
  TextInto text_;
  LabelledInto labelled_;
  URLDecoder percentDecoding_;
  DataFilterer percentDecoder_;
  BufferFiller filler_;
};

// Reads one message's headers for an ActionGroupHeaderReceiver and accepts the message when
// its content type is multipart/digest, or multipart/related of the action type.
class ActionGroupMaker : private MessageReceiver {
 public:
  ActionGroupMaker();
  ActionGroupMaker(const ActionGroupMaker&) = delete;
  ActionGroupMaker& operator=(const ActionGroupMaker&) = delete;

  // Binds the receiver for a new series of messages and begins it.
  void Bind(ActionGroupHeaderReceiver& receiver);
  MessageReceiver& AsMessageReceiver() { return *this; }

 private:
  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset) override {}
  // Decides on the message; stops the reading either way.
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset) override;

  ActionGroupHeaderReceiver* receiver_ = nullptr;
  ContentTypeReceiver contentType_;
  StructuredFieldMaker fieldMaker_;
  std::int32_t lastCode_;
};

// The bytes of one action message in its site file: the first byte's offset and the count.
struct ActionMessageWindow {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// Reads the header block of the message in `window` of `file` into the maker's target.
// ActionGroupHeaderError when the message is not an action message; file and MIME errors pass.
void ParseActionGroupHeaders(const FileLocation& file, ActionMessageWindow window, ActionGroupHeaderSetMaker& maker);

class AdviceItem;
// The header block of the content item's own message, read into `headers`; false when the item
// has no file or its message is no action message. File and MIME errors pass.
bool ReadItemHeaderBlock(const AdviceItem& item, ActionGroupHeaders& headers);
