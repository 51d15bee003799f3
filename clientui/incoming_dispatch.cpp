#include "clientui/incoming_dispatch.h"

#include <clocale>
#include <list>
#include <string>

#include "clientui/client_state.h"
#include "clientui/client_ui_main.h"
#include "clientui/text_overrides.h"
#include "platform/files/file_error.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_status.h"
#include "text/strings/local_conversions.h"
#include "xml/ui_remove_record.h"
#include "uichannel/transport/ui_client_records.h"
#include "xml/content/base64_attachment.h"
#include "xml/xml_document_parser.h"

namespace {

// Messages received before the initialisation, or behind it in its batch: dispatched first
// on the next pass that has the X application.
AgentMessageList& KeptMessages() {
  static AgentMessageList kept;
  return kept;
}

bool Named(const XMLElement& element, const char* name) { return element.Name().View() == std::string_view(name); }

void OnActionRequest(const XMLElement& element) {
  ActionRequestRecord record;
  ReadActionRequest(element, record);
  ClientUIState& state = TheClientUIState();
  state.pendingRequests.push_back(record);
  TheClientWindows().RefreshActionRequests();
  TheClientWindows().ShowActionRequests(state.remindInterval, state.nextReminderTime, state.allowSnooze);
}

void OnRemoveRequest(const XMLElement& element) {
  UIRemoveRecord record;
  ReadUIRemoveXML(element, record);
  if (record.removeType == 0 || record.removeType == 3) {
    RemoveActionRequest(record.id);
    TheClientWindows().RefreshActionRequests();
  }
  if (record.removeType == 2 || record.removeType == 3) TheClientWindows().CloseMessage(record.id);
}

void OnMessageRequest(const XMLElement& element) {
  MessageRequestRecord record;
  ReadMessageRequest(element, record);
  const ClientUIState& state = TheClientUIState();
  TheClientWindows().ShowMessage(record, state.persistRunningMessage && !record.isCompletionMessage,
                                 state.topmostRunningMessage && !record.isCompletionMessage);
}

DateTime ChildTimeOrEpoch(const XMLElement& element, const char* name) {
  std::optional<DateTime> time;
  ReadChildOptionalDateTime(element, name, time);
  return time.value_or(DateTime::FromMicroseconds(0, ZoneOffset{}));
}

void OnQuietModeStart(const XMLElement& element) {
  TheClientUIState().quietMode = true;
  const DateTime start = ChildTimeOrEpoch(element, "StartTime");
  const DateTime end = ChildTimeOrEpoch(element, "EndTime");
  if (TheClientWindows().ActionRequestsOpen()) {
    TheClientWindows().ShowQuietMode(start, end);
    TheClientWindows().DisableActionRequests();
  }
}

void OnQuietModeEnd() {
  TheClientUIState().quietMode = false;
  TheClientWindows().DestroyQuietMode();
  if (TheClientWindows().ActionRequestsOpen()) {
    TheClientWindows().RefreshActionRequests();
    TheClientWindows().EnableActionRequests();
  }
}

// One request element of a message after the initialisation.
void Dispatch(const XMLElement& element) {
  ClientUIState& state = TheClientUIState();
  if (Named(element, "ActionRequest")) {
    OnActionRequest(element);
  } else if (Named(element, "RemoveRequest")) {
    OnRemoveRequest(element);
  } else if (Named(element, "MessageRequest")) {
    OnMessageRequest(element);
  } else if (Named(element, "QuietModeStart")) {
    OnQuietModeStart(element);
  } else if (Named(element, "QuietModeEnd")) {
    OnQuietModeEnd();
  } else if (Named(element, "ActionRunningTopmost")) {
    ReadChildBool(element, "Enabled", state.topmostRunningMessage);
  }
}

// A frame cut off inside an element is dropped whole: none of its half-read requests is shown.
std::unique_ptr<XMLElement> Parse(const AgentMessage& message) { return ParseWholeXMLDocument(message.text.AsUText()); }

// The locale's names, when the settings ask for it and it is neither C nor POSIX. A locale
// whose codeset is UTF-8 is used whatever its language part ("C.UTF-8" too), so that the
// widgets draw its texts as UTF-8; a C or POSIX language part only names no override files.
void ChooseLocale(bool useLocale, ClientUIState& state) {
  state.localeInUse = false;
  state.localeName.clear();
  state.language.clear();
  if (!useLocale) return;
  const char* chosen = std::setlocale(LC_CTYPE, "");
  std::string name = chosen ? chosen : "";
  if (name.empty()) return;
  name = name.substr(0, name.find('.'));
  if (name == "C" || name == "POSIX") {
    state.localeInUse = LocaleIsUTF8();
    return;
  }
  state.localeInUse = true;
  const std::string language = name.substr(0, name.find('_') == std::string::npos ? 0 : name.find('_'));
  state.localeName.assign(ConvertLocal8BitToUTF8(UText(name)).AsUText().View());
  state.language.assign(ConvertLocal8BitToUTF8(UText(language)).AsUText().View());
}

void InstallOverrideFiles(const InitializationInfoRecord& info, const ClientUIState& state) {
  // The look-ups of the shared records over the names the agent sent.
  InitializationInfo names;
  for (const SupportFileRecord& file : info.supportFiles)
    names.supportFiles.push_back({FileName::FromText(UText(file.fileName)), FileName::FromText(UText(file.subFolder)), {}});
  const UText locale(state.localeName), language(state.language);
  const SupportFile* brand = names.FindBrandTranslation(locale, language);
  if (brand == nullptr) brand = names.FindBrandTable();
  const SupportFile* texts = names.FindTranslation(locale, language);
  for (const SupportFile* file : {brand, texts})
    if (file) InstallTextOverrides(FileLocation::ChildNamed(state.supportFolder, file->fileName.Key()));
}

}  // namespace

