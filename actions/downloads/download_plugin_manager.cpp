// Descriptor loading, the plug-in lookup by scheme and one plug-in run: its scratch files,
// its argument file, the watch over the child and the reading of its result.
#include "actions/downloads/download_plugin_manager.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>

#include "actions/downloads/download_plugin_errors.h"
#include "agent/core/client_log.h"
#include "data/json/json_member_access.h"
#include "data/json/json_parse.h"
#include "data/json/json_parser.h"
#include "data/json/json_writer.h"
#include "data/streams/text_encoding_data_remover.h"
#include "data/url/url_info.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"
#include "text/format/format_message.h"
#include "text/strings/ustring_builder.h"

namespace {

constexpr char kScratchPrefix[] = "vantor";

void ReadString(const JSONValue::Ptr& object, UText name, AutoUString<UTF8>& text) {
  ReadJSONMember(object, name, [&](const JSONValue::Ptr& value) { JSONValue::AsString(value, text); });
}

// A member that must be present and holds a string or null (then the empty text).
void ReadOptionalString(const JSONValue::Ptr& object, UText name, AutoUString<UTF8>& text) {
  ReadJSONMember(object, name, [&](const JSONValue::Ptr& value) {
    if (value->IsNull())
      text = AutoUString<UTF8>();
    else
      JSONValue::AsString(value, text);
  });
}

// An existing regular file, a link to one included; the file error of the status otherwise.
FileLocation ExecutableCommand(const AutoUString<UTF8>& path) {
  const FileEntry entry{FileLocation(path.AsUText())};
  if (!entry.status.ShowsRegularFile())
    throw ClientDownloadPluginDescriptorException(
        FormatText("Executable command not existing: {location}", UText(entry.location.DisplayText())).AsUText());
  return entry.location;
}

// A scratch file of one run in the action's folder of the download area, deleted when its last
// holder lets go.
class ScratchFile {
 public:
  explicit ScratchFile(FileLocation location) : location_(std::move(location)) {}
  ~ScratchFile() { DeleteFileQuietly(StoredRow::DownloadArea, location_); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const FileLocation& Location() const { return location_; }

 private:
  FileLocation location_;
};

std::string PathText(const FileLocation& location) { return location.Text(); }

void WriteArgumentFile(UnixPlatform::FileWritingPath& opened, const DownloadItem& item, UText url,
                       const FileLocation& target, const FileLocation& resultFile) {
  FileWriter writer(opened, 0);
  FileDataReceiver bytes(writer);
  TextEncodingDataRemover<UTF8> text(bytes);
  JSONWriter json(&text);
  json.Start();
  json.BeginObject();
  const auto member = [&](const char* key, UText value) {
    json.Key(UText(key));
    json.WriteString(value);
  };
  member("name", item.FileName().AsUText());
  member("url", item.url.AsUText());
  member("hash", item.hashValue.AsUText());
  member("size", item.sizeText.AsUText());
  member("relay_url", url);
  member("target_path", UText(PathText(target)));
  member("result_path", UText(PathText(resultFile)));
  json.EndObject();
  json.Finish();
  opened.Close();
}

// The JSON document of a file the door opens by the row that names it.
JSONValue::Ptr ParseStoredJSON(StoredRow row, const FileLocation& file) {
  UnixPlatform::FileReadingPath path;
  StoredDoor::OpenExisting(row, file, path);
  FileReader reader(path, 0);
  return ParseJSONFromReader(reader);
}

void ReadResultFile(const FileLocation& resultFile) {
  JSONValue::Ptr result;
  try {
    result = ParseStoredJSON(StoredRow::DownloadArea, resultFile);
  } catch (const InvalidJSON&) {
    throw DownloadPluginRetryableFailure(
        FormatText("The plugin failed to write the response file or wrote an invalid one: {msg}",
                   UText(DescribeCurrentException()))
            .AsUText());
  }
  bool success = false;
  ReadJSONMember(result, UText("success"), [&](const JSONValue::Ptr& value) { JSONValue::AsBool(value, success); });
  if (success) return;
  AutoUString<UTF8> text;
  bool isNull = true;
  const auto readText = [&](const char* name) {
    ReadJSONMember(result, UText(name), [&](const JSONValue::Ptr& value) {
      isNull = value->IsNull();
      if (!isNull) JSONValue::AsString(value, text);
    });
  };
  readText("retryable_failure");
  if (!isNull) throw DownloadPluginRetryableFailure(text.AsUText());
  readText("failure");
  if (!isNull) throw DownloadPluginFailure(text.AsUText());
  throw DownloadPluginFailure(UText("Insconsistent result file content"));
}

}  // namespace

ClientDownloadPluginDescriptor ClientDownloadPluginDescriptor::Read(const FileLocation& file) {
  const JSONValue::Ptr root = ParseStoredJSON(StoredRow::PluginDescriptor, file);
  AsJSONObject(root);
  ClientDownloadPluginDescriptor descriptor;
  ReadString(root, UText("managed_scheme"), descriptor.managedScheme);
  AutoUString<UTF8> type;
  ReadString(root, UText("check_type"), type);
  if (type.AsUText().View() == "none") {
    descriptor.checkType = CheckType::None;
  } else if (type.AsUText().View() == "relay") {
    descriptor.checkType = CheckType::Relay;
  } else if (type.AsUText().View() == "command") {
    descriptor.checkType = CheckType::Command;
    AutoUString<UTF8> command;
    ReadString(root, UText("check_cmd"), command);
    descriptor.checkCommand = ExecutableCommand(command);
    ReadOptionalString(root, UText("check_cmd_pars"), descriptor.checkCommandParameters);
  } else {
    throw ClientDownloadPluginDescriptorException(
        FormatText("Invalid download check type: {type}", type.AsUText()).AsUText());
  }
  AutoUString<UTF8> command;
  ReadString(root, UText("download_cmd"), command);
  descriptor.downloadCommand = ExecutableCommand(command);
  ReadOptionalString(root, UText("download_cmd_pars"), descriptor.downloadCommandParameters);
  return descriptor;
}

void WriteDownloadLogLine(const DownloadLogLine& writer, UText line) {
  if (writer)
    writer(line);
  else
    LogMessage(line);
}

void ClientDownloadPluginManager::LoadAll(const FileLocation& folder) {
  plugins_.clear();
  Log(UText("Processing Download plugins"));
  UnixPlatform::FileLoop loop;
  StoredDoor::StartListing(StoredRow::PluginsFolder, folder, loop, UText("plugin_*"));
  for (; loop.HasCurrent(); loop.Advance()) {
    const FileEntry& entry = loop.Current();
    // Dangling links, folders and other kinds of entry are no descriptors.
    if (!entry.status.ShowsRegularFile()) continue;
    Log(FormatText("Processing plugin file: {location}", UText(entry.location.DisplayText())).AsUText());
    try {
      ClientDownloadPluginDescriptor descriptor = ClientDownloadPluginDescriptor::Read(entry.location);
      std::string scheme = descriptor.managedScheme.AsUText().ToStdString();
      plugins_.insert_or_assign(std::move(scheme), std::move(descriptor));
      Log(UText("Plugin file successfully processed"));
    } catch (...) {
      Log(FormatText("Failed to process plugin_* file: {data}", UText(DescribeCurrentException())).AsUText());
    }
  }
}

std::optional<ClientDownloadPluginDescriptor> ClientDownloadPluginManager::FindPlugin(UText url) const {
  const URLInfo info(url);
  if (info.HasScheme()) {
    const auto found = plugins_.find(info.Scheme().ToStdString());
    if (found != plugins_.end()) return found->second;
  }
  const auto catchAll = plugins_.find("*");
  if (catchAll != plugins_.end()) return catchAll->second;
  return std::nullopt;
}

void ClientDownloadPluginManager::Download(const DownloadItem& item, UText url, const FileLocation& workingFolder,
                                           UText targetName, const std::atomic<std::int32_t>* stopFlag,
                                           const DownloadLogLine& log) const {
  // The item's own URL names the plug-in; `url` is where the relay holds the file.
  const std::optional<ClientDownloadPluginDescriptor> plugin = FindPlugin(item.url.AsUText());
  if (!plugin) throw DownloadPluginException();

  UnixPlatform::FileWritingPath opened;
  const auto argumentFile = std::make_shared<ScratchFile>(
      StoredDoor::UniqueFileIn(StoredRow::DownloadArea, workingFolder, UText(kScratchPrefix), &opened));
  const auto resultFile =
      std::make_shared<ScratchFile>(StoredDoor::UniqueFileIn(StoredRow::DownloadArea, workingFolder, UText(kScratchPrefix)));
  WriteArgumentFile(opened, item, url, FileLocation::ChildNamed(workingFolder, targetName), resultFile->Location());

  const std::string arguments = plugin->downloadCommandParameters.AsUText().ToStdString() + " --download=\"" +
                                PathText(argumentFile->Location()) + "\"";
  if (log)
    log(FormatText("DownloadPluginProcess: About to download file \"{file}\" running plugin {plugin} with argument "
                   "{argument}",
                   item.FileName().AsUText(), UText(plugin->downloadCommand.DisplayText()), UText(arguments))
            .AsUText());

  UnixClientDownloadPluginProcessFailureHandler handler(resultFile->Location());
  DownloadPluginProcess process = DownloadPluginProcess::Start(plugin->downloadCommand, UText(arguments), handler, true);
  process.SetPollInterval(pollMilliseconds_);
  static const std::atomic<std::int32_t> kNoStop{0};
  const std::atomic<std::int32_t>& stop = stopFlag ? *stopFlag : kNoStop;
  if (!process.WaitForExit(stop, UINT32_MAX)) {
    const bool cancel = stop.load() == 2;
    if (log)
      log(UText(cancel ? "Notifying to the plug-in that it must cancel processing"
                       : "Notifying to the plug-in that it must pause processing"));
    process.WriteLine(UText(cancel ? "CancelAndExit" : "PauseAndExit"));
    if (!process.WaitForExit(kNoStop, 10)) {
      if (log) log(UText("The plugin didn't exit as requested. Killing it"));
      // One that ignores SIGTERM too is killed, so it never writes into a later attempt.
      process.Terminate(5);
    }
    throw DownloadPluginCanceled();
  }
  ReadResultFile(resultFile->Location());
  if (log) log(UText("The plugin successfully completed the file download"));
}

void UnixClientDownloadPluginProcessFailureHandler::PrepareLaunchFailure(LaunchFailureReport& report) {
  AutoUString<UTF8> built;
  {
    UStringReceiver<AutoUString<UTF8>> collector(built);
    JSONWriter json(&collector.AsReceiver());
    json.Start();
    json.BeginObject();
    json.Key(UText("success"));
    json.WriteBool(false);
    json.Key(UText("retryable_failure"));
    json.WriteNull();
    json.Key(UText("failure"));
    json.WriteString("Failed to launch download plugin");
    json.EndObject();
    json.Finish();
  }
  const std::string document = built.AsUText().ToStdString();
  // The error text goes in front of the string's closing quote.
  const std::size_t close = document.rfind('"');
  report.before = document.substr(0, close);
  report.separator = ": ";
  report.after = document.substr(close);
  report.descriptor = StoredDoor::OpenDescriptor(StoredRow::DownloadArea, resultFile_, O_WRONLY);
  if (report.descriptor < 0) RaiseFileError(resultFile_, errno);
}
