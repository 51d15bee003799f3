/*
 * Turns records into message text: a builder creates a Message, writes its fields in a fixed order
 * and returns what Finish gives. The order of the calls is the order of the elements, whatever the
 * order of the members in the record. Message adds the value forms the builders share, such as
 * durations, times, tags and support files, and its Optional methods write nothing for an unset
 * value. Flag, Mode and Bare serve the messages with one field or none. A Message lives only
 * within one call, so builders share no state, and an element opened by hand must be closed before
 * the next sibling is written.
 */
#include "uichannel/transport/client_to_ui.h"

#include "relevance/datetime/short_texts.h"
#include "relevance/datetime/xml_duration.h"
#include "text/strings/local_conversions.h"
#include "xml/ui_remove_record.h"
#include "xml/xml_message_document.h"

namespace ClientToUI {

namespace {

// The one document of a message, with the protocol's value forms.
class Message : public XMLMessageDocument {
 public:
  // The base receives the root name and the message name; the message's element is then already
  // open, so builders write fields straight away without an Open of their own.
  explicit Message(const char* name) : XMLMessageDocument("ClientToUI", name) {}

  void Text(const char* name, const std::string& text) { XMLMessageDocument::Text(name, UText(text)); }
  // The string overload above hides the base class's Text, so this one makes the UText form
  // available again. The qualified call matters: an unqualified one would call this method
  // forever.
  void Text(const char* name, UText text) { XMLMessageDocument::Text(name, text); }
  void Path(const char* name, const FileName& path) { XMLMessageDocument::Text(name, path.Key()); }
  // For text held in the local 8-bit encoding. Text does no such conversion, so passing a local
  // string there would put its bytes into a UTF-8 document as they are. The local variable keeps
  // the converted bytes alive until the base call returns.
  void LocalText(const char* name, const std::string& text) {
    const AutoUString<UTF8> utf8 = ConvertLocal8BitToUTF8(UText(text));
    XMLMessageDocument::Text(name, UText(utf8.begin(), utf8.end()));
  }
  // Takes microseconds, the unit of the durations in the records; a caller holding seconds must
  // multiply first.
  void Duration(const char* name, std::int64_t microseconds) {
    PlainText(name, UText(MicrosecondsToXMLDuration(microseconds)));
  }
  // Uses the DateTime as it stands, with whatever zone it carries, whereas UTCTime below starts
  // from a bare microsecond count and supplies a default ZoneOffset itself.
  void Time(const char* name, const DateTime& time) { PlainText(name, FormatIntoShortText(time).Text()); }
  void UTCTime(const char* name, std::int64_t microseconds) {
    PlainText(name, FormatMicrosecondsAsDateTimeText(microseconds, ZoneOffset{}).Text());
  }
  // Nests the id and the try count under the given name, so the inner "ID" does not clash with an
  // "ID" at the message's own level.
  void ActionIdElement(const char* name, const ActionId& id) {
    Open(name);
    Unsigned("ID", id.id);
    Unsigned("TryCount", id.tryCount);
    Close();
  }
  // The wrapper is written even for an empty list. Tags "a" and "b" give one "ActionTags" holding
  // two "Tag" elements in that order, duplicates included.
  void Tags(const std::vector<std::string>& tags) {
    Open("ActionTags");
    for (const std::string& tag : tags) Text("Tag", tag);
    Close();
  }
  void Page(const SupportFile& page) {
    Open("HTMLDocument");
    SupportFileChildren(page);
    Close();
  }
  // Writes only the three children, so the caller chooses the enclosing element: Page puts them in
  // "HTMLDocument", BuildInitializationInfo in "SupportFiles". Calling it without an Open would
  // mix them with the message's own fields.
  void SupportFileChildren(const SupportFile& file) {
    Path("FileName", file.fileName);
    Path("SubFolder", file.folderName);
    Text("Content", file.content);
  }