void RemoveActionRequest(std::uint64_t id) {
  auto& pending = TheClientUIState().pendingRequests;
  for (auto request = pending.begin(); request != pending.end(); ++request) {
    if (request->id == id) {
      pending.erase(request);
      return;
    }
  }
}

// The folder the agent named for this client: the client is handed it, as a path to use.
void InitializeFrom(const InitializationInfoRecord& info) {
  ClientUIState& state = TheClientUIState();
  state.supportFolder = info.baseDirectory;
  FileStatus status;
  if (FileStatus::LStat(status, state.supportFolder) != 0)
    ActionPaths::CreateDirectoryRecursive(state.supportFolder);
  else if (!status.ShowsFolder())
    throw DirectoryNotFoundError(state.supportFolder, 0);
  // Each name must be one plain name inside the folder.
  for (const SupportFileRecord& file : info.supportFiles) {
    Base64FileAttachment attachment;
    attachment.content = AutoUString<UTF8>(UText(file.content));
    DecodeBase64ToFile(attachment, FileLocation::ChildNamed(state.supportFolder, UText(file.fileName)));
  }
  ChooseLocale(info.initialUISettings.useLocale, state);
  InstallOverrideFiles(info, state);
  const InitialUISettingsRecord& settings = info.initialUISettings;
  if (settings.remindTime) state.nextReminderTime = settings.remindTime->ToMicroseconds();
  state.remindInterval = settings.remindInterval;
  state.allowSnooze = settings.allowSnooze;
  state.persistRunningMessage = settings.persistRunningMessage;
  state.topmostRunningMessage = settings.topmostRunningMessage;
  InitializationReceived = true;
}

void DiscardKeptMessages() { KeptMessages().clear(); }

void ProcessIncomingMessages() {
  AgentMessageList batch;
  if (InitializationReceived && !KeptMessages().empty()) {
    batch.swap(KeptMessages());
  } else {
    IncomingMessageQueue().SwapPending(batch);
  }
  while (!batch.empty()) {
    AgentMessage message = std::move(batch.front());
    batch.pop_front();
    try {
      const std::unique_ptr<XMLElement> root = Parse(message);
      if (!InitializationReceived) {
        // Only the initialisation is taken now; the rest waits for the X application.
        const XMLElement* info = nullptr;
        for (const XMLElement& element : root->Children())
          if (Named(element, "InitializationInfo")) {
            info = &element;
            break;
          }
        if (info == nullptr) {
          KeptMessages().push_back(std::move(message));
          continue;
        }
        InitializationInfoRecord record;
        ReadInitializationInfo(*info, record);
        InitializeFrom(record);
        KeptMessages().splice(KeptMessages().end(), batch);
        return;
      }
      for (const XMLElement& element : root->Children()) Dispatch(element);
    } catch (const std::exception&) {
      // The message is dropped; the rest of the batch goes on.
    }
  }
}
