// The start-up steps in the order the agent's own start-up relies on: the locations before the
// settings that name them, the encodings before any text is converted, the cryptographic module
// before anything is evaluated.
#include "tools/evalq/evalq_main.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sys/stat.h>
#include <sys/wait.h>

#include "crypto/crypto_module.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_status.h"
#include "platform/files/storage_locations.h"
#include "platform/local_text.h"
#include "platform/system_paths.h"
#include "query/eval_context.h"
#include "query/executable_location.h"
#include "query/expression_message_maker.h"
#include "settings/settings_file.h"
#include "sites/masthead_headers/masthead_header_set.h"
#include "text/charset/charset_names.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"
#include "tools/evalq/command_line.h"
#include "tools/evalq/evalq_eval_context.h"
#include "tools/evalq/tool_settings.h"

namespace {

void ReapChildren(int) {
  int status;
  while (waitpid(-1, &status, WNOHANG) > 0) {
  }
}

void InstallChildReaper() {
  struct sigaction action = {};
  action.sa_handler = ReapChildren;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGCHLD, &action, nullptr);
}

// The masthead's location and its status, looked up once for the steps that read it.
FileLocation FindMastheadLocation(FileStatus& status) {
  if (const char* value = std::getenv("TVKClientActionMastheadPath")) {
    std::fprintf(stderr, "TVKClientActionMastheadPath set, using %s\n", value);
    FileLocation location(LocalText::Local8BitToUTF8(UText(value)));
    FileStatus::LStat(status, location);
    return location;
  }
  FileLocation location(SystemPaths::Map("/etc/opt/TVKClient/vuzazuvede.kvmh"));
  FileStatus::LStat(status, location);
  if (status.kind == FileStatus::Absent) {
    std::fputs("TVKClientActionMastheadPath not set and no masthead found\n", stderr);
  } else {
    std::fprintf(stderr, "Default masthead location, using %s\n", location.NativePath().c_str());
  }
  return location;
}

// Step 13: the only step whose failures the start-up reports itself.
bool StartCryptoModule(const MastheadStartUpRead& masthead) {
  try {
    return InitializeCryptoModule(masthead, PrintLine, 1);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "Failed to refresh fips mode configuration: %s\n", failure.what());
  } catch (...) {
    std::fputs("Failed to refresh fips mode configuration: unknown error\n", stderr);
  }
  return false;
}

// The stored site headers, read without upkeep: the agent owns the database.
}  // namespace

void PrintLine(const char* text) { std::fprintf(stderr, "%s\n", text); }

std::string LoadEncodingSettings(const FileLocation& masthead) {
  FileStatus status;
  FileStatus::LStat(status, masthead);
  return LoadEncodingSettings(MastheadStartUpRead(masthead, status));
}

std::string LoadEncodingSettings(const MastheadStartUpRead& masthead) {
  std::string name;
  // No masthead is the ordinary case of a tool run: the settings decide, with no failed open.
  if (masthead.Status().kind != FileStatus::Absent) {
    try {
      // Read before any trust store exists: the encoding names alone, never verified content.
      name = masthead.Headers().qvfCharset.Text().View();
    } catch (const std::exception&) {
      // A masthead that cannot be read: the settings decide.
      name.clear();
    }
  }
  if (name.empty()) {
    // One step: the files are looked at once for both names.
    const SettingsReadScope read;
    std::string deployment = ToolSettings::ClientSettingString("_TVKClient_DeploymentEncoding_IANAName", "");
    std::string qvf = ToolSettings::ClientSettingString("_TVKClient_QvfEncoding_IANAName", UText(deployment));
    name = LocalText::UTF8ToLocal8Bit(UText(qvf));
  }
  if (name.empty()) name = DefaultConverterEncodingName();
  return name;
}

int RunEvalq(int argc, const char* const* argv) {
  ResolveExecutableLocation(argc > 0 ? argv[0] : "evalq");
  InstallChildReaper();

  CommandLine commandLine = ParseCommandLine(argc, argv);
  if (commandLine.help) {
    std::fputs(UsageText().data(), stderr);
    return 1;
  }

  umask(002);
  ToolSettings::EnsureLoaded();

  const FileLocation& storage = GetStoragePathSetting();
  if (storage.Text().empty() && storage.NativePath().empty()) {
    std::fputs("Error: Can't find data location.\n", stderr);
    return -1;
  }
  StorageLocations::SetStorageLocation(storage);

  FileStatus mastheadStatus;
  const FileLocation mastheadLocation = FindMastheadLocation(mastheadStatus);
  InitializeProcessLocale();
  const MastheadStartUpRead masthead(mastheadLocation, mastheadStatus);
  {
    // The encodings are one step: the settings files are looked at once for all three names.
    SettingsReadScope read;
    bool overrideToUTF8 = ToolSettings::ClientSettingBool("_TVKClient_ClientEncoding_OverrideToUTF8", false);
    SetProcessEncodings(LoadEncodingSettings(masthead), overrideToUTF8);
  }
  StorageLocations::SetLibLocation(GetLibPathSetting());

  if (!StartCryptoModule(masthead)) return -1;

  ExpressionMessageMaker::AddHostApplicationEntry();
  std::setlocale(LC_CTYPE, "");

  EvalqDriver& driver = commandLine.driver;
  if (commandLine.childMode) {
    EVALQEvalContext context;
    EVALQEvalContext::InnerPort().Watch(0);
    context.FillHostTables(true);
    driver.RunChildWorker(context);
    return 0;
  }
  EvalContext context;
  context.FillHostTables(true);
  if (driver.inputFiles.empty()) {
    driver.RunInteractive(context);
  } else {
    driver.EvaluateFiles(context);
  }
  return 0;
}

void ExitEvalq(int status) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  std::exit(status);
#else
  // std::cout shares stdio's buffers (it is synchronised with stdio).
  std::fflush(nullptr);
  std::_Exit(status);
#endif
}

int EvalqMain(int argc, const char* const* argv) {
  try {
    return RunEvalq(argc, argv);
  } catch (const DebuggableException& failure) {
    std::fprintf(stderr, "Error: %s\n", failure.GetMessage().ToStdString().c_str());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "Error: %s\n", failure.what());
  } catch (...) {
    std::fputs("Error: unknown failure\n", stderr);
  }
  return -1;
}
