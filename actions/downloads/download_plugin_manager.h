// The download plug-ins: outside programs that fetch the files of URL schemes the agent does
// not download itself. Their descriptors ("plugin_*" JSON files in the plug-in folder) are read
// once at start-up into a table keyed by scheme; a job thread hands an item to Download, which
// writes the plug-in's argument file, runs the plug-in as a child, tells it to pause or cancel
// when the job must stop, and reads its result file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "actions/downloads/download_item.h"
#include "actions/downloads/download_plugin_process.h"
#include "platform/files/file_location.h"
#include "text/strings/auto_ustring.h"

struct ClientDownloadPluginDescriptor {
  enum class CheckType : std::int32_t { None = 0, Relay = 1, Command = 2 };

  // Reads one descriptor file; the JSON errors of the member readers, the file errors of a
  // missing command, or ClientDownloadPluginDescriptorException.
  static ClientDownloadPluginDescriptor Read(const FileLocation& file);

  AutoUString<UTF8> managedScheme;
  CheckType checkType = CheckType::None;
  FileLocation checkCommand;
  AutoUString<UTF8> checkCommandParameters;
  FileLocation downloadCommand;
  AutoUString<UTF8> downloadCommandParameters;
};

// One line of text for a log.
using DownloadLogLine = std::function<void(UText)>;
// The line to `writer`, or to the agent's log when none is set.
void WriteDownloadLogLine(const DownloadLogLine& writer, UText line);

class BaseDownloadPluginManager {
 public:
  virtual ~BaseDownloadPluginManager() = default;
  virtual bool CanDownload(UText url) const = 0;
  // Returns on success; otherwise one of the plug-in failure classes, a JSON error of the
  // result file, or a failure to start the program.
  virtual void Download(const DownloadItem& item, UText url, const FileLocation& workingFolder, UText targetName,
                        const std::atomic<std::int32_t>* stopFlag, const DownloadLogLine& log) const = 0;
};

class ClientDownloadPluginManager : public BaseDownloadPluginManager {
 public:
  // Empties the table and loads every descriptor of the folder; a bad one is logged and
  // skipped. Lines go to the agent's log unless another writer is set.
  void LoadAll(const FileLocation& folder);
  std::optional<ClientDownloadPluginDescriptor> FindPlugin(UText url) const;
  bool CanDownload(UText url) const override { return FindPlugin(url).has_value(); }
  void Download(const DownloadItem& item, UText url, const FileLocation& workingFolder, UText targetName,
                const std::atomic<std::int32_t>* stopFlag, const DownloadLogLine& log) const override;

  std::size_t Count() const { return plugins_.size(); }
  void SetLogWriter(DownloadLogLine writer) { logWriter_ = std::move(writer); }
  // The wait between checks of a running plug-in (1000 ms; tests shorten it). A plug-in asked
  // to stop gets 10 more checks, then SIGTERM and 5 checks more before SIGKILL.
  void SetPollInterval(unsigned milliseconds) { pollMilliseconds_ = milliseconds; }

 private:
  void Log(UText line) const { WriteDownloadLogLine(logWriter_, line); }

  std::map<std::string, ClientDownloadPluginDescriptor> plugins_;
  DownloadLogLine logWriter_;
  unsigned pollMilliseconds_ = 1000;
};

// Writes the result file of a plug-in that could not be started: "success" false,
// "retryable_failure" null and "failure" "Failed to launch download plugin: " with the
// system's text. The bytes are built before fork; the child only writes them.
class UnixClientDownloadPluginProcessFailureHandler : public UnixDownloadPluginBaseProcessFailureHandler {
 public:
  explicit UnixClientDownloadPluginProcessFailureHandler(const FileLocation& resultFile) : resultFile_(resultFile) {}
  void PrepareLaunchFailure(LaunchFailureReport& report) override;

 private:
  FileLocation resultFile_;
};
