// The agent's three border character sets (report, content "QVF" and local), chosen once per
// process from the masthead or the settings, with one shared converter each; the process-wide
// encoding labels; and the transcoding facet of the evaluation context. The services that
// live in higher layers (settings, masthead, debug messages, the UI log) come in through
// ClientTranscodeServices, which the agent installs before it initialises.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text_range.h"
#include "platform/threads/reentrant_mutex.h"
#include "text/charset/charset_strings.h"
#include "text/charset/icu_result.h"

class SlotCensus;
#include "text/charset/text_encoding.h"

// Each service may be left empty; the defaults are: no settings (every setting takes its
// default), no masthead (both names empty), debug messages dropped, no UI client connected.
struct ClientTranscodeServices {
  // Ends the process unless called on the main thread (the first caller's).
  std::function<void()> assertMainThread;
  // The "Client" settings; the value, or `fallback` when the setting is absent.
  std::function<bool(UText name, bool fallback)> settingBool;
  std::function<std::string(UText name, UText fallback)> settingString;
  // Makes sure the client's persistent settings exist before the masthead is read.
  std::function<void()> ensureClientSettings;
  // The report and content encoding names the masthead at `path` declares (local 8-bit),
  // empty when not declared; raises when the masthead cannot be read.
  std::function<void(const std::string& path, std::string& report, std::string& content)> readMastheadEncodingNames;
  std::function<void(UText text)> emitDebugMessage;
  // The character-type locale the agent's own setting named (local 8-bit), which the locale
  // start keeps over the environment's; empty when the setting names none.
  std::function<std::string()> configuredCharacterType;
  // Sends a log line to the connected UI client; empty when none is connected.
  std::function<void(UText text, std::uint32_t value)> logToUserInterface;
};

// The process-wide encoding names and labels: US-ASCII until the client's encodings are set,
// UTF-8 always for the UTF-8 pair. Written only during start-up.
std::string& QvfTextEncodingName();
IANANamedTextEncoding& QvfTextEncoding();
std::string& LocalTextEncodingName();
IANANamedTextEncoding& LocalTextEncoding();
std::string& UTF8TextEncodingName();
IANANamedTextEncoding& UTF8TextEncoding();

// Sets the content and local values: the normalised names of converters opened on
// `contentName` and on the platform default (the default's name when opening fails), the
// local one "utf-8" when `forceUTF8` and the locale can be switched to UTF-8.
void SetProcessEncodings(const std::string& contentName, bool forceUTF8,
                         const std::function<void(UText)>& log = {});

// False when no converter opens on the name (local 8-bit); an empty name opens the platform default.
bool OpensTextEncoding(const std::string& name);
// True when a converter opens on the name and maps the printable ASCII characters, tab and the
// line ends to their own bytes and back, in every state: what the agent's action, report and
// settings texts need, whose words and separators are found as ASCII bytes. False for UTF-16,
// UTF-32, UTF-7 and the other stateful forms, and EBCDIC.
bool KeepsASCIIAsASCII(const std::string& name);

// The one precedence of an encoding's name, the same at start-up and whenever a masthead is
// applied, so that a restart for a change of encoding starts an agent that agrees with its
// masthead: the kind's own setting, else the deployment setting, else what the masthead
// declares. What an operator set is what the agent uses; an empty setting names nothing.
struct ChosenEncodingName {
  std::string name;    // empty when none names one: the platform's default
  std::string source;  // the setting's name, "the masthead", or empty
};
ChosenEncodingName ChooseEncodingName(const char* ownSetting, const std::string& own, const std::string& deployment,
                                      const std::string& declared);

// One set of client encodings. The process has one (ClientTranscode::Instance); tests make
// their own.
class ClientTranscoder {
 public:
  explicit ClientTranscoder(ClientTranscodeServices services = {});
  ~ClientTranscoder();
  ClientTranscoder(const ClientTranscoder&) = delete;
  ClientTranscoder& operator=(const ClientTranscoder&) = delete;

  void SetServices(ClientTranscodeServices services) { services_ = std::move(services); }
  const ClientTranscodeServices& Services() const { return services_; }

  // Decides the names; once, on the main thread. The encoders follow on first use.
  void Initialize();
  // "SUCCESS", or the library's name of the code that made creating the encoders fail.
  std::string InitializationStatus();
  // One line for each encoding name Initialize set aside because no converter opens on it or
  // its converter does not keep ASCII as ASCII; the lines are handed out once.
  std::vector<std::string> TakeSetAsideNotices();

  // "_TVKClient_ClientEncoding_OverrideToUTF8" as Initialize read it; false before. Fast-query
  // answers then escape their high bytes too.
  bool IsOverrideToUTF8() const { return overrideToUTF8_.load(); }

