#include "agent/registration/command_polling.h"

#include <string>

#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/relay_urls.h"
#include "crypto/client/client_authentication.h"
#include "http/client/command_poll_header_handler.h"
#include "http/client/fetch_with_stop.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "sites/site.h"
#include "text/charset/text_file.h"

namespace {

constexpr std::uintmax_t kLargestAnswer = 1048575;

void LogLine(const std::string& text) { LogMessage(UText(text)); }

bool SiteIsUpToDate(const SiteVersionEntry& entry) {
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    if (!UTextEqualsIgnoringCase(UText(site->URL()), entry.site.AsUText())) continue;
    const std::uint32_t current = entry.hasFlag ? ManyVersionChecksum(site->manyVersion) : site->currentVersion;
    return current == entry.version;
  }
  return true;  // no such site: nothing to gather
}

}  // namespace

bool ParseUnsignedDecimal(UText text, std::uint32_t& value) {
  const std::string digits = text.ToStdString();
  if (digits.empty() || digits.size() > 10) return false;
  std::uint64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number > UINT32_MAX) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}

std::uint32_t RecordPolledCommands(UText answer, bool acceptForceRefresh) {
  PolledCommands& polled = PolledCommands::Instance();
  CommandPollHeaderHandler handler(UText("x-tvk-command-resendreport"), UText("x-tvk-command-forcerefresh"),
                                   UText("x-tvk-command-register"));
  handler.ParseResponseHeaderLine(answer);
  std::uint32_t count = 0;

  std::uint32_t registerValue = 0;
  if (ParseUnsignedDecimal(handler.CapturedValue(2), registerValue) && registerValue != polled.RegisterValue())
    polled.RequestRegister(registerValue);

  const std::string refresh = handler.CapturedValue(1).ToStdString();
  if (!refresh.empty()) {
    const auto blank = refresh.find(' ');
    std::uint32_t version = 0;
    std::uint32_t argument = 0;
    if (ParseUnsignedDecimal(UText(refresh.substr(0, blank)), version)) {
      if (blank != std::string::npos && !ParseUnsignedDecimal(UText(refresh.substr(blank + 1)), argument))
        argument = 0;
      ++count;
      if (acceptForceRefresh && version != polled.ForceRefreshVersion())
        polled.RequestForceRefresh(version, argument, handler.sawHasSiteVersion);
    }
  }

  const std::string resend = handler.CapturedValue(0).ToStdString();
  const auto firstBlank = resend.find(' ');
  std::uint32_t values[3] = {};
  if (ParseUnsignedDecimal(UText(resend.substr(0, firstBlank)), values[0]) && values[0] != 0 &&
      values[0] != polled.ResendReportValue() && firstBlank != std::string::npos) {
    const auto secondBlank = resend.find(' ', firstBlank + 1);
    if (secondBlank != std::string::npos &&
        ParseUnsignedDecimal(UText(resend.substr(firstBlank + 1, secondBlank - firstBlank - 1)), values[1]) &&
        ParseUnsignedDecimal(UText(resend.substr(secondBlank + 1)), values[2])) {
      polled.RequestResendReport(values[0], values[1], values[2]);
      ++count;
    }
  }

  for (const SiteVersionEntry& entry : handler.siteVersions) {
    if (PolledCommands::GatherRequest* waiting = polled.FindGather(entry.site.AsUText())) {
      waiting->version = entry.version;
      waiting->multiVersion = entry.hasFlag;
      continue;
    }
    if (SiteIsUpToDate(entry)) continue;
    polled.RequestGather(entry.site.AsUText(), entry.version, entry.hasFlag);
    ++count;
  }
  return count;
}

std::uint32_t PollForCommands(HttpConnectionSettings& settings, bool acceptForceRefresh) {
  return PollForCommands(UText(ClientSettings::GetRegistrationUrl()), settings, acceptForceRefresh);
}

std::uint32_t PollForCommands(UText registrationUrl, HttpConnectionSettings& settings, bool acceptForceRefresh) {
  const std::string url = registrationUrl.ToStdString() + "?RequestType=FetchCommands&ComputerID=" +
                          std::to_string(static_cast<std::uint64_t>(ClientSettings::GetComputerId())) +
                          "&CanHandleMVPings=1";
  StoredScratchFile response(StoredRow::RelayQueryAnswer);
  ZOZurevaHeaderHandler handler(UText("x-vantor-zozureva-status:"));
  // An answer too long to parse is still taken (and counted as none), but one far past that is
  // refused while it is read, not once it is on disk.
  handler.bodyLimit = 16 * kLargestAnswer;
  handler.timeLimit = kStopRequestTimeLimit;
  // The caller's settings with copies of the client material for this request.
  HttpConnectionSettings requestSettings = settings;
  requestSettings.certificates = GetClientAuthenticationMaterial();
  LogLine("PollForCommands: Requesting commands");
  HttpClientSession session{UText(url)};
  FetchArguments arguments;
  arguments.responseFile = &response.Location();
  arguments.handler = &handler;
  arguments.settings = &requestSettings;
  const HttpResult result =
      HttpFetchWithStop(session, arguments, [](int) -> std::uint8_t { return StopRequestedCallback() ? 1 : 0; });
  if (!result.IsSuccess()) {
    LogLine("PollForCommands: GetURL failed");
    return 0;
  }
  const std::string path = response.Location().NativePath();
  FileStatus status;
  if (const int error = FileStatus::Load(status, path.c_str()); error != 0)
    throw FileNotFoundError(response.Location(), error);
  const auto size = static_cast<std::uintmax_t>(status.target.st_size);
  std::uint32_t count = 0;
  if (size + 1 <= kLargestAnswer) {
    try {
      const std::string answer = ReadFileIfReadable(response.Location()).value_or("");
      count = RecordPolledCommands(UText(answer), acceptForceRefresh);
    } catch (const std::exception&) {
      LogLine("PollForCommands: Error parsing response");
      return 0;
    }
  }
  LogLine("PollForCommands: commands to process: " + std::to_string(count));
  return count;
}
