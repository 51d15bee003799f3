// The system's locale from a process locale and environment, and the language type's parts.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "inspectors/agent/locale_name.h"
#include "text/strings/local_conversions.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

std::string Answer(const std::string& text) {
  const std::string out = Evaluate(text);
  const std::size_t colon = out.find(": ");
  return colon == std::string::npos ? out : out.substr(colon + 2);
}

TEST(SystemLanguageName, FromProcessLocaleThenEnvironmentThenEnglish) {
  struct {
    const char* process;
    EnvironmentVariableMap environment;
    const char* locale;
  } cases[] = {
      {"de_DE.ISO8859-1", {{"LANG", "fr_FR.UTF-8"}}, "de_DE.ISO8859-1"},
      {"C", {{"LANG", "fr_FR.UTF-8"}}, "fr_FR.UTF-8"},
      {"C", {{"LANG", "POSIX"}, {"LC_CTYPE", "ja_JP.eucJP"}}, "ja_JP.eucJP"},
      {"C", {{"LC_CTYPE", "ja_JP.eucJP"}}, "en"},
      {"C.UTF-8", {}, "en.UTF-8"},
      {"POSIX", {{"LANG", "C.UTF-8"}}, "en"},
      {"", {{"LANG", "fr_FR"}}, "en"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SystemLanguageName(c.process, [&] { return c.environment; }).Text(), c.locale) << c.process;
}

// The environment is read only for the C, POSIX and C.* locales, and a variable the locale
// cannot convert leaves English rather than failing the answer.
TEST(SystemLanguageName, AnEnvironmentThatCannotBeReadLeavesEnglish) {
  struct {
    const char* process;
    const char* locale;
    bool read;
  } cases[] = {
      {"de_DE.ISO8859-1", "de_DE.ISO8859-1", false},
      {"C", "en", true},
      {"C.UTF-8", "en.UTF-8", true},
      {"POSIX", "en", true},
  };
  for (const auto& c : cases) {
    bool read = false;
    const auto unreadable = [&]() -> EnvironmentVariableMap {
      read = true;
      throw UnixPlatform::MultiByteToWideConvertError();
    };
    EXPECT_EQ(SystemLanguageName(c.process, unreadable).Text(), c.locale) << c.process;
    EXPECT_EQ(read, c.read) << c.process;
  }
}

TEST(LocaleName, Parts) {
  struct {
    const char* text;
    const char* language;
    const char* territory;
    const char* codeSet;
  } cases[] = {
      {"en_US.UTF-8", "en", "US", "UTF-8"}, {"en.UTF-8", "en", "", "UTF-8"}, {"es", "es", "", ""},
      {"en_US.UTF-8@euro", "en", "US", "UTF-8"}, {"ast_ES", "as", "", ""}, {"e", "", "", ""},
      {"fr_FR", "fr", "FR", ""}, {"fr_FRx", "fr", "FR", ""},
  };
  for (const auto& c : cases) {
    const LocaleName l(c.text);
    EXPECT_EQ(std::string(l.Language().View()), c.language) << c.text;
    EXPECT_EQ(std::string(l.Territory().View()), c.territory) << c.text;
    EXPECT_EQ(std::string(l.CodeSet().View()), c.codeSet) << c.text;
  }
}

// The test process keeps the C locale, so the system locale follows LANG.
TEST(LocaleInspectors, NamesAndPartsFollowLang) {
  ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  const char* saved = std::getenv("LANG");
  const std::string old = saved ? saved : "";
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(Answer("system locale as string"), "French (France)");
  EXPECT_EQ(Answer("system language"), "French (France)");
  EXPECT_EQ(Answer("primary country of system locale"), "FR");
  EXPECT_EQ(Answer("primary codeset of system locale"), "UTF-8");
  EXPECT_EQ(Answer("primary language of system locale as string"), "French");
  setenv("LANG", "zz", 1);
  EXPECT_EQ(Answer("system locale as string"), "ArgumentDoesNotExist");
  setenv("LANG", "es", 1);
  EXPECT_EQ(Answer("primary country of system locale"), "ArgumentDoesNotExist");
  EXPECT_EQ(Answer("platform id of system locale"), "es");
  if (saved) setenv("LANG", old.c_str(), 1); else unsetenv("LANG");
}

TEST(LocaleInspectors, SystemLocaleOfTheTestProcess) {
  const LocaleName expected = SystemLanguageName(std::setlocale(LC_CTYPE, nullptr));
  EXPECT_EQ(Answer("platform id of system locale"), expected.Text());
  EXPECT_EQ(Answer("system language"), Answer("system locale as string"));
}

}  // namespace
