// Choice of the client's encodings, the shared encoders and the conversions through them.
#include "text/charset/client_transcode.h"

#include <algorithm>
#include <clocale>

#include "platform/local_text.h"
#include "platform/slot_census.h"
#include "text/charset/action_masthead_path.h"
#include "text/charset/charset_names.h"
#include "text/strings/log_text.h"

// Settles which character sets the client uses for report, content and local text, and converts
// between them and UTF-8. Initialize must run first: it starts the locale, picks names from the
// settings or the masthead, replaces unusable ones and fills the process-wide labels. The
// converters are opened on first use, under a creation lock that also covers their status.
// Conversions go through ConvertWith, which takes turns on the shared converter and copies ASCII
// text when there is none.
std::string& QvfTextEncodingName() {
  static std::string name = "US-ASCII";
  return name;
}
IANANamedTextEncoding& QvfTextEncoding() {
  static IANANamedTextEncoding label("US-ASCII");
  return label;
}
std::string& LocalTextEncodingName() {
  static std::string name = "US-ASCII";
  return name;
}
IANANamedTextEncoding& LocalTextEncoding() {
  static IANANamedTextEncoding label("US-ASCII");
  return label;
}
std::string& UTF8TextEncodingName() {
  static std::string name = "UTF-8";
  return name;
}
IANANamedTextEncoding& UTF8TextEncoding() {
  static IANANamedTextEncoding label("UTF-8");
  return label;
}

