// The locale conversions in a UTF-8 locale, an ISO-8859-1 locale and an EUC-JP locale; the two
// 8-bit locales are built with localedef into a temporary folder that LOCPATH points at.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/peer.h"
#include "platform/local_text.h"
#include "text/strings/local_conversions.h"
#include "text/strings/stream_transcoder.h"

namespace {

class LocaleConversions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::filesystem::temp_directory_path() / ("tvk-locales-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    for (const char* definition : {"-i en_US -f ISO-8859-1 en_US.ISO-8859-1", "-i ja_JP -f EUC-JP ja_JP.EUC-JP"}) {
      const std::string s = definition;
      const std::string name = s.substr(s.rfind(' ') + 1);
      TestPeer::Run("localedef " + s.substr(0, s.rfind(' ')) + " " + (folder_ / name).string() + " 2>&1");
    }
    setenv("LOCPATH", folder_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("LOCPATH");
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }

  static void UseLocale(const char* name) {
    if (!std::setlocale(LC_CTYPE, name)) GTEST_FAIL() << "locale " << name << " could not be built";
  }

  static inline std::filesystem::path folder_;
};

TEST_F(LocaleConversions, UTF8LocalePassesBytesUnchanged) {
  UseLocale("C.UTF-8");
  EXPECT_TRUE(LocaleIsUTF8());
  EXPECT_EQ(ConvertUTF8ToLocal8Bit("caf\xC3\xA9"), UText("caf\xC3\xA9"));
  EXPECT_EQ(ConvertToLocalUTF16("caf\xC3\xA9").AsUText().View(), u"caf\u00E9");
  EXPECT_EQ(ConvertLocal8BitToUTF32("\xE2\x82\xAC").AsUText().View(), U"\u20AC");
  EXPECT_EQ(ConvertUTF16ToLocal8Bit(AsUText16(u"\u20AC")), UText("\xE2\x82\xAC"));
  EXPECT_EQ(ConvertUTF32ToLocal8Bit(AsUText32(U"\u20AC")), UText("\xE2\x82\xAC"));
}

// In a UTF-8 locale the bytes that are UTF-8 pass unchanged, and malformed ones fail as the
// C library's conversion fails them in any other locale; Python's strict decoder tells which
// is which.
TEST_F(LocaleConversions, UTF8LocaleRefusesMalformedBytes) {
  UseLocale("C.UTF-8");
  const std::string cases[] = {
      "",         "plain",        "caf\xC3\xA9",    "\xF0\x9F\x98\x80", std::string("a\0b", 3),
      "a\xFF",    "\xC0\x80",     "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82",
      "\x80tail", "x\xFE\xFF",
  };
  std::string arguments;
  for (const std::string& bytes : cases) arguments += " '" + TestPeer::Hex(bytes) + "'";
  // One line per case: 1 when the bytes decode.
  const std::string verdicts = TestPeer::Run(
      "python3 -c \"import sys\n"
      "for a in sys.argv[1:]:\n"
      "  try: bytes.fromhex(a).decode('utf-8'); print(1)\n"
      "  except UnicodeDecodeError: print(0)\"" +
      arguments);
  ASSERT_EQ(verdicts.size(), 2 * std::size(cases)) << verdicts;
  std::size_t at = 0;
  for (const std::string& bytes : cases) {
    const bool valid = verdicts[2 * at++] == '1';
    const UText text(bytes.data(), bytes.size());
    if (valid) {
      EXPECT_EQ(ConvertLocal8BitToUTF8(text), text) << TestPeer::Hex(bytes);
      EXPECT_EQ(LocalText::Local8BitToUTF8(text), bytes) << TestPeer::Hex(bytes);
    } else {
      EXPECT_THROW(ConvertLocal8BitToUTF8(text), UnixPlatform::MultiByteToWideConvertError) << TestPeer::Hex(bytes);
      EXPECT_ANY_THROW(LocalText::Local8BitToUTF8(text)) << TestPeer::Hex(bytes);
    }
  }
}

