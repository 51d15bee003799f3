#include "agent/command_line_actions.h"

#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <iostream>
#include <string>

#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/proxy_settings.h"
#include "agent/core/startup_folders.h"
#include "agent/registration/certificate_enrolment.h"
#include "agent/service_control.h"
#include "agent/stop_routines.h"
#include "crypto/client/client_authentication.h"
#include "crypto/client/masthead_derived_keys_encryptor.h"
#include "crypto/crypto_module.h"
#include "crypto/pkcs7_message_set.h"
#include "crypto/x509_verify_error.h"
#include "data/url/url_info.h"
#include "http/client/client_tls.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/local_text.h"
#include "relevance/datetime/date_time.h"
#include "settings/client_folders.h"
#include "settings/client_option_table.h"
#include "settings/client_settings.h"
#include "settings/lock_file.h"
#include "settings/settings_document.h"
#include "settings/settings_file.h"
#include "settings/settings_roots.h"
#include "sites/masthead_headers/masthead_header_set.h"
#include "sites/masthead_reading.h"
#include "text/charset/text_file.h"

namespace {

void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void PrintText(const std::string& text) { PrintLine(text.c_str()); }

std::string Local(const std::string& utf8, const char* unrepresentable) {
  try {
    return LocalText::UTF8ToLocal8Bit(UText(utf8));
  } catch (...) {
    return unrepresentable;
  }
}

std::string FromLocal(const char* word) { return LocalText::Local8BitToUTF8(UText(word ? word : "")); }

FileLocation MastheadFile() { return GetActionMastheadLocation(); }

// "-setSettings": the entries applied in file order; the first failure ends the action with
// its message and exit code.
void ApplySettingsDocument(const SettingsDocument& document) {
  const std::int64_t now = NowWithLocalZone().ToMicroseconds();
  for (const SettingsDocumentEntry& entry : document.clientSettings) {
    const std::string failed = "Failed to update the Client Setting \"" + Local(entry.key, "") + "\".";
    if (!entry.value) {
      if (!ClientSettingsStore().DeleteValue(UText("Client"), UText(entry.key), now))
        ThrowCLIError(UText(failed + "\n"), -5);
      continue;
    }
    bool known = false;
    if (!ValidateClientOptionValue(UText(entry.key), UText(*entry.value), known))
      ThrowCLIError(UText(failed + " Invalid setting value.\n"), -7);
    if (!ClientSettings::WriteTextSetting(UText(entry.key), UText(*entry.value)))
      ThrowCLIError(UText(failed + "\n"), -5);
  }
  for (const SettingsDocumentEntry& entry : document.globalSettings) {
    const std::string failed = "Failed to update the Global Setting \"" + Local(entry.key, "") + "\".";
    if (entry.value) {
      bool known = false;
      if (!ValidateClientOptionValue(UText(entry.key), UText(*entry.value), known))
        ThrowCLIError(UText(failed + " Invalid setting value.\n"), -7);
    }
    if (!GlobalOptionsSection().SetText(UText(entry.key), UText(entry.value ? *entry.value : std::string())))
      ThrowCLIError(UText(failed + "\n"), -6);
  }
}

bool SetSettingsAction(int argc, char** argv, int next, int& exitCode) {
  exitCode = -1;
  // Without its folder there is neither a lock to ask nor settings to write.
  if (const std::string problem = StorageFolderProblem("TVKClient's data folder", true); !problem.empty()) {
    Write("Aborting because " + problem + ".\n");
    return true;
  }
  // The agent's own lock is held while writing: an agent that starts meanwhile waits for it
  // instead of reading half-written settings.
  LockFile lock(kSingleInstanceLockRows);
  bool held = false;
  try {
    held = !LockFile::IsWriteLockHeld(SingleInstanceLockLocation(), kSingleInstanceLockRows) &&
           lock.LockLocation(SingleInstanceLockLocation(), 0);
  } catch (...) {
    Write("Aborting because whether TVKClient is running cannot be told: " + DescribeCurrentException() + "\n");
    return true;
  }
  if (!held) {
    Write("Aborting because the process is already running. Please stop it and try again.\n");
    return true;
  }
  std::setlocale(LC_ALL, "");
  if (next >= argc) {
    exitCode = -2;
    Write("Aborting because JSON file was not supplied.\n");
    return true;
  }
  const std::string path = FromLocal(argv[next]);
  if (path.empty()) {
    exitCode = 0;
    return true;
  }
  FileStatus status;
  FileStatus::LStat(status, FileLocation(UText(path)));
  if (status.kind == FileStatus::Absent) {
    exitCode = -4;
    Write("Cannot find the specified JSON file \"" + Local(path, "") + "\" \n");
    return true;
  }
  SettingsDocument document;
  try {
    ReadSettingsFile(FileLocation(UText(path)), document);
  } catch (...) {
    exitCode = -3;
    Write("Cannot parse the specified JSON file \"" + Local(path, "") + "\" \n");
    return true;
  }
  try {
    ApplySettingsDocument(document);
    exitCode = 0;
  } catch (const CLIError& error) {
    Write(error.message.AsUText().ToStdString());
    exitCode = error.code;
  }
  return true;
}

bool RestartAction(int& exitCode) {
  exitCode = -1;
  // The lock that tells whether an agent runs is there to be read, not written.
  if (const std::string problem = StorageFolderProblem("TVKClient's data folder", false); !problem.empty()) {
    Write("Aborting restart because " + problem + ".\n");
    return true;
  }
  bool running = false;
  if (!IsAnotherAgentRunning(running) || !running) return true;
  if (!StopAgentService()) {
    exitCode = -2;
    return true;
  }
  std::string tried;
  StartAgentService(&tried);
  exitCode = 2045;
  // The agent is down now: whoever asked for the restart must know.
  std::fprintf(stderr,
               "TVKClient was stopped but could not be started again: none of its start commands could be run (%s). "
               "Start it by hand.\n",
               tried.c_str());
  return true;
}

// Start-up for the actions that need the deployment's cryptography: folders and module.
bool PrepareCrypto() {
  SetStartupFolders();
  return InitializeCryptoModule(MastheadFile(), PrintLine, 2);
}

// "-encrypt" reads the agent's settings file as any other file of the chain: it makes none from
// the template, and with neither there says so once and goes on with the defaults.
void SayWhenNoSettingsFile() {
  const FileLocation& own = SettingsFile::Chain().RowPath(1);
  const FileLocation defaults(own.Text() + ".default");
  FileStatus file, shipped;
  FileStatus::LStat(file, own);
  FileStatus::LStat(shipped, defaults);
  if (file.kind == FileStatus::Absent && shipped.kind == FileStatus::Absent)
    std::fprintf(stderr, "No default config file found: %s\n", defaults.NativePath().c_str());
}

bool EncryptAction(int argc, char** argv, int next, int& exitCode) {
  std::setlocale(LC_ALL, "");
  SettingsFileWatch::SetFirstFileFlag();
  // Asked first, before the text: the key comes from the masthead.
  FileStatus masthead;
  FileStatus::LStat(masthead, MastheadFile());
  if (masthead.kind == FileStatus::Absent) {
    exitCode = -1;
    Write("Aborting encryption because the deployment's masthead " + MastheadFile().NativePath() + " is missing.\n");
    return true;
  }
  std::string text;
  if (next >= argc) {
    text = PromptWithoutEcho("Enter the text to encrypt");
    if (text.empty()) {
      Write("Aborting encryption because the text to encrypt was not supplied.\n");
      return true;
    }
  } else {
    text = TakeSecretWord(argv[next]);
  }
  const std::string output = next + 1 < argc ? FromLocal(argv[next + 1]) : std::string();
  SayWhenNoSettingsFile();
  // A start-up or encryption that fails is a failure of the action: -1.
  if (!PrepareCrypto()) {
    exitCode = -1;
    return true;
  }
  try {
    const std::string encrypted = GetMastheadDerivedKeysEncryptor(MastheadFile()).Encrypt(UText(text));
    if (!output.empty()) {
      // The administrator names the file on the command line.
      try {
        UnixPlatform::FileWritingPath file;
        ActionPaths::OpenForWriting(FileLocation(output), file, UnixPlatform::FileWritingPath::Mode::CreateOrTruncate);
        FileWriter(file, 0).WriteBytes(UText(encrypted));
        file.Close();
      } catch (const FileIOError&) {
        throw std::runtime_error("cannot write " + output);
      }
      Write("Encrypted string in file " + Local(output, "") + "\n");
    } else {
      Write(encrypted + "\n");
    }
    exitCode = 0;
  } catch (...) {
    std::string description;
    try {
      description = DescribeCurrentException();
    } catch (...) {
      description = "(unrepresentable error)";
    }
    Write("Error during encryption: " + description + "\n");
    exitCode = -1;
  }
  return true;
}

bool CertificateAction(bool update, int argc, char** argv, int next, int& exitCode) {
  std::setlocale(LC_ALL, "");
  exitCode = -1;
  const int words = argc - next;
  if (words <= 0) {
    Write(update ? "Aborting certificate update because password was not supplied.\n"
                 : "Aborting key exchange because password was not supplied.\n");
    return true;
  }
  std::string password, server, path;
  if (words == 1) {
    server = FromLocal(argv[next]);
    password = PromptWithoutEcho("Enter the password");
  } else {
    password = TakeSecretWord(argv[next]);
    server = FromLocal(argv[next + 1]);
    if (!update && words >= 3) path = FromLocal(argv[next + 2]);
  }
  if (update)
    RenewClientCertificate(password, server, exitCode);
  else
    CollectClientCertificate(password, server, path, exitCode);
  return true;
}

// Stops a running agent for a certificate action; false (after its message) when it cannot.
bool StopForAction(bool& wasRunning, const char* refusal) {
  wasRunning = false;
  if (!IsAnotherAgentRunning(wasRunning)) {
    PrintLine("Can't tell if TVKClient is running. Assumed not running.");
    wasRunning = false;
  }
  if (wasRunning && !StopAgentService()) {
    PrintLine(refusal);
    return false;
  }
  return true;
}

void RestartAgent() {
  StartAgentService();
  PrintLine("Could not restart TVKClient.");
}

// The exchange with the relay keeps to the deployment's TLS floor, as the service does. An
// unreadable masthead is told by the step that needs its URL.
void ApplyMastheadTlsFloor() {
  try {
    MastheadHeaderSet headers;
    PKCS7MessageSet set;
    ParseAcceptedMastheadFile(MastheadFile(), headers, set);
    SetDeploymentTlsVersionStep(headers.requireTls13 != 0 ? 1 : 0);
  } catch (...) {
  }
}

void PrepareCertificateAction() {
  if (!PrepareCrypto()) return;
  ProxySettings::Refresh();
  ApplyMastheadTlsFloor();
}

}  // namespace