namespace {

// Catches everything, so the process-wide labels get a name even when no converter opens on the
// given one. An empty name resolves to the platform default's converter.
std::string NormalisedNameOrDefault(const std::string& name) {
  try {
    return TextEncoding(name, InvalidCharacterAction::Stop, true).Name();
  } catch (...) {
    return DefaultConverterEncodingName();
  }
}

// The cast matters where char is signed: byte 0xE9 would be -23 there, never reach 0x80 and pass
// as ASCII. Empty text counts as ASCII.
bool IsAscii(UText text) {
  return std::none_of(text.begin, text.end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Holds the process's locale-started flag: the locale and the library start once per process.
void StartProcessLocaleOnce(const std::function<void(UText)>& log, const std::string& configured) {
  // Shared by every ClientTranscoder in the process, not held per object. It is set only after the
  // start returns, so a start that throws is tried again by the next caller.
  static bool started = false;
  if (started) return;
  InitializeProcessLocale(log, configured);
  started = true;
}

// A name no converter opens would leave every encoder unmade, and one whose converter does not
// keep ASCII as ASCII would leave no action line readable: that one encoding is UTF-8 instead,
// and `source` (a setting, or the masthead) is named in the line kept for the log.
void SetAsideUnusable(std::string& name, const char* kind, const std::string& source,
                      std::vector<std::string>& notices) {
  const char* fault = nullptr;
  if (!OpensTextEncoding(name))
    fault = "opens no converter";
  else if (!KeepsASCIIAsASCII(name))
    fault = "does not keep ASCII as ASCII";
  if (!fault) return;
  notices.push_back(std::string("The ") + kind + " encoding \"" + EscapeLogText(UText(name)).AsUText().ToStdString() +
                    "\" that " + source + " names " + fault + ": it is set aside and the " + kind +
                    " encoding is UTF-8.");
  name = "UTF-8";
}

}  // namespace

// Takes the first name that is not empty. With own "", deployment "windows-1252" and declared
// "ISO-8859-1" the result is windows-1252, with the deployment setting as its source. Initialize
// compares the source with the literal "the masthead", so the two texts must stay equal.
ChosenEncodingName ChooseEncodingName(const char* ownSetting, const std::string& own, const std::string& deployment,
                                      const std::string& declared) {
  if (!own.empty()) return {own, ownSetting};
  if (!deployment.empty()) return {deployment, "_TVKClient_DeploymentEncoding_IANAName"};
  if (!declared.empty()) return {declared, "the masthead"};
  return {};
}

bool OpensTextEncoding(const std::string& name) {
  // Character set names are printable ASCII; the library would pass over other bytes and
  // open whatever the rest names.
  if (std::any_of(name.begin(), name.end(), [](char c) { return c <= ' ' || c > '~'; })) return false;
  try {
    const TextEncoding probe(name, InvalidCharacterAction::Stop, true);
    return true;
  } catch (const ICUResult&) {
    return false;
  }
}

bool KeepsASCIIAsASCII(const std::string& name) {
  if (!OpensTextEncoding(name)) return false;
  try {
    TextEncoding encoding(name, InvalidCharacterAction::Stop, true);
    // A stateful converter reads a byte of the ASCII range as ASCII only in some states.
    if (encoding.IsStateful()) return false;
    // The probe holds 98 characters: tab, line feed, carriage return and the 95 from space to
    // tilde. It must come out of FromUTF8 byte for byte; UTF-16 fails there, since it takes two
    // bytes for each.
    std::string probe = "\t\n\r";
    for (char c = ' '; c <= '~'; ++c) probe += c;
    ByteString bytes;
    if (!encoding.FromUTF8(UText(probe), bytes).IsSuccess() || bytes.AsUText().View() != probe) return false;
    UTF8String text;
    return encoding.ToUTF8(UText(probe), text).IsSuccess() && text.AsUText().View() == probe;
  } catch (const ICUResult&) {
    return false;
  }
}

void SetProcessEncodings(const std::string& contentName, bool forceUTF8, const std::function<void(UText)>& log) {
  QvfTextEncodingName() = NormalisedNameOrDefault(contentName);
  QvfTextEncoding() = IANANamedTextEncoding(UText(QvfTextEncodingName()));
  LocalTextEncodingName() = NormalisedNameOrDefault(std::string());
  if (forceUTF8) {
    bool switched = std::setlocale(LC_ALL, "en_US.UTF-8") != nullptr;
    if (!switched) {
      // The named UTF-8 locale is often not installed; the C library's own UTF-8 locale is.
      switched = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
      if (log)
        log(switched ? UText("Locale \"en_US.UTF-8\" is not available; using \"C.UTF-8\".")
                     : UText("No UTF-8 locale is available; the local encoding stays the platform default."));
    }
    // Only a successful switch changes the local label, so it does not claim UTF-8 while the C
    // library still works in another locale.
    if (switched) LocalTextEncodingName() = "utf-8";
  }
  LocalTextEncoding() = IANANamedTextEncoding(UText(LocalTextEncodingName()));
}

ClientTranscoder::ClientTranscoder(ClientTranscodeServices services) : services_(std::move(services)) {}

ClientTranscoder::~ClientTranscoder() = default;

void ClientTranscoder::Initialize() {
  // Later calls return before the thread check, so they may come from other threads. There is no
  // lock: the first run relies on the main thread alone.
  if (settingsRead_) return;
  if (services_.assertMainThread) services_.assertMainThread();
  auto debug = [this](UText text) {
    if (services_.emitDebugMessage) services_.emitDebugMessage(text);
  };
  StartProcessLocaleOnce(debug,
                         services_.configuredCharacterType ? services_.configuredCharacterType() : std::string());

  auto settingBool = [this](UText name, bool fallback) {
    return services_.settingBool ? services_.settingBool(name, fallback) : fallback;
  };
  auto settingString = [this](UText name, UText fallback) {
    return services_.settingString ? services_.settingString(name, fallback) : fallback.ToStdString();
  };
  const bool forceUTF8 = settingBool("_TVKClient_ClientEncoding_OverrideToUTF8", false);
  if (forceUTF8) localName_ = "utf-8";
  overrideToUTF8_ = forceUTF8;

  std::string declaredReport, declaredContent;
  try {
    if (services_.ensureClientSettings) services_.ensureClientSettings();
    const std::string& path = GetActionMastheadPath();
    if (services_.readMastheadEncodingNames) services_.readMastheadEncodingNames(path, declaredReport, declaredContent);
  } catch (...) {
    // The reader may have filled one name before it raised, so both are dropped rather than
    // keeping half a pair.
    declaredReport.clear();
    declaredContent.clear();
    debug("Error extracting encoding names from masthead.");
  }

  // The masthead's application asks for the same names (ChooseEncodingName), so that it finds
  // in use what it wants. Settings are taken as stored: a name a converter opens is ASCII, the
  // same in every local encoding.
  const std::string deployment = settingString("_TVKClient_DeploymentEncoding_IANAName", "");
  auto choose = [&](const char* own, const std::string& declared, std::string& name) {
    ChosenEncodingName chosen = ChooseEncodingName(own, settingString(UText(own), ""), deployment, declared);
    name = std::move(chosen.name);
    return chosen.source;
  };
  const std::string reportSource = choose("_TVKClient_ReportEncoding_IANAName", declaredReport, reportName_);
  const std::string contentSource = choose("_TVKClient_QvfEncoding_IANAName", declaredContent, contentName_);
  if (reportSource != "the masthead" || contentSource != "the masthead") debug("Using encoding name(s) from settings.");
  // Has to come before SetProcessEncodings, which turns contentName_ into the process-wide label.
  // A content name of "UTF-16" becomes "UTF-8" here, so the label and the converter both follow
  // UTF-8. The local name is not tested.
  SetAsideUnusable(reportName_, "report", reportSource, setAside_);
  SetAsideUnusable(contentName_, "content", contentSource, setAside_);

  SetProcessEncodings(contentName_, forceUTF8, debug);
  substitution_ = settingBool("_TVKClient_Transcoding_EnableSubstitution", false);
  // Set last: CreateEncoders does nothing until this flag is true, so another thread that sees it
  // also finds the names and the substitution choice complete. An exception further up leaves it
  // false, and Initialize can run again.
  settingsRead_ = true;
}

void ClientTranscoder::DestroyEncoders() {
  for (Encoder* encoder : {&report_, &content_, &local_}) encoder->encoding.reset();
}

void ClientTranscoder::CreateEncoders() {
  // A cheap test without the lock for the usual case. The second test, under the lock, is for a
  // thread that waited while another made the encoders.
  if (encodersCreated_ || !settingsRead_) return;
  ReentrantMutexGuard guard(creationLock_);
  if (encodersCreated_) return;
  const InvalidCharacterAction action = substitution_ ? InvalidCharacterAction::Substitute : InvalidCharacterAction::Stop;
  try {
    // All three or none: if the content encoding fails to open, the report encoder already made is
    // destroyed as well. So encodersCreated_, set after them, alone tells that every pointer is
    // filled.
    report_.encoding = std::make_unique<TextEncoding>(reportName_, action, true);
    content_.encoding = std::make_unique<TextEncoding>(contentName_, action, true);
    local_.encoding = std::make_unique<TextEncoding>(localName_, action, true);
    creationStatus_ = ICUResult();
    encodersCreated_ = true;
  } catch (const ICUResult& failure) {
    creationStatus_ = ICUResult(failure.Code(), failure.Operation());
    DestroyEncoders();
  } catch (...) {
    DestroyEncoders();
    throw;
  }
}

std::string ClientTranscoder::InitializationStatus() {
  CreateEncoders();
  ReentrantMutexGuard guard(creationLock_);
  return creationStatus_.IsSuccess() ? std::string("SUCCESS") : std::string(creationStatus_.CodeName());
}

std::vector<std::string> ClientTranscoder::TakeSetAsideNotices() {
  std::vector<std::string> notices;
  notices.swap(setAside_);
  return notices;
}

std::string ClientTranscoder::EncoderName(Encoder& encoder, const std::string& configured) {
  CreateEncoders();
  return encodersCreated_ ? encoder.encoding->Name() : configured;
}

// False also when the encoders could not be made, so false alone does not show that the encoding
// is UTF-8.
bool ClientTranscoder::NeedsTranscoding(Encoder& encoder) {
  CreateEncoders();
  return encodersCreated_ && !encoder.encoding->IsUTF8();
}

std::string ClientTranscoder::ReportEncodingName() { return EncoderName(report_, reportName_); }
std::string ClientTranscoder::QvfEncodingName() { return EncoderName(content_, contentName_); }
std::string ClientTranscoder::LocalEncodingName() { return EncoderName(local_, localName_); }
bool ClientTranscoder::ReportNeedsTranscoding() { return NeedsTranscoding(report_); }
bool ClientTranscoder::QvfNeedsTranscoding() { return NeedsTranscoding(content_); }
bool ClientTranscoder::LocalNeedsTranscoding() { return NeedsTranscoding(local_); }

// Tries the shared converter first; `convert` and `fallback` both write the caller's output.
// Without encoders, "abc" is copied by the fallback and the default result, code 0, is returned as
// success, while a text with byte 0xE9 fails with the creation status and is reported under
// `label`.
template <typename Operation, typename Fallback>
CharacterSetResult ClientTranscoder::ConvertWith(Encoder& encoder, UText input, const char* label, Operation convert,
                                             Fallback fallback) {
  CharacterSetResult result;
  CreateEncoders();
  if (encodersCreated_) {
    // One converter serves all threads, so a conversion holds the encoder's turn. The turn ends
    // with this block, before a failure is logged.
    std::lock_guard<std::mutex> turn(encoder.turn);
    result = convert(*encoder.encoding);
    if (result.IsSuccess()) return result;
  }
  // Copying is right only where ASCII bytes mean the same on both sides, which Initialize checks
  // for the report and content names.
  if (!IsAscii(input)) {
    if (result.IsSuccess()) {
      // No encoder: the text cannot be converted, which is a failure, not a success.
      ReentrantMutexGuard guard(creationLock_);
      // The status can be a success when creation was never tried, as before Initialize; the state
      // error then gives the caller a code above 0.
      result = creationStatus_.IsSuccess() ? CharacterSetResult(ICUResult(U_INVALID_STATE_ERROR, "ClientTranscode"))
                                           : CharacterSetResult(creationStatus_);
    }
    result.SetContext(label);
    ReportFailure(result);
    return result;
  }
  fallback();
  return result;
}

CharacterSetResult ClientTranscoder::LocalToUTF8(UText local, UTF8String& output) {
  return ConvertWith(
      local_, local, "ClientTranscode::LocalToUTF8", [&](TextEncoding& e) { return e.ToUTF8(local, output); },
      [&] { AssignUnits(output, local.begin, local.Length()); });
}

CharacterSetResult ClientTranscoder::QvfToUTF8(const LabelledString& qvf, UTF8String& output) {
  UText bytes = TextOf(qvf);
  return ConvertWith(
      content_, bytes, "ClientTranscode::QvfToUTF8", [&](TextEncoding& e) { return e.ToUTF8(bytes, output); },
      [&] { AssignUnits(output, bytes.begin, bytes.Length()); });
}

CharacterSetResult ClientTranscoder::UTF8ToLocal(UText utf8, ByteString& output) {
  return ConvertWith(
      local_, utf8, "ClientTranscode::UTF8ToLocal", [&](TextEncoding& e) { return e.FromUTF8(utf8, output); },
      [&] { AssignUnits(output, utf8.begin, utf8.Length()); });
}

CharacterSetResult ClientTranscoder::UTF8ToReport(UText utf8, LabelledString& output) {
  return ConvertWith(
      report_, utf8, "ClientTranscode::UTF8ToReport", [&](TextEncoding& e) { return e.FromUTF8Named(utf8, output); },
      [&] { AssignLabelled(output, UText(reportName_), utf8); });
}

CharacterSetResult ClientTranscoder::UTF8ToQvf(UText utf8, LabelledString& output) {
  return ConvertWith(
      content_, utf8, "ClientTranscode::UTF8ToQvf", [&](TextEncoding& e) { return e.FromUTF8Named(utf8, output); },
      [&] { AssignLabelled(output, UText(contentName_), utf8); });
}

void ClientTranscoder::ReportFailure(const CharacterSetResult& failure) {
  // The log call is made before the count lock is taken, so a slow logger does not hold up other
  // threads that count failures.
  if (services_.logToUserInterface) services_.logToUserInterface(UText(failure.what()), 1);
  ReentrantMutexGuard guard(countLock_);
  ++failureCount_;
}

std::uint32_t ClientTranscoder::TakeFailureCount(std::uint32_t reset) {
  ReentrantMutexGuard guard(countLock_);
  const std::uint32_t count = failureCount_;
  // Reading and clearing under one lock loses no failure counted in between. After three failures
  // a call with 1 returns 3, and the next returns 0 if none followed; values other than 1 leave
  // the count alone.
  if (reset == 1) failureCount_ = 0;
  return count;
}

ClientTranscoder& ClientTranscode::Instance() {
  static ClientTranscoder instance;
  return instance;
}

void ClientTranscode::InstallServices(ClientTranscodeServices services) { Instance().SetServices(std::move(services)); }

void ClientTranscode::CensusOfServices(SlotCensus& census) {
  // Eight is the number of members registered below; a ninth must be added to both the assertion
  // and the list.
  static_assert(HoldsOnly<ClientTranscodeServices, std::function<void()>>(8), "a new member of ClientTranscodeServices belongs in its census");
  const ClientTranscodeServices& services = Instance().Services();
  census.Member("ClientTranscodeServices", "assertMainThread", services.assertMainThread);
  census.Member("ClientTranscodeServices", "settingBool", services.settingBool);
  census.Member("ClientTranscodeServices", "settingString", services.settingString);
  census.Member("ClientTranscodeServices", "ensureClientSettings", services.ensureClientSettings);
  census.Member("ClientTranscodeServices", "readMastheadEncodingNames", services.readMastheadEncodingNames);
  census.Member("ClientTranscodeServices", "emitDebugMessage", services.emitDebugMessage);
  census.Member("ClientTranscodeServices", "configuredCharacterType", services.configuredCharacterType);
  census.Member("ClientTranscodeServices", "logToUserInterface", services.logToUserInterface);
}
