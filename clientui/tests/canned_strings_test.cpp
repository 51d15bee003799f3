// The canned texts with and without overrides, in a UTF-8 locale and in an ISO-8859-1 locale
// built with localedef; the quiet-period times in a real time zone, with python's zoneinfo as
// the oracle of its current offset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "clientui/canned_strings.h"
#include "testsupport/peer.h"
#include "text/format/format_parser.h"

namespace {

std::string Str(const AutoUString<UTF8>& text) { return text.AsUText().ToStdString(); }
std::string Str(const DisplayText& text) {
  // The zero byte that Xt needs follows the text inside its storage.
  EXPECT_LT(text.Size(), text.Capacity());
  EXPECT_EQ(DisplayCString(text)[text.Size()], '\0');
  return std::string(text.begin(), text.end());
}

// A table attached to the process-wide context for the scope's lifetime; it keeps its text.
class Overrides {
 public:
  explicit Overrides(std::string lines) : text_(std::move(lines)), table_(UText(text_), "test"),
                                          scope_(table_, FormatOverrideContext::Instance()) {}

 private:
  std::string text_;
  FormatOverrideTable table_;
  FormatOverrideScope scope_;
};

class CannedStrings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8")); }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

struct TextCase {
  const char* what;
  std::function<std::string()> text;
  std::string expected;
};

TEST_F(CannedStrings, BuiltInTextsWithoutOverrides) {
  const TextCase cases[] = {
      {"new offers 0", [] { return Str(NewOffersText(0)); }, "You Have 0 New Offers"},
      {"new offers 1", [] { return Str(NewOffersText(1)); }, "You Have 1 New Offer"},
      {"new offers 2", [] { return Str(NewOffersText(2)); }, "You Have 2 New Offers"},
      {"new offers negative is unsigned", [] { return Str(NewOffersText(-1)); }, "You Have 4294967295 New Offers"},
      {"pending 0", [] { return Str(PendingActionsText(0)); }, "Click to open Vantor Tessrel"},
      {"pending 1", [] { return Str(PendingActionsText(1)); }, "You have 1 pending action."},
      {"pending 7", [] { return Str(PendingActionsText(7)); }, "You have 7 pending actions."},
      {"tab escape", [] { return Str(GetCannedText(CannedText::CopyMenu)); }, "&Copy\tCtrl-C"},
      {"cut escape", [] { return Str(GetCannedText(CannedText::CutMenu)); }, "Cu&t\tCtrl-X"},
      {"version", [] { return Str(VersionText()); }, "Vantor Tessrel version 11.0.5.203"},
      {"display entry", [] { return Str(GetCannedText(CannedText::TakeAllActions)); }, "Take All Actions"},
      {"utf-8 entry", [] { return Str(GetCannedText(CannedText::RestartNow)); }, "Restart Now"},
      {"two sentences", [] { return Str(GetCannedText(CannedText::ShutdownRequest)); },
       "Your system administrator is requesting that you shutdown your computer.  Please save any unsaved work and "
       "then take this action to shutdown your computer."},
      {"null lookup is empty", [] { return Str(GetCannedString(LookupCannedText(nullptr))); }, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text(), c.expected) << c.what;
}

TEST_F(CannedStrings, OverridesReplaceMoveAndRepeatPlaceholders) {
  const Overrides overrides(
      "Take All Actions\tAlles ausf\xC3\xBChren\n"
      "You have {number} pending actions.\t{number} of {number} waiting\n"
      "You Have {number} New Offers\t{number}!\n"
      "You have 1 pending action.\tOne left\n"
      "Your administrator has disabled this feature between {start} and {end}.\tuntil {end}, from {start}, "
      "until {end}\n");
  const TextCase cases[] = {
      {"replacement", [] { return Str(GetCannedText(CannedText::TakeAllActions)); }, "Alles ausf\xC3\xBChren"},
      {"repeated number", [] { return Str(PendingActionsText(3)); }, "3 of 3 waiting"},
      {"singular replaced", [] { return Str(PendingActionsText(1)); }, "One left"},
      {"offers", [] { return Str(NewOffersText(12)); }, "12!"},
      {"times moved and repeated", [] { return Str(QuietFeatureDisabledText(3600000000LL * 5, 3600000000LL * 6)); },
       "until 06:00:00, from 05:00:00, until 06:00:00"},
      {"untouched entry", [] { return Str(GetCannedText(CannedText::Accept)); }, "Accept"},
  };
  const char* zone = std::getenv("TZ");
  const std::string saved = zone ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  for (const auto& c : cases) EXPECT_EQ(c.text(), c.expected) << c.what;
  if (zone) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST_F(CannedStrings, QuietPeriodShowsLocalTimesOfDay) {
  const char* zone = std::getenv("TZ");
  const std::string saved = zone ? zone : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // The texts use the offset that is local now, whatever the instants' own dates.
  const std::string offset = TestPeer::Run(
      "python3 -c 'from datetime import datetime; from zoneinfo import ZoneInfo; "
      "print(int(datetime.now(ZoneInfo(\"Europe/Berlin\")).utcoffset().total_seconds()))'");
  ASSERT_FALSE(offset.empty());
  const std::int64_t zoneSeconds = std::stoll(offset);
  const std::int64_t day = 20000LL * 86400;
  const std::int64_t start = (day + 21 * 3600 - zoneSeconds) * 1000000;
  const std::int64_t end = (day + 86400 + 6 * 3600 + 30 * 60 - zoneSeconds) * 1000000;
  EXPECT_EQ(Str(QuietFeatureDisabledText(start, end)),
            "Your administrator has disabled this feature between 21:00:00 and 06:30:00.");
  EXPECT_EQ(Str(QuietApplicationClosingText(start, end)),
            "Your administrator has disabled the Vantor Tessrel between 21:00:00 and 06:30:00.  The application "
            "will now close.");
  if (zone) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

class CannedStringsInLatin1 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::filesystem::temp_directory_path() / ("tvk-canned-locales-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    TestPeer::Run("localedef -i en_US -f ISO-8859-1 " + (folder_ / "en_US.ISO-8859-1").string() + " 2>&1");
    setenv("LOCPATH", folder_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("LOCPATH");
    std::filesystem::remove_all(folder_);
  }
  void SetUp() override {
    if (!std::setlocale(LC_CTYPE, "en_US.ISO-8859-1")) GTEST_FAIL() << "the ISO-8859-1 locale could not be built";
  }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }

  static inline std::filesystem::path folder_;
};

TEST_F(CannedStringsInLatin1, TextsTheLocaleCannotShowFallBack) {
  const std::string cjk = "\xE5\x85\xA8\xE9\x83\xA8";  // two CJK ideographs
  const Overrides overrides("Take All Actions\t" + cjk + "\nAccept\tAkzept\xC3\xA9\n" +
                            "You have {number} pending actions.\t{number} " + cjk + "\nDashboard\t" + cjk + "\n");
  const TextCase cases[] = {
      {"unrepresentable replacement", [] { return Str(GetCannedText(CannedText::TakeAllActions)); },
       "<Invalid String>"},
      {"unrepresentable with argument", [] { return Str(PendingActionsText(4)); }, "<Invalid String>"},
      {"latin-1 replacement converts", [] { return Str(GetCannedText(CannedText::Accept)); }, "Akzept\xE9"},
      {"utf-8 form is not converted", [] { return Str(GetCannedText(CannedText::Dashboard)); }, cjk},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text(), c.expected) << c.what;

  // The fallback is itself a text that overrides may replace.
  const Overrides fallback("<Invalid String>\tUng\xC3\xBCltig\n");
  EXPECT_EQ(Str(GetCannedText(CannedText::TakeAllActions)), "Ung\xFCltig");
  // A fallback that cannot be shown either is the caller's failure.
  const Overrides badFallback("<Invalid String>\t" + cjk + "\n");
  EXPECT_ANY_THROW(GetCannedText(CannedText::TakeAllActions));
  // Without a fallback of its own, a conversion failure reaches the caller.
  EXPECT_ANY_THROW(ToLocalDisplayString(UText(cjk)));
}

TEST_F(CannedStringsInLatin1, FormattingFailuresPropagate) {
  const Overrides overrides(
      "Take All Actions\t{oops\nYou have {number} pending actions.\t{count}\n");
  EXPECT_THROW(GetCannedText(CannedText::TakeAllActions), BadFormatStringError);
  EXPECT_THROW(PendingActionsText(5), UndefinedFormatVariable);
}

}  // namespace