  template <typename Value, typename Write>
  void Optional(const std::optional<Value>& value, Write write) {
    if (value) write(*value);
  }
  // Only an unset value drops the element; a set but empty string is still written, so a client
  // can tell the two apart.
  void OptionalText(const char* name, const std::optional<std::string>& text) {
    if (text) Text(name, *text);
  }
  void OptionalTime(const char* name, const std::optional<DateTime>& time) {
    if (time) Time(name, *time);
  }
  // Three states reach the client: true, false and no element at all. Testing the value instead of
  // the optional would lose the false case.
  void OptionalBool(const char* name, const std::optional<bool>& value) {
    if (value) Bool(name, *value);
  }
  void OptionalUnsigned(const char* name, const std::optional<std::uint32_t>& value) {
    if (value) Unsigned(name, *value);
  }
  // A duration of zero is a value and is written; only an unset one is left out.
  void OptionalDuration(const char* name, const std::optional<std::int64_t>& value) {
    if (value) Duration(name, *value);
  }
};

// A signed field is written as its unsigned 32-bit value.
std::uint64_t AsUnsigned32(std::int32_t value) { return static_cast<std::uint32_t>(value); }

Document Flag(const char* message, bool enabled) {
  Message document(message);
  document.Bool("Enabled", enabled);
  return document.Finish();
}

// The mode is signed but written as unsigned 32-bit: 2 stays 2, while -1 becomes 4294967295. A
// reader has to convert it back to 32 bits to recover a negative mode.
Document Mode(const char* message, std::int32_t mode) {
  Message document(message);
  document.Unsigned("Mode", AsUnsigned32(mode));
  return document.Finish();
}

// The temporary Message lasts until the end of the full expression, so Finish runs on a live
// object.
Document Bare(const char* message) { return Message(message).Finish(); }

}  // namespace

// The plain fields are written whatever their value, so false flags, a zero content id and empty
// strings appear in the message; only the optional texts and the deadline can be missing.
Document BuildActionRequest(const ActionRequestRecord& record) {
  Message document("ActionRequest");
  document.OptionalText("PreActionMessage", record.preActionMessage);
  document.OptionalTime("Deadline", record.deadline);
  document.Text("ShortDescription", record.shortDescription);
  document.OptionalText("Preview", record.preview);
  document.Unsigned("ID", record.id);
  document.Text("Title", record.title);
  document.Bool("Cancellable", record.cancellable);
  document.Bool("Restart", record.restart);
  document.Bool("Shutdown", record.shutdown);
  document.Bool("IncludedCommand", record.includedCommand);
  document.Bool("ForceRun", record.forceRun);
  document.Bool("RequestSave", record.requestSave);
  document.Bool("UseCannedStrings", record.useCannedStrings);
  document.OptionalText("SourceActionTitle", record.sourceActionTitle);
  document.OptionalText("MetaData", record.metaData);
  document.Unsigned("ContentID", record.contentId);
  document.Text("SiteURL", record.siteURL);
  document.Tags(record.actionTags);
  return document.Finish();
}

Document BuildActionProgress(const ActionStateRecord& record) {
  Message document("ActionProgress");
  document.Unsigned("ID", record.id);
  document.Text("ClientActionState", record.clientActionState);
  return document.Finish();
}

// Both byte counts are written even when "TotalIsValid" is false, so the reader must look at that
// flag before using "TotalBytes".
Document BuildDownloadProgress(const DownloadProgressRecord& record) {
  Message document("DownloadProgress");
  document.Unsigned("ID", record.id);
  document.Bool("TotalIsValid", record.totalIsValid);
  document.Unsigned("TotalBytes", record.totalBytes);
  document.Unsigned("CollectedBytes", record.collectedBytes);
  return document.Finish();
}

Document BuildStartingDownload(std::uint64_t actionId) {
  Message document("StartingDownload");
  document.Unsigned("ID", actionId);
  return document.Finish();
}

Document BuildActionScript(const ActionScriptRecord& record) {
  Message document("ActionScript");
  document.Unsigned("ID", record.id);
  document.Text("Type", record.type);
  document.Text("Body", record.body);
  return document.Finish();
}

namespace {

// Writes one record into an element that is already open and leaves that element open; the caller
// owns its opening and closing. This is what lets one document hold several records.
void WriteProgressNotification(Message& document, const ProgressRecord& record) {
  document.ActionIdElement("ProgressID", record.progressId);
  document.Bool("IsOffer", record.isOffer);
  // "Status" is written even when its four values are all unset, in which case it is empty.
  document.Open("Status");
  document.OptionalUnsigned("BytesDownloaded", record.status.bytesDownloaded);
  document.OptionalUnsigned("BytesToDownload", record.status.bytesToDownload);
  // OptionalText would not do here: this string is in the local 8-bit encoding and has to be
  // converted, unlike the other texts of the record.
  if (record.status.actionStateString) document.LocalText("ActionStateString", *record.status.actionStateString);
  document.OptionalUnsigned("MaxRetryCount", record.status.maxRetryCount);
  document.Close();
  document.OptionalText("Issuer", record.issuer);
  document.OptionalTime("IssuedTime", record.issuedTime);
  document.OptionalTime("LastChange", record.lastChange);
  document.OptionalText("Name", record.name);
  document.OptionalBool("IsTrivial", record.isTrivial);
  document.OptionalBool("NoUI", record.noUI);
  document.OptionalText("Destination", record.destination);
  document.OptionalBool("IsGroup", record.isGroup);
  document.OptionalText("SubactionIds", record.subactionIds);
  document.OptionalText("MetaData", record.metaData);
}

}  // namespace

// Wraps a copy of the record in a one-element vector, so single and grouped notifications cannot
// drift apart in form.
Document BuildProgressNotification(const ProgressRecord& record) { return BuildProgressNotifications({record}); }

Document BuildProgressNotifications(const std::vector<ProgressRecord>& records) {
  Message document("ProgressNotification");
  // The constructor has opened the first element and Finish ends the last, so the loop only has to
  // handle the gaps between records. Three records mean two Close and Open pairs and three sibling
  // elements. An empty list leaves the single element from the constructor, without fields.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i != 0) {
      // Close must come before Open, or the next notification would be nested inside the previous
      // one instead of following it.
      document.Close();
      document.Open("ProgressNotification");
    }
    WriteProgressNotification(document, records[i]);
  }
  return document.Finish();
}

