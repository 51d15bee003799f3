// evalq's start-up: the steps shared with xEvalq (tool_startup.h), then the cryptographic module
// before anything is evaluated, then the mode the command line asks for.
#include "tools/evalq/evalq_main.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "crypto/client/protected_setting_values.h"
#include "crypto/crypto_module.h"
#include "platform/files/file_status.h"
#include "platform/local_text.h"
#include "query/eval_context.h"
#include "query/expression_message_maker.h"
#include "settings/settings_file.h"
#include "settings/settings_roots.h"
#include "sites/masthead_headers/masthead_header_set.h"
#include "text/charset/charset_names.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"
#include "tools/evalq/command_line.h"
#include "tools/evalq/evalq_eval_context.h"
#include "tools/evalq/interactive_interrupt.h"
#include "tools/evalq/tool_startup.h"
#include "tools/evalq/tool_settings.h"

namespace {

// The only step whose failures the start-up reports itself. Protected settings read as the
// agent reads them, decrypted, once the module is up.
bool StartCryptoModule(const MastheadStartUpRead& masthead) {
  try {
    if (!InitializeQueryToolCryptoModule(masthead, PrintLine, 1)) return false;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "Failed to refresh fips mode configuration: %s\n", failure.what());
    return false;
  } catch (...) {
    std::fputs("Failed to refresh fips mode configuration: unknown error\n", stderr);
    return false;
  }
  InstallQueryToolProtectedSettingValues();
  return true;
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
  std::string declared;
  // No masthead is the ordinary case of a tool run: the settings decide, with no failed open.
  if (masthead.Status().kind != FileStatus::Absent) {
    try {
      // Read before any trust store exists: the encoding names alone, never verified content.
      declared = masthead.EncodingHeaders().qvfCharset.Text().View();
    } catch (const std::exception&) {
      // A masthead that cannot be read: the settings decide.
      declared.clear();
    }
  }
  // The agent's own precedence, so that the tool reads content as the agent does. One step:
  // the files are looked at once for both names.
  std::string own, deployment;
  {
    const SettingsReadScope read;
    deployment = ClientSettingString("_TVKClient_DeploymentEncoding_IANAName", "");
    own = ClientSettingString("_TVKClient_QvfEncoding_IANAName", "");
  }
  std::string name = ChooseEncodingName("_TVKClient_QvfEncoding_IANAName", LocalText::UTF8ToLocal8Bit(UText(own)),
                                        LocalText::UTF8ToLocal8Bit(UText(deployment)), declared)
                         .name;
  if (name.empty()) name = DefaultConverterEncodingName();
  return name;
}

int RunEvalq(int argc, const char* const* argv) {
  RecordToolProcess(argc > 0 ? argv[0] : "evalq");

  CommandLine commandLine = ParseCommandLine(argc, argv);
  if (commandLine.help) {
    std::fputs(UsageText().data(), stderr);
    return 1;
  }
  if (!commandLine.refused.empty()) {
    std::fprintf(stderr, "evalq: %s\n%s", commandLine.refused.c_str(), UsageText().data());
    return 2;
  }

  const std::unique_ptr<MastheadStartUpRead> masthead = PrepareToolProcess(ToolStartOptions{});
  if (!masthead) return -1;

  if (!StartCryptoModule(*masthead)) return -1;

  ExpressionMessageMaker::AddHostApplicationEntry();
  std::setlocale(LC_CTYPE, "");

  EvalqDriver& driver = commandLine.driver;
  if (commandLine.childMode) {
    EVALQEvalContext context;
    EVALQEvalContext::InnerPort().Watch(0);
    context.FillHostTables(true);
    WriteSlotCensusIfRequested(context);
    driver.RunChildWorker(context);
    return 0;
  }
  if (driver.inputFiles.empty()) {
    InterruptibleEvalContext context;
    context.FillHostTables(true);
    WriteSlotCensusIfRequested(context);
    driver.RunInteractive(context);
    return 0;
  }
  EvalContext context;
  context.FillHostTables(true);
  WriteSlotCensusIfRequested(context);
  // A file left unanswered is a failure a script must see.
  return driver.EvaluateFiles(context) ? 0 : 1;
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
  return RunReportingFailure([&] { return RunEvalq(argc, argv); });
}