void PrintLine(const char* text) {
  std::fputs(text ? text : "", stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string TakeSecretWord(char* word) {
  if (!word) return std::string();
  std::string text = FromLocal(word);
  std::memset(word, 'x', std::strlen(word));
  return text;
}

std::string PromptWithoutEcho(const std::string& prompt) {
  termios saved {};
  const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  struct Restore {
    bool terminal;
    termios saved;
    ~Restore() {
      std::fputc('\n', stderr);
      if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
  } restore{terminal, saved};
  const std::string local = LocalText::UTF8ToLocal8Bit(UText(prompt)) + ": ";
  std::fwrite(local.data(), 1, local.size(), stderr);
  std::fflush(stderr);
  std::string line;
  std::getline(std::cin, line);
  return LocalText::Local8BitToUTF8(UText(line));
}

bool ResolveServerUrl(const std::string& server, std::string& url) {
  url = server;
  if (!url.empty()) {
    if (url.back() != '/') url += '/';
    return true;
  }
  const FileLocation masthead = MastheadFile();
  std::string text;
  try {
    text = ReadFileAsStdString(masthead);
  } catch (const std::exception& error) {
    PrintText("Error loading masthead 1 from: " + masthead.NativePath() + " Error: " + error.what());
    return false;
  }
  try {
    MastheadHeaderSet headers;
    PKCS7MessageSet set;
    ParseAcceptedMasthead(UText(text), headers, set);
    const URLInfo gather{headers.siteGatherUrl.Text()};
    url = gather.Scheme().ToStdString() + "://";
    if (gather.HasAuthority()) url += gather.Authority().ToStdString();
    if (url.back() != '/') url += '/';
    return true;
  } catch (const std::exception& error) {
    PrintText(std::string("Error loading masthead 2: ") + error.what());
    return false;
  }
}

bool HasValidClientCredentials(std::int64_t computerId, bool acceptExpired) {
  if (computerId == 0) return false;
  FileStatus status;
  FileStatus::LStat(status,
                    KeyStorageFiles::In(ClientSettings::GetKeyStoragePath(), KeyStorageFiles::kClientCertificate));
  if (status.kind == FileStatus::Absent) return false;
  try {
    std::int64_t id = computerId;
    LoadClientAuthenticationMaterial(id, MastheadFile(), ClientSettings::GetKeyStoragePath());
    return true;
  } catch (const X509VerifyGenericError& error) {
    return error.code == 10 && acceptExpired;
  } catch (...) {
    return false;
  }
}

bool RenewClientCertificate(const std::string& password, const std::string& server, int& exitCode) {
  exitCode = -1;
  if (::getuid() != 0) {
    PrintLine("Aborting key exchange because you are not root.");
    return false;
  }
  bool wasRunning = false;
  if (!StopForAction(wasRunning, "Aborting client certificate refresh because TVKClient can't be stopped."))
    return false;
  PrintLine("\nInitializing for client certificate refresh.");
  PrepareCertificateAction();
  std::string url;
  if (!ResolveServerUrl(server, url)) return false;
  if (!HasValidClientCredentials(ClientSettings::GetComputerId(), true)) {
    PrintLine("Aborting client certificate refresh because credentials are not in place.");
    if (wasRunning) RestartAgent();
    return false;
  }
  PrintText("Sending certificate update request to " + Local(url, "(unrepresentable URL)"));
  std::int64_t id = ClientSettings::GetComputerId();
  std::string message;
  if (!RequestClientCertificateViaRelays(id, MastheadFile(), ClientSettings::GetKeyStoragePath(), url, "agent",
                                         password, message)) {
    PrintText("Error updating client certificate" +
              (message.empty() ? std::string() : ": " + Local(message, "(unrepresentable message)")));
    return false;
  }
  PrintLine("Successfully updated client certificate.");
  RestartAgent();
  return false;
}

bool CollectClientCertificate(const std::string& password, const std::string& server,
                              const std::string& certificateFile, int& exitCode) {
  exitCode = -1;
  if (::getuid() != 0) {
    PrintLine("Aborting key exchange because you are not root.");
    return false;
  }
  bool wasRunning = false;
  if (!StopForAction(wasRunning, "Aborting key exchange because TVKClient can't be stopped.")) return false;
  PrintLine("\nInitializing for key exchange.");
  PrepareCertificateAction();
  std::string url;
  if (!ResolveServerUrl(server, url)) return false;
  if (HasValidClientCredentials(ClientSettings::GetComputerId(), false)) {
    PrintLine("Aborting key exchange because valid credentials already exist.");
    RestartAgent();
    return false;
  }
  if (!certificateFile.empty() && !SetExtraCAFile(UText(certificateFile))) {
    PrintLine("Aborting key exchange because the specified path is not a valid file.");
    return false;
  }
  PrintText("Sending key exchange request to " + Local(url, "(unrepresentable URL)"));
  std::int64_t id = ClientSettings::GetComputerId();
  std::string message;
  if (!RunCertificateRequestExchange(id, MastheadFile(), ClientSettings::GetKeyStoragePath(), url, "agent", password,
                                     message)) {
    PrintText("Error collecting client certificate" +
              (message.empty() ? std::string() : " with server message: " + message));
    return false;
  }
  if (ClientSettings::GetComputerId() == 0) ClientSettings::SetComputerId(id);
  PrintLine("Successfully collected client certificate.");
  RestartAgent();
  return false;
}

std::string KeyExchangeRelayUrl(const std::string& relayAddress, unsigned defaultPort) {
  const URLInfo address{UText(relayAddress)};
  std::string url;
  if (address.HasScheme() && address.HasAuthority()) {
    url = address.Scheme().ToStdString() + "://" + address.Authority().ToStdString();
    if (!address.HasPort()) url += ":" + std::to_string(defaultPort);
  } else {
    url = "http://" + relayAddress;
    const URLInfo bare{UText(url)};
    if (!bare.HasPort()) url += ":" + std::to_string(defaultPort);
  }
  if (url.back() != '/') url += '/';
  return url;
}

bool KeyExchangeWithRelay(const std::string& password, const std::string& relayAddress, unsigned defaultPort) {
  if (relayAddress.empty()) return false;
  const std::string url = KeyExchangeRelayUrl(relayAddress, defaultPort);
  LogMessage(UText("Sending key exchange request to " + url));
  std::int64_t id = ClientSettings::GetComputerId();
  std::string message;
  if (!RunCertificateRequestExchange(id, MastheadFile(), ClientSettings::GetKeyStoragePath(), url, "agent", password,
                                     message)) {
    LogMessage(UText("Error collecting client certificate" +
                     (message.empty() ? std::string() : " with server message: " + message)));
    return false;
  }
  if (ClientSettings::GetComputerId() == 0) ClientSettings::SetComputerId(id);
  LogMessage(UText("Successfully collected client certificate."));
  return true;
}

bool RunCommandLineAction(int argc, char** argv, int& exitCode) {
  if (argc <= 1) return false;
  static const char* const kActions[] = {"-update-certificate", "-register", "-restart", "-setSettings", "-encrypt"};
  for (int index = 1; index < argc; ++index) {
    for (int action = 0; action < 5; ++action) {
      if (std::strcmp(argv[index], kActions[action]) != 0) continue;
      const int next = index + 1;
      // The storage folder holds the agent's lock, which tells whether an agent runs.
      SetStartupFolders();
      switch (action) {
        case 0:
          return CertificateAction(true, argc, argv, next, exitCode);
        case 1:
          return CertificateAction(false, argc, argv, next, exitCode);
        case 2:
          return RestartAction(exitCode);
        case 3:
          return SetSettingsAction(argc, argv, next, exitCode);
        default:
          return EncryptAction(argc, argv, next, exitCode);
      }
    }
  }
  return false;
}
