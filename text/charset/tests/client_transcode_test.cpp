/*
 * Drives ClientTranscoder from start-up to conversion with a fake Environment in place of the real
 * settings, masthead reader and logs. A test fills the Environment, builds the transcoder from its
 * Services, calls Initialize and then looks at the chosen names, the converted bytes and the
 * messages collected. Initialize also writes process-wide encoding names and may switch the
 * locale, so the tests that run it use a fixture that restores that state. Precedence of names,
 * the ASCII probe and the masthead path are tested without a transcoder.
 */
#include "text/charset/client_transcode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "text/charset/action_masthead_path.h"
#include "text/charset/charset_names.h"
#include "text/charset/tests/test_support.h"
#include "text/strings/local_conversions.h"

namespace {

using charset_test::FromHex;

// Settings, masthead and logs of one test, behind the services the transcoder calls.
struct Environment {
  // A missing key gives the caller's fallback, while a key with an empty value gives the empty
  // string; the two cases are not the same to the code under test.
  std::map<std::string, std::string> settings;
  std::string mastheadReport, mastheadContent;
  bool mastheadFails = false;
  std::vector<std::string> debug;
  // The text of each message with the number that was passed beside it.
  std::vector<std::pair<std::string, std::uint32_t>> uiLog;
  // Filled even when the read then fails, since the path is noted before the throw.
  std::string mastheadPathSeen;