Document BuildActionHistoryInfo(const ActionHistoryRecord& record) {
  Message document("ActionHistoryInfo");
  document.ActionIdElement("ProgressID", record.progressId);
  document.Text("ActionScript", record.actionScript);
  document.Text("ActionType", record.actionType);
  document.Unsigned("LineNumber", record.lineNumber);
  // The element appears only when an acceptor is set, so its absence differs from an acceptor with
  // an empty name.
  if (record.localAcceptor) {
    document.Open("LocalAcceptor");
    document.Text("UserName", record.localAcceptor->userName);
    document.Bool("Cancelled", record.localAcceptor->cancelled);
    document.Close();
  }
  document.Unsigned("RetryCount", record.retryCount);
  return document.Finish();
}

// An unset timeout leaves "Timeout" out, which is not the same as a timeout of zero. The other
// fields are written whatever they hold.
Document BuildMessageRequest(const MessageRecord& record) {
  Message document("MessageRequest");
  document.Bool("IsCompletionMessage", record.isCompletionMessage);
  document.OptionalDuration("Timeout", record.timeout);
  document.Text("Title", record.title);
  document.Text("Message", record.message);
  document.Unsigned("ID", record.id);
  document.Text("ActionState", record.actionState);
  return document.Finish();
}

// The fields are handed to WriteUIRemoveXML by way of a UIRemoveRecord instead of being written by
// Message. It writes through the document's own writer, so it has to run while the message's
// element is open, before Finish.
Document BuildRemoveRequest(const RemoveRecord& record) {
  Message document("RemoveRequest");
  UIRemoveRecord fields;
  fields.id = record.id;
  // A type beyond the four kinds is written without a "RemoveType".
  fields.removeType = record.removeType <= RemoveType::kAll ? static_cast<std::int32_t>(record.removeType) : -1;
  fields.deleted = record.deleted;
  WriteUIRemoveXML(document.Writer(), fields);
  return document.Finish();
}

// Unlike an action request, an offer has no optional fields: empty texts and false flags are
// written too, and the element set is the same for every offer.
Document BuildOfferAvailable(const OfferRecord& record) {
  Message document("OfferAvailable");
  document.Unsigned("ID", record.id);
  document.Text("Category", record.category);
  document.Text("Title", record.title);
  document.Bool("Announce", record.announce);
  document.Bool("Hidden", record.hidden);
  document.Bool("IsGroup", record.isGroup);
  document.Unsigned("SubactionCount", record.subactionCount);
  document.Text("SubactionIds", record.subactionIds);
  document.Text("PostActionBehavior", record.postActionBehavior);
  document.Text("MetaData", record.metaData);
  // The issue date is a raw microsecond count, not a DateTime, hence UTCTime; 0 stands for
  // midnight on 1 January 1970.
  document.UTCTime("ActionIssueDate", record.actionIssueDate);
  document.Bool("Relevant", record.relevant);
  document.Text("CorrelationTag", record.correlationTag);
  document.Bool("BeenAccepted", record.beenAccepted);
  document.Text("ActionStateString", record.actionStateString);
  document.Unsigned("ContentID", record.contentId);
  document.Text("SiteURL", record.siteURL);
  document.Tags(record.actionTags);
  return document.Finish();
}

// The offer's id stands beside the "HTMLDocument" element, not inside it; BuildPageAvailable sends
// the same page form without an id.
Document BuildOfferDescription(std::uint64_t offerId, const SupportFile& page) {
  Message document("OfferDescription");
  document.Unsigned("ID", offerId);
  document.Page(page);
  return document.Finish();
}

Document BuildOfferRelevanceChange(std::uint64_t offerId, bool relevant) {
  Message document("OfferRelevanceChange");
  document.Unsigned("ID", offerId);
  document.Bool("Relevant", relevant);
  return document.Finish();
}

Document BuildPageAvailable(const SupportFile& page) {
  Message document("PageAvailable");
  document.Page(page);
  return document.Finish();
}