TEST_F(LocaleConversions, TheUTF8AnswerFollowsEveryLocaleChange) {
  const struct {
    const char* locale;
    bool isUTF8;
  } steps[] = {{"C.UTF-8", true}, {"en_US.ISO-8859-1", false}, {"C.UTF-8", true}, {"C", false},
               {"ja_JP.EUC-JP", false}, {"C.UTF-8", true}};
  for (const auto& step : steps) {
    UseLocale(step.locale);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(LocaleIsUTF8(), step.isUTF8) << step.locale;
  }
  // Threads that ask together each get the answer of the locale in force.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i)
        if (!LocaleIsUTF8()) ++wrong;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The C locale's ASCII passes plain text unchanged, and ends a text at its first NUL as the
// C library's conversion does in every locale that is not UTF-8.
TEST_F(LocaleConversions, CLocaleEndsTextAtItsFirstNul) {
  UseLocale("C");
  EXPECT_FALSE(LocaleIsUTF8());
  EXPECT_EQ(ConvertLocal8BitToUTF8("plain"), UText("plain"));
  EXPECT_EQ(ConvertUTF8ToLocal8Bit("plain"), UText("plain"));
  EXPECT_EQ(ConvertLocal8BitToUTF8(UText("ab\0cd", 5)), UText("ab"));
  EXPECT_EQ(ConvertUTF8ToLocal8Bit(UText("ab\0cd", 5)), UText("ab"));
}

TEST_F(LocaleConversions, Latin1Locale) {
  UseLocale("en_US.ISO-8859-1");
  EXPECT_FALSE(LocaleIsUTF8());
  EXPECT_EQ(ConvertLocal8BitToUTF8("caf\xE9 \xFF"), UText("caf\xC3\xA9 \xC3\xBF"));
  EXPECT_EQ(ConvertUTF8ToLocal8Bit("caf\xC3\xA9"), UText("caf\xE9"));
  EXPECT_EQ(ConvertToLocalUTF16("\xE9").AsUText().View(), u"\u00E9");
  EXPECT_EQ(ConvertLocal8BitToUTF32("\xE9").AsUText().View(), U"\u00E9");
  // Only up to the first NUL.
  EXPECT_EQ(ConvertLocal8BitToUTF8(UText("ab\0cd", 5)), UText("ab"));
  EXPECT_EQ(ConvertUTF8ToLocal8Bit(UText("ab\0cd", 5)), UText("ab"));
  // The euro sign has no place in ISO-8859-1; malformed UTF-8 fails before the C library.
  EXPECT_THROW(ConvertUTF8ToLocal8Bit("\xE2\x82\xAC"), UnixPlatform::WideToMultiByteConvertError);
  EXPECT_THROW(ConvertUTF32ToLocal8Bit(AsUText32(U"\u20AC")), UnixPlatform::WideToMultiByteConvertError);
  EXPECT_THROW(ConvertUTF8ToLocal8Bit("\xC3"), InvalidTextEncoding);
  // The platform layer's hook now converts too.
  EXPECT_EQ(LocalText::Local8BitToUTF8("\xE9"), "\xC3\xA9");
  EXPECT_EQ(LocalText::UTF8ToLocal8Bit("\xC3\xA9"), "\xE9");
}

TEST_F(LocaleConversions, MultibyteLocale) {
  UseLocale("ja_JP.EUC-JP");
  EXPECT_FALSE(LocaleIsUTF8());
  const std::string nihon = TestPeer::Run("printf '\\346\\227\\245\\346\\234\\254' | iconv -f UTF-8 -t EUC-JP");
  ASSERT_EQ(nihon, "\xC6\xFC\xCB\xDC");
  EXPECT_EQ(ConvertUTF8ToLocal8Bit("\xE6\x97\xA5\xE6\x9C\xAC"), UText(nihon));
  EXPECT_EQ(ConvertLocal8BitToUTF8(nihon), UText("\xE6\x97\xA5\xE6\x9C\xAC"));
  EXPECT_EQ(ConvertToLocalUTF16(nihon).AsUText().View(), u"\u65E5\u672C");
  EXPECT_EQ(ConvertUTF16ToLocal8Bit(AsUText16(u"\u65E5\u672C")), UText(nihon));
  // A lead byte without its second byte is not a character of the locale.
  EXPECT_THROW(ConvertLocal8BitToUTF8("\xC6"), UnixPlatform::MultiByteToWideConvertError);
}

}  // namespace