  // The callbacks capture this object's address, so the Environment must stay in place and outlive
  // the transcoder. The tests declare it first, which makes it the last to be destroyed.
  ClientTranscodeServices Services() {
    ClientTranscodeServices s;
    s.settingBool = [this](UText name, bool fallback) {
      auto found = settings.find(name.ToStdString());
      // A stored value is true only if it is exactly "1"; another stored value is false and does
      // not bring in the fallback.
      return found == settings.end() ? fallback : found->second == "1";
    };
    s.settingString = [this](UText name, UText fallback) {
      auto found = settings.find(name.ToStdString());
      return found == settings.end() ? fallback.ToStdString() : found->second;
    };
    s.readMastheadEncodingNames = [this](const std::string& path, std::string& report, std::string& content) {
      mastheadPathSeen = path;
      // Thrown before the two outputs are assigned, so names set in the Environment do not reach
      // the transcoder in this case.
      if (mastheadFails) throw std::runtime_error("unreadable masthead");
      report = mastheadReport;
      content = mastheadContent;
    };
    s.emitDebugMessage = [this](UText text) { debug.push_back(text.ToStdString()); };
    s.logToUserInterface = [this](UText text, std::uint32_t value) { uiLog.emplace_back(text.ToStdString(), value); };
    return s;
  }
};

std::string Text(UText t) { return t.ToStdString(); }

// The debug messages about where the names came from (the locale start-up may add its own).
std::vector<std::string> NameMessages(const std::vector<std::string>& debug) {
  std::vector<std::string> kept;
  for (const std::string& message : debug)
    if (message.rfind("Locale ", 0) != 0) kept.push_back(message);
  return kept;
}
// Every test here may initialise the process-wide encodings or switch the locale.
class ClientTranscodeTest : public ::testing::Test {
  // Built before the test body and destroyed after it, when the body's transcoder and Environment
  // are already gone. GoogleTest makes a new fixture object for each test, so the state is saved
  // anew each time.
  charset_test::ProcessEncodingState restore_;
};

const std::string FromSettings = "Using encoding name(s) from settings.";
const std::string MastheadError = "Error extracting encoding names from masthead.";

TEST_F(ClientTranscodeTest, BeforeInitializeOnlyAsciiPasses) {
  Environment env;
  ClientTranscoder transcoder(env.Services());
  EXPECT_FALSE(transcoder.LocalNeedsTranscoding());
  EXPECT_FALSE(transcoder.QvfNeedsTranscoding());
  // These names are process-wide, not the transcoder's own. They still have their starting values
  // here whatever ran earlier, because the fixture puts them back.
  EXPECT_EQ(QvfTextEncodingName(), "US-ASCII");
  EXPECT_EQ(LocalTextEncodingName(), "US-ASCII");
  EXPECT_EQ(UTF8TextEncodingName(), "UTF-8");

  UTF8String out;
  EXPECT_EQ(transcoder.LocalToUTF8("plain", out).Code(), 0);
  EXPECT_EQ(Text(out.AsUText()), "plain");
  // Without an encoder non-ASCII text fails (never a silent success) and is counted.
  UTF8String untouched(UText("keep"));
  CharacterSetResult r = transcoder.LocalToUTF8("caf\xC3\xA9", untouched);
  EXPECT_GT(r.Code(), 0);
  EXPECT_EQ(r.Context(), "ClientTranscode::LocalToUTF8");
  EXPECT_EQ(Text(untouched.AsUText()), "keep");
  EXPECT_EQ(transcoder.TakeFailureCount(0), 1u);
  // One entry for two calls: the ASCII conversion that succeeded logged nothing.
  ASSERT_EQ(env.uiLog.size(), 1u);
  EXPECT_EQ(env.uiLog[0].second, 1u);
  EXPECT_NE(env.uiLog[0].first.find("CharacterSetResult: ClientTranscode::LocalToUTF8: UErrorCode="), std::string::npos);
}

TEST_F(ClientTranscodeTest, NothingConfiguredUsesThePlatformDefault) {
  Environment env;
  ClientTranscoder transcoder(env.Services());
  transcoder.Initialize();
  EXPECT_EQ(NameMessages(env.debug), (std::vector<std::string>{FromSettings}));
  EXPECT_EQ(transcoder.InitializationStatus(), "SUCCESS");
  // Read after Initialize, because the default converter depends on the locale and Initialize may
  // set that.
  const std::string platform = DefaultConverterEncodingName();
  EXPECT_EQ(transcoder.ReportEncodingName(), platform);
  EXPECT_EQ(transcoder.QvfEncodingName(), platform);
  EXPECT_EQ(transcoder.LocalEncodingName(), platform);
  EXPECT_EQ(QvfTextEncodingName(), platform);
  EXPECT_EQ(LocalTextEncodingName(), platform);
  EXPECT_EQ(env.mastheadPathSeen, GetActionMastheadPath());
}

// The settings name what an operator wants; the masthead's names stand where no setting names
// one, here the report's.
TEST_F(ClientTranscodeTest, SettingsWinOverTheMastheadsNames) {
  Environment env;
  env.mastheadReport = "windows-1252";
  env.mastheadContent = "ISO-8859-1";
  // The empty deployment setting lets the report encoding fall through to the masthead's
  // windows-1252, while the content encoding has its own setting and ignores the masthead's
  // ISO-8859-1.
  env.settings["_TVKClient_DeploymentEncoding_IANAName"] = "";
  env.settings["_TVKClient_QvfEncoding_IANAName"] = "Shift_JIS";
  ClientTranscoder transcoder(env.Services());
  transcoder.Initialize();
  EXPECT_EQ(NameMessages(env.debug), (std::vector<std::string>{FromSettings}));
  EXPECT_EQ(transcoder.ReportEncodingName(), "windows-1252");
  EXPECT_EQ(transcoder.QvfEncodingName(), "Shift_JIS");
  // The choice must reach the process-wide name and label as well as the transcoder's own
  // accessor.
  EXPECT_EQ(QvfTextEncodingName(), "Shift_JIS");
  EXPECT_EQ(QvfTextEncoding().Name().ToStdString(), "Shift_JIS");
  EXPECT_TRUE(transcoder.QvfNeedsTranscoding());

  LabelledString qvf;
  // Two characters of three UTF-8 bytes each become two Shift_JIS pairs, 93FA and 967B. The result
  // carries its encoding as a label, and that labelled string is what goes back through QvfToUTF8.
  ASSERT_LE(transcoder.UTF8ToQvf("\xE6\x97\xA5\xE6\x9C\xAC", qvf).Code(), 0);
  EXPECT_EQ(Text(qvf.AsUText()), FromHex("93FA967B"));
  EXPECT_EQ(qvf.Encoding().Name().ToStdString(), "Shift_JIS");
  UTF8String back;
  ASSERT_LE(transcoder.QvfToUTF8(qvf, back).Code(), 0);
  EXPECT_EQ(Text(back.AsUText()), "\xE6\x97\xA5\xE6\x9C\xAC");

  LabelledString report;
  ASSERT_LE(transcoder.UTF8ToReport("caf\xC3\xA9", report).Code(), 0);
  // The two bytes C3 A9 become the single byte E9.
  EXPECT_EQ(Text(report.AsUText()), "caf\xE9");
  EXPECT_EQ(report.Encoding().Name().ToStdString(), "windows-1252");
  // The Stop action: a character windows-1252 lacks fails, is labelled and counted.
  CharacterSetResult r = transcoder.UTF8ToReport("\xE2\x98\x83", report);
  EXPECT_GT(r.Code(), 0);
  EXPECT_EQ(r.Context(), "ClientTranscode::UTF8ToReport");
  EXPECT_EQ(transcoder.TakeFailureCount(1), 1u);
  // Taking the count resets it, so a second call finds zero.
  EXPECT_EQ(transcoder.TakeFailureCount(1), 0u);
}

// One precedence for every kind: its own setting, then the deployment setting, then the
// masthead; an empty setting names nothing.
TEST(ChooseEncodingName, OwnSettingThenDeploymentSettingThenTheMasthead) {
  const struct {
    const char* own;
    const char* deployment;
    const char* declared;
    const char* name;
    const char* source;
  } cases[] = {
      {"UTF-8", "Shift_JIS", "ISO-8859-1", "UTF-8", "_TVKClient_QvfEncoding_IANAName"},
      {"", "Shift_JIS", "ISO-8859-1", "Shift_JIS", "_TVKClient_DeploymentEncoding_IANAName"},
      {"", "", "ISO-8859-1", "ISO-8859-1", "the masthead"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    // The first argument is the name of the kind's own setting. It comes back as the source when
    // that setting decides, which lets a notice say where a bad name was written; when nothing
    // decides, name and source are both empty.
    const ChosenEncodingName chosen = ChooseEncodingName("_TVKClient_QvfEncoding_IANAName", c.own, c.deployment, c.declared);
    EXPECT_EQ(chosen.name, c.name) << c.own << "|" << c.deployment << "|" << c.declared;
    EXPECT_EQ(chosen.source, c.source) << c.own << "|" << c.deployment << "|" << c.declared;
  }
}

TEST_F(ClientTranscodeTest, TheMastheadsNamesStandWhenNoSettingNamesOne) {
  Environment env;
  env.mastheadReport = "windows-1252";
  env.mastheadContent = "ISO-8859-1";
  ClientTranscoder transcoder(env.Services());
  transcoder.Initialize();
  // Both names came from the masthead, so the line about settings does not appear.
  EXPECT_TRUE(NameMessages(env.debug).empty());
  EXPECT_EQ(transcoder.ReportEncodingName(), "windows-1252");
  // The accessor gives the normalised name, not the spelling ISO-8859-1 that the masthead used.
  EXPECT_EQ(transcoder.QvfEncodingName(), "ISO_8859-1:1987");
}

TEST_F(ClientTranscodeTest, UnreadableMastheadFallsBackToSettings) {
  Environment env;
  env.mastheadFails = true;
  // Set on purpose although the read fails: the report encoding below must be the platform
  // default, not this name.
  env.mastheadReport = "windows-1252";
  env.settings["_TVKClient_QvfEncoding_IANAName"] = "ISO-8859-1";
  ClientTranscoder transcoder(env.Services());
  transcoder.Initialize();
  // The order counts: the failed read is reported first, then the use of the settings.
  EXPECT_EQ(NameMessages(env.debug), (std::vector<std::string>{MastheadError, FromSettings}));
  EXPECT_EQ(transcoder.QvfEncodingName(), "ISO_8859-1:1987");
  EXPECT_EQ(transcoder.ReportEncodingName(), DefaultConverterEncodingName());
}

TEST_F(ClientTranscodeTest, OverrideToUTF8) {
  Environment env;
  env.settings["_TVKClient_ClientEncoding_OverrideToUTF8"] = "1";
  // The test must start outside UTF-8, so that a UTF-8 locale afterwards can only be the work of
  // Initialize.
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  ASSERT_FALSE(LocaleIsUTF8());
  ClientTranscoder transcoder(env.Services());
  transcoder.Initialize();
  // The switch of locale is seen at once, on this thread and on a new one.
  EXPECT_TRUE(LocaleIsUTF8());
  bool otherThreadSees = false;
  // The locale belongs to the whole process, so a thread started after the switch must get the
  // same answer as the one that made it. The join comes before the flag is read, so the two
  // threads do not race on it.
  std::thread([&] { otherThreadSees = LocaleIsUTF8(); }).join();
  EXPECT_TRUE(otherThreadSees);
  EXPECT_EQ(transcoder.LocalEncodingName(), "UTF-8");
  EXPECT_FALSE(transcoder.LocalNeedsTranscoding());
  // "en_US.UTF-8" is not installed here; the switch falls back to C.UTF-8.
  EXPECT_EQ(LocalTextEncodingName(), "utf-8");
  // The process-wide name and label are spelled in lower case, while the transcoder's accessor
  // above gives the normalised UTF-8. A plain string comparison would see two different names.
  EXPECT_EQ(LocalTextEncoding().Name().ToStdString(), "utf-8");
  ByteString local;
  // UTF-8 to UTF-8 needs no change, so the bytes come back as they went in.
  ASSERT_EQ(transcoder.UTF8ToLocal("caf\xC3\xA9", local).Code(), 0);
  EXPECT_EQ(Text(local.AsUText()), "caf\xC3\xA9");
}

// A name no converter opens is set aside: that encoding is UTF-8, the others are made as
// named, and one line names where the name came from.
TEST_F(ClientTranscodeTest, AnUnusableNameIsSetAsideAndTheOtherEncodersAreMade) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    std::string mastheadReport, mastheadContent;
    // True when the report encoding is the one replaced by UTF-8, false when it is the content
    // encoding. The other one is windows-1252 in every row.
    bool reportSetAside;
    std::string notice;
  };
  // In the deployment rows the content encoding has its own setting, which wins, so the unusable
  // deployment name reaches the report encoding alone and one notice is expected. Notices quote
  // the name as written, with a byte such as FF shown as an escape so that the line stays
  // readable.
  const std::vector<Case> cases = {
      {"unknown report name", {{"_TVKClient_ReportEncoding_IANAName", "no-such-charset-x"},
                               {"_TVKClient_QvfEncoding_IANAName", "windows-1252"}}, "", "", true,
       "The report encoding \"no-such-charset-x\" that _TVKClient_ReportEncoding_IANAName names opens no converter: "
       "it is set aside and the report encoding is UTF-8."},
      // The library would pass over the byte and open its default.
      {"content name of one byte FF", {{"_TVKClient_QvfEncoding_IANAName", "\xFF"},
                                       {"_TVKClient_ReportEncoding_IANAName", "windows-1252"}}, "", "", false,
       "The content encoding \"\\xff\" that _TVKClient_QvfEncoding_IANAName names opens no converter: it is set "
       "aside and the content encoding is UTF-8."},
      {"through the deployment setting", {{"_TVKClient_DeploymentEncoding_IANAName", "ISO 8859-1"},
                                          {"_TVKClient_QvfEncoding_IANAName", "windows-1252"}}, "", "", true,
       "The report encoding \"ISO 8859-1\" that _TVKClient_DeploymentEncoding_IANAName names opens no converter: it "
       "is set aside and the report encoding is UTF-8."},
      {"content UTF-16", {{"_TVKClient_QvfEncoding_IANAName", "UTF-16"},
                          {"_TVKClient_ReportEncoding_IANAName", "windows-1252"}}, "", "", false,
       "The content encoding \"UTF-16\" that _TVKClient_QvfEncoding_IANAName names does not keep ASCII as ASCII: it "
       "is set aside and the content encoding is UTF-8."},
      {"report UTF-32 through the deployment setting", {{"_TVKClient_DeploymentEncoding_IANAName", "UTF-32"},
                                                        {"_TVKClient_QvfEncoding_IANAName", "windows-1252"}}, "", "",
       true,
       "The report encoding \"UTF-32\" that _TVKClient_DeploymentEncoding_IANAName names does not keep ASCII as "
       "ASCII: it is set aside and the report encoding is UTF-8."},
      {"declared by the masthead", {}, "NoSuchCharset", "windows-1252", true,
       "The report encoding \"NoSuchCharset\" that the masthead names opens no converter: it is set aside and the "
       "report encoding is UTF-8."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env;
    env.settings = c.settings;
    env.mastheadReport = c.mastheadReport;
    env.mastheadContent = c.mastheadContent;
    ClientTranscoder transcoder(env.Services());
    transcoder.Initialize();
    EXPECT_EQ(transcoder.TakeSetAsideNotices(), std::vector<std::string>{c.notice});
    // Taking the notices empties the list, so each is handed out once.
    EXPECT_TRUE(transcoder.TakeSetAsideNotices().empty());
    // A name set aside does not count as a failed start-up; the notice is how it becomes known.
    EXPECT_EQ(transcoder.InitializationStatus(), "SUCCESS");
    EXPECT_EQ(c.reportSetAside ? transcoder.ReportEncodingName() : transcoder.QvfEncodingName(), "UTF-8");
    EXPECT_EQ(c.reportSetAside ? transcoder.QvfEncodingName() : transcoder.ReportEncodingName(), "windows-1252");
    EXPECT_TRUE(c.reportSetAside ? transcoder.QvfNeedsTranscoding() : transcoder.ReportNeedsTranscoding());

    LabelledString report;
    ASSERT_EQ(transcoder.UTF8ToReport("caf\xC3\xA9", report).Code(), 0);
    // If the report encoding was set aside it is UTF-8 and the text is unchanged; otherwise it is
    // windows-1252 and the last character is the one byte E9.
    EXPECT_EQ(Text(report.AsUText()), c.reportSetAside ? "caf\xC3\xA9" : "caf\xE9");
    EXPECT_EQ(transcoder.TakeFailureCount(0), 0u);
    EXPECT_TRUE(env.uiLog.empty());
  }
}

// The probe goes through the real converter both ways: the rule holds for every name, with no
// list of names to keep up.
TEST(KeepsASCIIAsASCII, HoldsForTheConvertersThatMapASCIIToItselfBothWays) {
  // The rows that are false fail for different reasons. UTF-16 and UTF-32 use more than one byte
  // for an ASCII character, the three IBM pages are EBCDIC, and UTF-7 and HZ give the ASCII
  // characters plus and tilde a special meaning. A name that opens no converter is false as well.
  const struct {
    const char* name;
    bool keeps;
  } cases[] = {
      {"UTF-8", true},        {"US-ASCII", true},    {"ISO-8859-1", true}, {"ISO-8859-15", true},
      {"windows-1252", true}, {"KOI8-R", true},      {"Shift_JIS", true},  {"EUC-JP", true},
      {"GB18030", true},      {"Big5", true},        {"windows-949", true}, {"", true},
      {"UTF-16", false},      {"UTF-16LE", false},   {"UTF-16BE", false},  {"UTF-32", false},
      {"UTF-32LE", false},    {"UTF-7", false},      {"IBM037", false},    {"IBM500", false},
      {"IBM930", false},      {"ISO-2022-JP", false}, {"HZ-GB-2312", false}, {"SCSU", false},
      {"BOCU-1", false},      {"NoSuchCharset", false},
  };
  for (const auto& c : cases) EXPECT_EQ(KeepsASCIIAsASCII(c.name), c.keeps) << c.name;
}

TEST_F(ClientTranscodeTest, SubstitutionSetting) {
  Environment env;
  env.settings["_TVKClient_ReportEncoding_IANAName"] = "windows-1252";
  env.settings["_TVKClient_Transcoding_EnableSubstitution"] = "1";
  ClientTranscoder transcoder(env.Services());
  transcoder.Initialize();
  LabelledString report;
  // The literal is split before the b because b is a hexadecimal digit and would otherwise be read
  // as part of the escape. The snowman is not in windows-1252, so substitution puts a question
  // mark in its place.
  ASSERT_LE(transcoder.UTF8ToReport("a\xE2\x98\x83" "b", report).Code(), 0);
  EXPECT_EQ(Text(report.AsUText()), "a?b");
}

// An ICU converter keeps state between calls and must not be used by two threads at once. Four
// threads make 200 round trips each through one transcoder, so encoders shared without a lock
// could show up here as failed or garbled conversions.
TEST_F(ClientTranscodeTest, ThreadsShareTheEncoders) {
  Environment env;
  env.settings["_TVKClient_QvfEncoding_IANAName"] = "Shift_JIS";
  ClientTranscoder transcoder(env.Services());
  transcoder.Initialize();
  const std::string kanji = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so the counters need no lock; they are read after all
  // threads have been joined.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        LabelledString qvf;
        UTF8String back;
        if (transcoder.UTF8ToQvf(kanji, qvf).Code() > 0 || transcoder.QvfToUTF8(qvf, back).Code() > 0 ||
            Text(back.AsUText()) != kanji)
          ++wrong[t];
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(ActionMastheadPath, EnvironmentOrBuiltInPath) {
  // The path is read once per process, and earlier tests of this binary have read it: each
  // case runs in a freshly started copy of the binary rather than a fork of this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child answers through its exit code, because its memory is not shared with this process.
  // For the same reason its environment changes need no undoing here.
  EXPECT_EXIT(
      {
        setenv("TVKClientActionMastheadPath", "/somewhere/masthead", 1);
        std::exit(GetActionMastheadPath() == "/somewhere/masthead" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Without the variable for the path itself, a fixed path is appended to the value of TVK_ROOT.
  EXPECT_EXIT(
      {
        unsetenv("TVKClientActionMastheadPath");
        setenv("TVK_ROOT", "/tmp/root", 1);
        std::exit(GetActionMastheadPath() == "/tmp/root/etc/opt/TVKClient/vuzazuvede.kvmh" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