Document BuildSiteTarnelTagsNotification(UText tags) {
  Message document("SiteTarnelTagsNotification");
  document.Text("SiteTarnelTags", tags);
  return document.Finish();
}

// Support files come first, then the settings in an element of their own. Several element names
// differ from the members they carry, for example "UseLocale" for localeEnable and
// "MainDialogMinWidth" for initialMainDialogWidth, so renaming a member must not change the string
// beside it.
Document BuildInitializationInfo(const InitializationInfo& info) {
  Message document("InitializationInfo");
  document.Text("BaseDirectory", info.baseDirectory.Key());
  // A "SupportFiles" element is repeated for each file, with no list element around them: two
  // files give two siblings, and no files give none.
  for (const SupportFile& file : info.supportFiles) {
    document.Open("SupportFiles");
    document.SupportFileChildren(file);
    document.Close();
  }
  const UISettings& settings = info.initialUISettings;
  document.Open("InitialUISettings");
  document.Duration("RemindInterval", settings.remindInterval);
  document.OptionalTime("RemindTime", settings.remindTime);
  document.Unsigned("HistoryMode", settings.historyModeUser);
  document.Unsigned("TechHistoryMode", settings.historyModeTech);
  // The history windows are written as durations, though the options behind them count days;
  // ReadUISettings has already turned the days into microseconds.
  document.OptionalDuration("MaxHistoryAge", settings.historyWindowUser);
  document.OptionalDuration("MaxTechHistoryAge", settings.historyWindowTech);
  // Both modes take the same unsigned conversion as in the separate mode messages, so a client
  // reads one number form in either place.
  document.Unsigned("BalloonMode", AsUnsigned32(settings.balloonMode));
  document.Unsigned("TrayMode", AsUnsigned32(settings.trayMode));
  document.Bool("HasMainDialog", settings.mainDialogEnabled);
  document.Bool("AllowSnooze", settings.allowSnooze);
  document.Bool("AlwaysTopmost", settings.alwaysTopmost);
  document.Bool("DisplaySingleActionSummary", settings.displaySingleActionSummary);
  document.Bool("UseLocale", settings.localeEnable);
  document.Duration("IdleThreshold", settings.idleThreshold);
  document.Bool("UseActivityTracking", settings.powerHistoryEnabled);
  document.Bool("ActionRunningTray", settings.actionRunningTray);
  document.OptionalText("InitialTabID", settings.initialUITab);
  document.Bool("HideProgressTab", settings.hideProgressTab);
  document.Unsigned("MainDialogMinWidth", settings.initialMainDialogWidth);
  document.Unsigned("MainDialogMinHeight", settings.initialMainDialogHeight);
  document.OptionalText("SelfServiceApp", settings.selfServiceApp);
  document.Bool("PersistRunningMessage", settings.persistRunningMessage);
  document.Bool("TopmostRunningMessage", settings.actionRunningTopmost);
  document.Unsigned("SSAv2Mode", settings.ssaV2Mode);
  document.Bool("SSAv3Enable", settings.ssaV3Enable);
  document.Close();
  return document.Finish();
}

// Both times are written as given; the builder does not compare them, so their order is the
// caller's concern.
Document BuildQuietModeStart(const QuietModeWindow& window) {
  Message document("QuietModeStart");
  document.Time("StartTime", window.startTime);
  document.Time("EndTime", window.endTime);
  return document.Finish();
}

Document BuildQuietModeEnd() { return Bare("QuietModeEnd"); }
Document BuildPowerSaveModeStart() { return Bare("PowerSaveModeStart"); }
Document BuildPowerSaveModeEnd() { return Bare("PowerSaveModeEnd"); }
// The mode and flag messages below differ only in name, so a change to Mode or Flag alters all of
// the messages built on it.
Document BuildTrayModeMessage(std::int32_t mode) { return Mode("TrayModeMessage", mode); }
Document BuildBalloonModeMessage(std::int32_t mode) { return Mode("BalloonModeMessage", mode); }
Document BuildMainDialogEnable(bool enabled) { return Flag("MainDialogEnable", enabled); }
Document BuildActionRunningTray(bool enabled) { return Flag("ActionRunningTray", enabled); }
Document BuildActionRunningTopmost(bool enabled) { return Flag("ActionRunningTopmost", enabled); }
Document BuildPowerHistoryEnable(bool enabled) { return Flag("PowerHistoryEnable", enabled); }

// Takes microseconds and writes the same duration form as "IdleThreshold" in the initial settings.
Document BuildUpdatePowerHistoryIdleThreshold(std::int64_t microseconds) {
  Message document("UpdatePowerHistoryIdleThreshold");
  document.Duration("Threshold", microseconds);
  return document.Finish();
}

}  // namespace ClientToUI
