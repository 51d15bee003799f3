/*
 * Starts the cryptographic module under different settings and mastheads and compares what it
 * returns, says and leaves in its status. A test prepares a Root folder in its own process, then a
 * child points the environment at that folder, starts the module and sends back one line of fields
 * parted by "|", which the test compares. Checks that need a started module are passed to
 * FirstStartUp as a function, which runs in the same child after the start-up. Later tests compare
 * the ways of deciding on FIPS mode, and the last ones read the outcome through the "cryptography"
 * inspector.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crypto/crypto_module.h"
#include "crypto/keys.h"
#include "crypto/tests/crypto_test_context.h"
#include "crypto/tests/crypto_test_support.h"
#include "platform/lazy_binding.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/storage_locations.h"
#include "settings/settings_notices.h"
#include "settings/subsection_store.h"
#include "sites/masthead_headers/masthead_header_set.h"
#include "testsupport/peer.h"

namespace {

// The module switches once per process, so every case runs in a child of its own and reports
// back as text.
using CryptoTest::InChild;

// Global because Record is handed over as a plain function and can carry no state. Start-ups run
// in children only, so the test process's own list stays empty and each child begins with none.
std::vector<std::string> said;
void Record(const char* line) { said.emplace_back(line); }

// Empties the list as well, so a second call shows only what was said since the first. Every line
// ends in "|", and no lines give an empty text.
std::string Lines() {
  std::string text;
  for (const std::string& line : said) text += line + "|";
  said.clear();
  return text;
}

// A folder standing in for "/", with the agent's settings and a masthead.
class Root {
 public:
  Root() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char name[] = "/tmp/tvk_fips_XXXXXX";
    path_ = ::mkdtemp(name) ? name : "";
    TestPeer::Run("mkdir -p '" + path_ + "/var/opt/TVKClient' '" + path_ + "/empty'");
  }
  ~Root() { TestPeer::Run("rm -rf '" + path_ + "'"); }

  const std::string& Path() const { return path_; }
  std::string EmptyFolder() const { return path_ + "/empty"; }
  // Only names the path. Nothing exists there until WriteMasthead or a test puts something in
  // place, and some cases rely on its absence.
  FileLocation Masthead() const { return FileLocation(path_ + "/masthead.kvmh"); }

  // Replaces the whole settings file. The stream is a temporary, closed at the end of the
  // statement, so a child started afterwards reads the complete file.
  void SetFipsSetting(const std::string& value) const {
    std::ofstream(path_ + "/var/opt/TVKClient/tvkclient.config")
        << "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Cryptography_FipsMode]\nvalue = " << value
        << "\n";
  }
  // The header is present either way, with 1 or 0, so the value decides and not its presence.
  // Binary mode keeps the line ends as written.
  void WriteMasthead(bool requiresFips) const {
    std::ofstream(Masthead().NativePath(), std::ios::binary)
        << "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"m\"\r\n"
        << "X-Tarnel-Site-Name: ActionSite\r\n"
        << (requiresFips ? "X-TVK-Require-FIPS-Cryptography: 1\r\n" : "X-TVK-Require-FIPS-Cryptography: 0\r\n")
        << "\r\n--m\r\nContent-Type: text/plain\r\n\r\nbody\r\n--m--\r\n";
  }

 private:
  std::string path_;
};

// Runs the first start-up in a child with TVK_ROOT at the root and TVK_LIBPATH at its empty
// folder (no FIPS provider there, nor on this machine).
std::string FirstStartUp(const Root& root, unsigned level, const std::function<std::string()>& after = {}) {
  // The environment is changed inside the child, before the module first looks at it, and so does
  // not leak into later tests.
  return InChild([&] {
    ::setenv("TVK_ROOT", root.Path().c_str(), 1);
    ::setenv("TVK_LIBPATH", root.EmptyFolder().c_str(), 1);
    // Has to finish before the report is put together, since the lines and the status below are
    // its results.
    const bool result = InitializeCryptoModule(root.Masthead(), Record, level);
    // An ordinary start at level 2 reads "true|Cryptographic module initialized
    // successfully.|status=ordinary:|initialized=yes|fips=no". The status text follows the colon
    // and is empty when there is nothing to tell.
    std::string report = std::string(result ? "true" : "false") + "|" + Lines() +
                         "status=" + (CryptoModuleStatus::FipsModeFlag() ? "fips" : "ordinary") + ":" +
                         CryptoModuleStatus::Text() + "|initialized=" + (IsOpenSSLInitialized() ? "yes" : "no") +
                         "|fips=" + (IsFIPSModeEnabled() ? "yes" : "no");
    // Without a function given, `after` is empty and tests as false, so the report ends with the
    // fips field.
    if (after) report += "|" + after();
    return report;
  });
}

// Searching backwards from position 0 can match at the very start only.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Level 2 tells the outcome; level 3 adds the reason for the mode before it and the library's
// version after it.
TEST(CryptoModule, OrdinaryModeByDefault) {
  Root root;
  root.WriteMasthead(false);
  EXPECT_EQ(FirstStartUp(root, 2),
            "true|Cryptographic module initialized successfully.|status=ordinary:|initialized=yes|fips=no");
  // The masthead now asks for FIPS, so this shows that "none" in the settings outweighs it.
  root.SetFipsSetting("none");
  root.WriteMasthead(true);
  EXPECT_EQ(FirstStartUp(root, 3),
            "true|FIPS mode disabled by setting.|Cryptographic module initialized successfully.|Using library " +
                std::string(OpenSSL_version(OPENSSL_VERSION)) + "|status=ordinary:|initialized=yes|fips=no");
}

// At the levels that say nothing of the library's own outcome, ordinary mode is brought up by
// the library's first call, before that call goes on: where the library is bound on first use,
// a start-up alone leaves it unloaded.
TEST(CryptoModule, OrdinaryStartUpWaitsForTheLibrarysFirstCall) {
  Root root;
  root.WriteMasthead(false);
  const std::string report = InChild([&] {
    ::setenv("TVK_ROOT", root.Path().c_str(), 1);
    // A program that links the library directly has it loaded from the beginning, so the test
    // compares with this earlier state and does not demand "not loaded".
    const bool loadedBefore = LazyBinding::IsLoaded("crypto");
    std::string text = InitializeCryptoModule(root.Masthead(), Record, 1) ? "true|" : "false|";
    text += Lines();
    // Has to be asked before the ASN1 call further down, which would itself load a library bound
    // on first use.
    text += LazyBinding::IsLoaded("crypto") == loadedBefore ? "unchanged|" : "loaded|";
    text += std::string(IsOpenSSLInitialized() ? "initialized|" : "uninitialized|") +
            (IsFIPSModeEnabled() ? "fips|" : "ordinary|");
    // The first call finds the providers in place and the start-up's string mask set.
    text += ASN1_STRING_get_default_mask() == 0xFFFFFFFFUL ? "mask|" : "no mask|";
    // Asked after the first library call, which is the one that must have brought up the
    // providers.
    text += OSSL_PROVIDER_available(nullptr, "default") == 1 ? "provider" : "no provider";
    return text;
  });
  EXPECT_EQ(report, "true|unchanged|initialized|ordinary|mask|provider");
}

TEST(CryptoModule, VersionTextIsTheLibrarys) {
  if (!TestPeer::Available("openssl")) GTEST_SKIP() << "openssl not installed";
  Root root;
  const std::string report = FirstStartUp(root, 0, [] { return GetOpenSSLVersionText(); });
  // The version is the last field, so it starts after the last "|". At level 0 no lines are said
  // that could get in between.
  const std::string version = report.substr(report.rfind('|') + 1);
  const std::string theirs = TestPeer::Run("openssl version");
  EXPECT_TRUE(StartsWith(version, "OpenSSL 3.")) << version;
  // "OpenSSL x.y.z date (Library: OpenSSL x.y.z date)" when the tool and library differ in
  // build, else the library's text alone.
  EXPECT_NE(theirs.find(version), std::string::npos) << theirs;
}

TEST(CryptoModule, RequiredFipsThatCannotBeEnteredFails) {
  Root root;
  // Three spellings of one value: letter case must not matter.
  for (const char* value : {"required", "REQUIRED", "Required"}) {
    root.SetFipsSetting(value);
    // RequireOpenSSLInitialized is tried in the child after the failed start-up, and "refused"
    // means that it threw.
    const std::string report = FirstStartUp(root, 3, [] {
      try {
        RequireOpenSSLInitialized();
        return std::string("usable");
      } catch (const OpenSSLNotInitialized&) {
        return std::string("refused");
      }
    });
    // No masthead file at all: the setting decides alone.
    EXPECT_TRUE(StartsWith(report, "false|FIPS mode enabled by setting.|Cryptographic module failed to initialize "
                                   "required FIPS mode:"))
        << report;
    // The reason after the colon is searched for its fixed part only, not compared whole.
    EXPECT_NE(report.find("TVK_FIPS_mode_set_Failed"), std::string::npos) << report;
    EXPECT_NE(report.find("status=fips:Cryptographic module failed to initialize required FIPS mode:"), std::string::npos);
    // "status=fips" tells which mode was wanted and "fips=no" which one is in force. When required
    // FIPS mode fails there is no fallback, so the module also counts as not initialized.
    EXPECT_NE(report.find("|initialized=no|fips=no|refused"), std::string::npos) << report;
  }
  // Level 0 says nothing, yet the status carries the failure.
  const std::string quiet = FirstStartUp(root, 0);
  EXPECT_TRUE(StartsWith(quiet, "false|status=fips:Cryptographic module failed to initialize required FIPS mode:"))
      << quiet;
}

TEST(CryptoModule, OptionalFipsFromTheMastheadFallsBackToOrdinaryMode) {
  Root root;
  root.WriteMasthead(true);
  // Neither an empty value nor an unknown one such as "yes" decides anything, so the masthead's
  // request stands, but as an optional one.
  for (const char* setting : {"", "yes"}) {
    root.SetFipsSetting(setting);
    const std::string report = FirstStartUp(root, 2, [] {
      RequireOpenSSLInitialized();
      // Making a real key proves that the library works after the fallback, beyond merely
      // reporting itself initialized. The temporary key lives until the comparison is done.
      return EVP_PKEY_get_bits(GenerateRSAKey(2048).get()) == 2048 ? std::string("key made") : std::string("no key");
    });
    EXPECT_TRUE(StartsWith(report, "true|Cryptographic module failed to enter optional FIPS mode:")) << report;
    // The status keeps the wanted mode and the reason even though the start-up returned true and
    // goes on in ordinary mode.
    EXPECT_NE(report.find("status=fips:Cryptographic module failed to enter optional FIPS mode:"), std::string::npos);
    EXPECT_NE(report.find("|initialized=yes|fips=no|key made"), std::string::npos) << report;
  }
}

TEST(CryptoModule, MastheadThatIsNoFileAsksForNothing) {
  Root root;
  const std::string masthead = root.Masthead().NativePath();
  // A folder in the masthead's place must count as no masthead, and not as a failure.
  ASSERT_EQ(::mkdir(masthead.c_str(), 0755), 0);
  // 36 is the length of the expected text: "true|" has 5 characters, the sentence 30 and the
  // closing bar 1.
  EXPECT_EQ(FirstStartUp(root, 3).substr(0, 36), "true|FIPS mode disabled by default.|");
  ::rmdir(masthead.c_str());
  // The folder has to be gone first, as symlink fails on an existing path. The link's target does
  // not exist.
  ASSERT_EQ(::symlink((root.Path() + "/nowhere").c_str(), masthead.c_str()), 0);
  EXPECT_EQ(FirstStartUp(root, 3).substr(0, 36), "true|FIPS mode disabled by default.|");
}

TEST(CryptoModule, LaterCallsOnlyCompare) {
  Root root;
  root.WriteMasthead(false);
  // Runs in the child that has already started the module, so the calls in here are the second and
  // the third.
  const std::string report = FirstStartUp(root, 2, [&] {
    std::string text = InitializeCryptoModule(root.Masthead(), Record, 2) ? "true|" : "false|";
    text += Lines() + CryptoModuleStatus::Text() + "|matches=" + (CryptoModuleStatus::FipsModeMatches() ? "yes" : "no");
    // The child rewrites the file its first start-up went by, then has the settings refreshed
    // before the third call compares them.
    root.SetFipsSetting("required");
    RefreshSettingsFiles();
    text += std::string("|") + (InitializeCryptoModule(root.Masthead(), Record, 2) ? "true|" : "false|");
    // The third call still returns true: the wanted mode is now fips and the status asks for a
    // restart, while the mode in force stays ordinary. That is why "matches" turns to no.
    text += Lines() + (CryptoModuleStatus::FipsModeFlag() ? "fips:" : "ordinary:") + CryptoModuleStatus::Text() +
            "|matches=" + (CryptoModuleStatus::FipsModeMatches() ? "yes" : "no") +
            "|fips=" + (IsFIPSModeEnabled() ? "yes" : "no");
    return text;
  });
  EXPECT_EQ(report,
            "true|Cryptographic module initialized successfully.|status=ordinary:|initialized=yes|fips=no|"
            "true|Cryptographic module already initialized.|Already in desired FIPS mode.|matches=yes|"
            "true|FIPS mode changed, restart required.|fips:Restart required.|matches=no|fips=no");
}

TEST(CryptoModule, ProviderFolderComesFromTheEnvironmentFirst) {
  Root root;
  const std::string report = InChild([&] {
    ::setenv("TVK_ROOT", root.Path().c_str(), 1);
    const FileLocation executable(root.Path() + "/bin/TVKClient");
    // The file and its folder must really exist, because a location that cannot be examined raises
    // InvalidStats, as the last step here shows.
    TestPeer::Run("mkdir -p '" + root.Path() + "/bin' && touch '" + root.Path() + "/bin/TVKClient'");
    ::unsetenv("TVK_LIBPATH");
    // With the variable unset, a file gives the folder it lies in, and no location at all gives
    // the fixed folder below the root.
    std::string text = FipsProviderFolder(&executable) + "|" + FipsProviderFolder(nullptr);
    const FileLocation folder(root.Path() + "/bin");
    // A folder is returned as it is, not replaced by its parent.
    text += "|" + FipsProviderFolder(&folder);
    ::setenv("TVK_LIBPATH", "", 1);
    // Set but empty is not the same as unset: the executable is now ignored and the fixed folder
    // is used.
    text += "|" + FipsProviderFolder(&executable);
    ::setenv("TVK_LIBPATH", "/elsewhere", 1);
    text += "|" + FipsProviderFolder(&executable);
    // TVK_LIBPATH still holds "/elsewhere" here, yet the missing location raises, so it is
    // examined even when the variable would supply the answer.
    try {
      const FileLocation missing(root.Path() + "/missing");
      FipsProviderFolder(&missing);
    } catch (const InvalidStats&) {
      text += "|InvalidStats";
    }
    return text;
  });
  const std::string bin = root.Path() + "/bin";
  const std::string fallback = root.Path() + "/opt/TVKClient/bin";
  EXPECT_EQ(report, bin + "|" + fallback + "|" + bin + "|" + fallback + "|/elsewhere|InvalidStats");
}

TEST(CryptoModule, LoadingTheFipsProviderFromAnEmptyFolderFails) {
  Root root;
  const std::string report = InChild([&] {
    ::setenv("TVK_LIBPATH", root.EmptyFolder().c_str(), 1);
    try {
      // Two null arguments leave the environment as the only source of the folder, and the empty
      // one holds no configuration to load.
      LoadFIPSProvider(nullptr, nullptr);
      return std::string("loaded");
    } catch (const Load_Fips_Configuration_Failed&) {
      return std::string("no configuration");
    }
  });
  EXPECT_EQ(report, "no configuration");
}

TEST(CryptoModule, SettingDecidesBeforeTheMasthead) {
  Root root;
  // A value outside the allowed ones leaves it to the masthead, as "optional" does: told so.
  const auto told = [](const std::string& value) {
    return "|The setting _TVKClient_Cryptography_FipsMode holds \"" + value +
           "\", which is not one of required, optional, none: the default \"optional\" is used.";
  };
  // Each row gives the setting, whether the masthead asks for FIPS, the expected mode and the
  // expected notice. "NONE" is accepted in capitals, "required!" does not pass for "required", and
  // an empty value falls to the masthead without a notice.
  const struct {
    const char* setting;
    bool masthead;
    ConfiguredFipsMode mode;
    std::string line;
  } cases[] = {
      {"required", false, ConfiguredFipsMode::EnabledBySetting, ""},
      {"NONE", true, ConfiguredFipsMode::DisabledBySetting, ""},
      {"yes", true, ConfiguredFipsMode::EnabledByMasthead, told("yes")},
      {"yes", false, ConfiguredFipsMode::DisabledByDefault, told("yes")},
      {"", true, ConfiguredFipsMode::EnabledByMasthead, ""},
      {"required!", false, ConfiguredFipsMode::DisabledByDefault, told("required!")},
  };
  for (const auto& c : cases) {
    root.SetFipsSetting(c.setting);
    const std::string report = InChild([&] {
      ::setenv("TVK_ROOT", root.Path().c_str(), 1);
      // Static, so that the lambda below can add to it without capturing anything.
      static std::string lines;
      SettingsNotices::Install([](UText line) { lines += "|" + line.ToStdString(); });
      const ConfiguredFipsMode mode = ReadFipsModeSetting(c.masthead);
      // Read a second time on purpose: the expected text holds the notice once, so repeating the
      // read must not repeat the notice.
      ReadFipsModeSetting(c.masthead);
      return std::to_string(static_cast<unsigned>(mode)) + lines;
    });
    EXPECT_EQ(report, std::to_string(static_cast<unsigned>(c.mode)) + c.line) << c.setting << c.masthead;
  }
  root.WriteMasthead(true);
  EXPECT_TRUE(ReadMastheadFipsMode(root.Masthead()));
  root.WriteMasthead(false);
  EXPECT_FALSE(ReadMastheadFipsMode(root.Masthead()));
  // The header asks for FIPS, but without the multipart content type the file is no masthead, and
  // its header does not count.
  std::ofstream(root.Masthead().NativePath()) << "X-TVK-Require-FIPS-Cryptography: 1\r\n\r\nnot a masthead\r\n";
  EXPECT_FALSE(ReadMastheadFipsMode(root.Masthead()));
}

// The start-up reads the masthead once for the encodings and the FIPS decision: from that one
// read the decision is the one reading the file itself gives, failures included.
TEST(CryptoModule, AMastheadReadOnceDecidesAsReadingItAgain) {
  Root root;
  root.SetFipsSetting("");
  const std::string masthead = root.Masthead().NativePath();
  // Turns a decision into its number and a failure into the name of its type, so that both ways of
  // reading can be compared even when they throw. Caught by reference, the exception keeps its
  // actual type for typeid.
  auto outcome = [](const std::function<ConfiguredFipsMode()>& decide) {
    try {
      return std::to_string(static_cast<unsigned>(decide()));
    } catch (const std::exception& failure) {
      return std::string("raised ") + typeid(failure).name();
    }
  };
  // Each entry puts one kind of thing at the masthead's path. They rely on the path being free,
  // which the loop sees to before each one.
  const std::vector<std::pair<const char*, std::function<void()>>> kinds = {
      {"absent", [] {}},
      {"fips", [&] { root.WriteMasthead(true); }},
      {"ordinary", [&] { root.WriteMasthead(false); }},
      {"no masthead", [&] { std::ofstream(masthead) << "X-TVK-Require-FIPS-Cryptography: 1\r\n\r\nplain\r\n"; }},
      {"cut short", [&] { std::ofstream(masthead) << "Content-Type: multipart/related; boundary=\"m\"\r\nX-TVK-Req"; }},
      {"folder", [&] { ::mkdir(masthead.c_str(), 0755); }},
      {"dangling link", [&] { ::symlink((root.Path() + "/nowhere").c_str(), masthead.c_str()); }},
      {"link to fips", [&] {
         // Written in place first, then moved aside and linked to, so the path is a link to a
         // complete masthead that asks for FIPS.
         root.WriteMasthead(true);
         ::rename(masthead.c_str(), (root.Path() + "/target.kvmh").c_str());
         ::symlink((root.Path() + "/target.kvmh").c_str(), masthead.c_str());
       }},
  };
  for (const auto& [name, make] : kinds) {
    // Clears what the previous kind left, the link's target too. Otherwise mkdir and symlink would
    // fail, and writing could go through an old link.
    TestPeer::Run("rm -rf '" + masthead + "' '" + root.Path() + "/target.kvmh'");
    make();
    const std::string report = InChild([&] {
      ::setenv("TVK_ROOT", root.Path().c_str(), 1);
      const std::string again = outcome([&] { return ReadConfiguredFipsMode(root.Masthead()); });
      FileStatus status;
      // LStat describes a link itself and does not follow it, so the single read below gets a
      // link's own status for the two link kinds.
      FileStatus::LStat(status, root.Masthead());
      const MastheadStartUpRead once(root.Masthead(), status);
      return again + "|" + outcome([&] { return ReadConfiguredFipsMode(once); });
    });
    const std::size_t bar = report.find('|');
    // Compares the halves with each other and not with a fixed mode, so the test holds whatever
    // the right answer for a kind is.
    EXPECT_EQ(report.substr(0, bar), report.substr(bar + 1)) << name;
  }
}

// What the "cryptography" inspector shows after each kind of start-up.
std::string CryptographyAnswers() {
  // Built anew on each call, so it can run inside a child after a start-up or, as one test does,
  // without any.
  CryptoTestContext context;
  CompiledGuardPtr guard(CompiledGuard::Create(&context));
  std::string text;
  for (const char* property : {"fips mode", "desired fips mode", "fips mode failure message", "version"})
    text += Evaluate(*guard, std::string(property) + " of cryptography") + "|";
  return text;
}

TEST(CryptographyInspector, OrdinaryStartUp) {
  Root root;
  root.WriteMasthead(false);
  const std::string report = FirstStartUp(root, 1, CryptographyAnswers);
  // Level 1 says nothing of an ordinary success, so the status follows "true|" directly. With no
  // failure to tell, the failure message is an error and not an empty string.
  EXPECT_EQ(report, "true|status=ordinary:|initialized=yes|fips=no|boolean: False|boolean: False|Error: ArgumentDoesNotExist|"
                    "string: " + std::string(OpenSSL_version(OPENSSL_VERSION)) + "|");
}

TEST(CryptographyInspector, OptionalFipsThatFailedShowsWhy) {
  Root root;
  root.WriteMasthead(true);
  const std::string report = FirstStartUp(root, 0, CryptographyAnswers);
  const std::string status = "status=fips:";
  const std::size_t at = report.find(status);
  ASSERT_NE(at, std::string::npos) << report;
  // Cuts out the text between "status=fips:" and the next bar. With the status at 5, its 12
  // characters end at 17, so a bar at 90 leaves 73 characters.
  const std::string text = report.substr(at + status.size(), report.find('|', at) - at - status.size());
  EXPECT_TRUE(StartsWith(text, "Cryptographic module failed to enter optional FIPS mode:")) << text;
  // The inspector must repeat the status text word for word, and show FIPS as desired but not in
  // force.
  EXPECT_NE(report.find("|fips=no|boolean: False|boolean: True|string: " + text + "|string: OpenSSL "), std::string::npos)
      << report;
}

TEST(CryptographyInspector, BeforeStartUpThereIsNoVersion) {
  const std::string report = InChild([] {
    // Cleared first, so that the "no report" answer does not depend on what was set earlier in the
    // process.
    FipsReportStatus::Clear();
    FipsStatus status;
    EvalFipsContext().GetFipsStatus(status);
    return (status.reportStatusPresent ? "report|" : "no report|") + CryptographyAnswers();
  });
  EXPECT_EQ(report, "no report|boolean: False|boolean: False|Error: ArgumentDoesNotExist|Error: ArgumentDoesNotExist|");
}

TEST(CryptographyInspector, ReportStatusOnceSet) {
  // An empty text still counts as a report: its presence is kept apart from its contents.
  FipsReportStatus::Set(1, 1, "");
  FipsStatus status;
  EvalFipsContext().GetFipsStatus(status);
  EXPECT_TRUE(status.reportStatusPresent);
  EXPECT_EQ(status.reportStatusValues[0], 1);
  EXPECT_EQ(status.reportStatusValues[1], 1);
  EXPECT_EQ(status.reportStatusText, "");
  // This test runs in the test process itself, so the report is taken back before other tests can
  // see it.
  FipsReportStatus::Clear();
}

}  // namespace