  std::string ReportEncodingName();
  std::string QvfEncodingName();
  std::string LocalEncodingName();
  bool ReportNeedsTranscoding();
  bool QvfNeedsTranscoding();
  bool LocalNeedsTranscoding();

  // Without a working encoder, ASCII input is copied; other input fails (code above 0),
  // leaves the output unwritten, and is reported.
  CharacterSetResult LocalToUTF8(UText local, UTF8String& output);
  CharacterSetResult QvfToUTF8(const LabelledString& qvf, UTF8String& output);
  CharacterSetResult UTF8ToLocal(UText utf8, ByteString& output);
  CharacterSetResult UTF8ToReport(UText utf8, LabelledString& output);
  CharacterSetResult UTF8ToQvf(UText utf8, LabelledString& output);

  // Sends the failure's text to the UI log and counts it.
  void ReportFailure(const CharacterSetResult& failure);
  // The failures counted so far; the count restarts when `reset` is 1.
  std::uint32_t TakeFailureCount(std::uint32_t reset);

 private:
  // A converter shared by all threads; conversions on it take turns.
  struct Encoder {
    std::unique_ptr<TextEncoding> encoding;
    std::mutex turn;
  };

  void CreateEncoders();
  void DestroyEncoders();
  std::string EncoderName(Encoder& encoder, const std::string& configured);
  bool NeedsTranscoding(Encoder& encoder);
  template <typename Operation, typename Fallback>
  CharacterSetResult ConvertWith(Encoder& encoder, UText input, const char* label, Operation convert, Fallback fallback);

  ClientTranscodeServices services_;
  std::atomic<bool> settingsRead_{false};
  std::atomic<bool> encodersCreated_{false};
  std::atomic<bool> overrideToUTF8_{false};
  bool substitution_ = false;
  std::string reportName_, contentName_, localName_;
  std::vector<std::string> setAside_;
  Encoder report_, content_, local_;
  ReentrantMutex creationLock_;
  ICUResult creationStatus_;
  std::uint32_t failureCount_ = 0;
  ReentrantMutex countLock_;
};

namespace ClientTranscode {
ClientTranscoder& Instance();
void InstallServices(ClientTranscodeServices services);
inline void Initialize() { Instance().Initialize(); }
inline bool IsOverrideToUTF8() { return Instance().IsOverrideToUTF8(); }
// The installed services, each by name with whether it is filled.
void CensusOfServices(SlotCensus& census);
}  // namespace ClientTranscode

// The transcoding facet of the evaluation context, through which inspectors convert text.
class InspectorTranscodeContext {
 public:
  virtual bool QvfNeedsTranscoding() = 0;
  virtual CharacterSetResult QvfToUTF8(const LabelledString& qvf, UTF8String& output) = 0;
  virtual CharacterSetResult UTF8ToQvf(UText utf8, LabelledString& output) = 0;
  virtual bool LocalNeedsTranscoding() = 0;
  virtual CharacterSetResult LocalToUTF8(UText local, UTF8String& output) = 0;
  virtual CharacterSetResult UTF8ToLocal(UText utf8, ByteString& output) = 0;
  virtual void ReportFailure(const CharacterSetResult& failure) = 0;

 protected:
  ~InspectorTranscodeContext() = default;
};

// The agent's facet: every operation goes to ClientTranscode::Instance().
class ClientTranscodeContext : public InspectorTranscodeContext {
 public:
  bool QvfNeedsTranscoding() override { return ClientTranscode::Instance().QvfNeedsTranscoding(); }
  CharacterSetResult QvfToUTF8(const LabelledString& qvf, UTF8String& output) override {
    return ClientTranscode::Instance().QvfToUTF8(qvf, output);
  }
  CharacterSetResult UTF8ToQvf(UText utf8, LabelledString& output) override {
    return ClientTranscode::Instance().UTF8ToQvf(utf8, output);
  }
  bool LocalNeedsTranscoding() override { return ClientTranscode::Instance().LocalNeedsTranscoding(); }
  CharacterSetResult LocalToUTF8(UText local, UTF8String& output) override {
    return ClientTranscode::Instance().LocalToUTF8(local, output);
  }
  CharacterSetResult UTF8ToLocal(UText utf8, ByteString& output) override {
    return ClientTranscode::Instance().UTF8ToLocal(utf8, output);
  }
  void ReportFailure(const CharacterSetResult& failure) override { ClientTranscode::Instance().ReportFailure(failure); }

 protected:
  ~ClientTranscodeContext() = default;
};
