// The client log banner, line by line.
#include "agent/core/log_banner.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "agent/core/client_state.h"
#include "agent/core/event_message_log.h"
#include "agent/core/local_address_list.h"
#include "agent/core/option_groups.h"
#include "platform/files/storage_locations.h"
#include "platform/local_text.h"
#include "platform/net/ip_address.h"
#include "platform/sys/system_facts.h"
#include "platform/version_resource.h"
#include "settings/debug_messages.h"
#include "settings/settings_roots.h"
#include "text/charset/charset_names.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"
#include "text/format/date_time_text.h"
#include "text/format/format_message.h"

namespace {


class BannerLines {
 public:
  explicit BannerLines(DataWriter& writer) : writer_(writer) {}

  void Plain(const std::string& line) { writer_.Write(UText(line + "\n")); }
  void Separator() {
    Plain(kLogSeparatorLine);
    EmitDebugMessage(UText(kLogSeparatorLine));
  }
  void Indented(const std::string& line) {
    Plain("   " + line);
    EmitDebugMessage(UText(line));
  }

 private:
  DataWriter& writer_;
};

std::string RunningOn() {
  UnameFacts facts;
  if (!RunningSystemFacts().Uname(facts)) return "Unknown";
  return FormatText("sysname:{name} release:{rel} arch:{mach}", UText(facts.system), UText(facts.release),
                    UText(facts.machine))
      .AsUText()
      .ToStdString();
}

std::string BalanceSettings() {
  const ClientSettings::ResourceSettings& resources = ClientSettings::GetResourceSettings();
  std::string line = "Current Balance Settings: Use CPU: ";
  if (resources.useCpuTime)
    line += "True Entitlement: " + std::to_string(resources.entitlement);
  else
    line += "False";
  line += " WorkIdle: " + std::to_string(resources.workIdle);
  line += " SleepIdle: " + std::to_string(resources.sleepIdle);
  return line;
}

std::string LocaleLine() {
  std::string line = "Locale:";
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    line += std::string(" ") + name + "=\"" + (value ? value : "") + "\"";
  }
  return LocalText::Local8BitToUTF8(UText(line));
}

std::string HostName() {
  char name[1024] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return LocalText::Local8BitToUTF8(UText(static_cast<const char*>(name)));
}

std::string CharacterSetLine(const char* label, const std::string& name, bool transcoding) {
  std::string set;
  if (name.empty()) {
    set = "(not configured)";
  } else {
    set = name;
    const std::string& description = TextEncoding::DescribeName(name);
    if (!description.empty()) set += " (" + description + ")";
  }
  return std::string("ICU ") + label + " character set: " + set + " - Transcoding " +
         (transcoding ? "Enabled" : "Disabled");
}

}  // namespace

void WriteLogBanner(DataWriter& writer, const Date& currentDate, bool afterContent) {
  BannerLines lines(writer);
  if (afterContent) lines.Plain("");
  lines.Separator();
  lines.Plain("Current Date: " + FormatMonthName(currentDate.month).AsUText().ToStdString() + " " +
              std::to_string(currentDate.day) + ", " + std::to_string(static_cast<std::uint64_t>(currentDate.year)));

  lines.Indented(FormatText("Client version {ver} built for {target} running on {running}", UText(kProductVersion),
                            UText(kClientBuildTarget), UText(RunningOn()))
                     .AsUText()
                     .ToStdString());
  lines.Indented(BalanceSettings());
  lines.Indented(LocaleLine());

  LocalAddressList& addresses = TheLocalAddressList();
  addresses.Refresh();
  std::uint64_t index = 0;
  for (const LocalAddress& address : addresses.Addresses()) {
    const std::string i = std::to_string(index++);
    const std::string text = IPAddress::Format(address.address).ToStdString();
    lines.Indented(FormatText("IP Address {i}: {ipaddress}", UText(i), UText(text)).AsUText().ToStdString());
  }

  lines.Indented(FormatText("Host name: {currentHostName}", UText(HostName())).AsUText().ToStdString());
  if (const std::int64_t computerId = ClientSettings::GetComputerId(); computerId != 0) {
    const std::string id = std::to_string(computerId);
    lines.Indented(FormatText("Computer ID: {computerId}", UText(id)).AsUText().ToStdString());
  }
  const std::string pid = std::to_string(static_cast<std::uint64_t>(::getpid()));
  lines.Indented(FormatText("Process ID: {mainThreadId}", UText(pid)).AsUText().ToStdString());
  const auto executable = StorageLocations::ExecutableLocation();
  const std::string executableText = executable ? executable->DisplayText() : std::string();
  lines.Indented(
      FormatText("Executable Location: {executableLocation}", UText(executableText)).AsUText().ToStdString());
  const std::string logsText = StorageLocations::LogsFolder().DisplayText();
  lines.Indented(FormatText("File Log Location: {logLocation}", UText(logsText)).AsUText().ToStdString());

  ClientTranscoder& transcode = ClientTranscode::Instance();
  const std::string icuVersion = LinkedICUVersion();
  const std::string status = transcode.InitializationStatus();
  lines.Indented(
      FormatText("ICU {version} init status: {stat}", UText(icuVersion), UText(status)).AsUText().ToStdString());
  lines.Indented("Agent internal character set: UTF-8");
  lines.Indented(CharacterSetLine("report", transcode.ReportEncodingName(), transcode.ReportNeedsTranscoding()));
  lines.Indented(CharacterSetLine("qvf", transcode.QvfEncodingName(), transcode.QvfNeedsTranscoding()));
  std::string local = CharacterSetLine("local", transcode.LocalEncodingName(), transcode.LocalNeedsTranscoding());
  if (ClientSettingBool("_TVKClient_ClientEncoding_OverrideToUTF8", false))
    local += " (forced by _TVKClient_ClientEncoding_OverrideToUTF8)";
  lines.Indented(local);
  if (const std::uint32_t errors = transcode.TakeFailureCount(0); errors != 0)
    lines.Indented("ICU transcoding errors logged: " + std::to_string(errors));

  if (GetDebugMessageLevel() != 0) {
    lines.Indented(
        FormatText("EMSG Logging file: {filePath}", UText(EventMessageLogPathText())).AsUText().ToStdString());
    const std::string level = std::to_string(GetDebugMessageLevel());
    lines.Indented(FormatText("EMSG Logging Detail Level set to: {d}", UText(level)).AsUText().ToStdString());
  }
  lines.Separator();
}
