// The font-set selection against a real X server whose only fonts are the test's own BDF
// fonts (with the server's built-in "fixed"), in a Japanese EUC locale built with localedef:
// which pattern is stored, its height and what is reported follow from the fonts' charsets
// and metrics.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/peer.h"
#include "tools/evalq/tests/program_run.h"
#include "clientui/font_set_selection.h"
#include "x_session.h"

#include <X11/Intrinsic.h>

namespace {

struct TestFont {
  std::string name;
  int ascent;
  int descent;
  std::vector<int> codes;
};

// Ascent + descent is the height the font adds to a font set.
const TestFont kLatin{"-tvk-latin-medium-r-normal--12-120-75-75-c-60-iso8859-1", 10, 2, {0x41, 0x42}};
const TestFont kBigKanji{"-tvk-big-medium-r-normal--20-120-75-75-c-200-jisx0208.1983-0", 18, 2, {0x2121, 0x3021}};
const TestFont kSmallKanji{"-tvk-small-medium-r-normal--14-120-75-75-c-140-jisx0208.1983-0", 12, 2, {0x2121, 0x3021}};
// The same fields before the charset as kSmallKanji: one pattern for the two.
const TestFont kSmallLatin{"-tvk-small-medium-r-normal--14-120-75-75-c-140-iso8859-1", 12, 2, {0x41, 0x42}};
// Kana at 14 points: not a candidate, yet the default pattern's "*" finds it.
const TestFont kKana14{"-tvk-kana-medium-r-normal--14-140-75-75-c-70-jisx0201.1976-0", 12, 2, {0x41, 0xb1}};
// Two latin fonts of one height: the first listed stays chosen.
const TestFont kFirstEqual{"-tvk-aaa-medium-r-normal--12-120-75-75-c-60-iso8859-1", 10, 2, {0x41}};
const TestFont kSecondEqual{"-tvk-bbb-medium-r-normal--12-120-75-75-c-60-iso8859-1", 10, 2, {0x41}};

std::string Bdf(const TestFont& font) {
  const int height = font.ascent + font.descent;
  const int width = 8;
  std::ostringstream out;
  out << "STARTFONT 2.1\nFONT " << font.name << "\nSIZE 12 75 75\nFONTBOUNDINGBOX " << width << " " << height << " 0 "
      << -font.descent << "\nSTARTPROPERTIES 2\nFONT_ASCENT " << font.ascent << "\nFONT_DESCENT " << font.descent
      << "\nENDPROPERTIES\nCHARS " << font.codes.size() << "\n";
  for (int code : font.codes) {
    out << "STARTCHAR c" << code << "\nENCODING " << code << "\nSWIDTH 500 0\nDWIDTH " << width
        << " 0\nBBX " << width << " " << height << " 0 " << -font.descent << "\nBITMAP\n";
    for (int row = 0; row < height; ++row) out << "00\n";
    out << "ENDCHAR\n";
  }
  out << "ENDFONT\n";
  return out.str();
}

// A font folder of the fonts, compiled with bdftopcf and indexed with mkfontdir.
std::string MakeFontFolder(const TemporaryFolder& folder, const std::vector<TestFont>& fonts) {
  const std::string path = folder.Path() + "/fonts";
  std::filesystem::create_directories(path);
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const std::string bdf = path + "/f" + std::to_string(i) + ".bdf";
    std::ofstream(bdf) << Bdf(fonts[i]);
    TestPeer::Run("bdftopcf -o '" + path + "/f" + std::to_string(i) + ".pcf' '" + bdf + "' && rm '" + bdf + "'");
  }
  TestPeer::Run("mkfontdir '" + path + "'");
  return path;
}

// ja_JP.eucJP, compiled once for the suite.
class FontSetSelection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    locales_ = new TemporaryFolder;
    TestPeer::Run("localedef -i ja_JP -f EUC-JP '" + locales_->Path() + "/ja_JP.eucJP' >/dev/null 2>&1");
  }
  static void TearDownTestSuite() {
    delete locales_;
    locales_ = nullptr;
  }
  static TemporaryFolder* locales_;
};
TemporaryFolder* FontSetSelection::locales_ = nullptr;

struct Selection {
  bool ran = false;
  int status = 0;
  std::string pattern;
  unsigned height = 0;
  std::string stored;  // xtDefaultFontSet afterwards, "-" when there is none
  std::string report;
};

// One selection in a child process (the locale and the toolkit are process-wide), with the
// resource `configured` set beforehand when it is not empty.
Selection Select(const VirtualDisplay& display, const std::string& locales, const char* locale,
                 const std::string& configured) {
  TemporaryFolder out;
  const pid_t child = fork();
  if (child == 0) {
    setenv("LOCPATH", locales.c_str(), 1);
    if (!std::setlocale(LC_ALL, locale) || !XSupportsLocale()) _exit(2);
    XtToolkitInitialize();
    XtAppContext application = XtCreateApplicationContext();
    int argc = 1;
    char name[] = "xEvalq";
    char* argv[] = {name, nullptr};
    Display* connection = XtOpenDisplay(application, display.Name().c_str(), "xEvalq", "evalq", nullptr, 0, &argc, argv);
    if (!connection) _exit(3);
    XrmDatabase database = XtDatabase(connection);
    if (!configured.empty()) XrmPutStringResource(&database, "XtDefaultFontSet", configured.c_str());
    std::FILE* report = std::fopen((out.Path() + "/report").c_str(), "w");
    const FontSetChoice choice = SelectFontSet(connection, report);
    std::fclose(report);
    char* type = nullptr;
    XrmValue value{};
    const bool found = XrmGetResource(database, "xtDefaultFontSet", "XtDefaultFontSet", &type, &value);
    std::ofstream(out.Path() + "/choice") << choice.pattern << "\n"
                                          << choice.height << "\n"
                                          << (found ? static_cast<const char*>(static_cast<void*>(value.addr)) : "-")
                                          << "\n";
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Selection selection;
  selection.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  selection.status = status;
  std::istringstream choice(ReadWholeFile(out.Path() + "/choice"));
  std::getline(choice, selection.pattern);
  choice >> selection.height >> std::ws;
  std::getline(choice, selection.stored);
  selection.report = ReadWholeFile(out.Path() + "/report");
  return selection;
}

TEST_F(FontSetSelection, ChoiceFollowsTheFontsCharsetsAndHeights) {
  ASSERT_TRUE(std::filesystem::exists(locales_->Path() + "/ja_JP.eucJP")) << "localedef made no locale";
  const std::string smallPattern = "-tvk-small-medium-r-normal--14-120-75-75-c-140-*,*";
  const std::string latinPattern = "-tvk-latin-medium-r-normal--12-120-75-75-c-60-*,*";
  struct Case {
    const char* name;
    std::vector<TestFont> fonts;
    const char* locale;
    std::string configured;
    std::string pattern;  // chosen and stored; empty: none
    unsigned height;
    std::string stored;
  } cases[] = {
      {"no kana anywhere: the smallest pattern with both kanji and latin",
       {kLatin, kBigKanji, kSmallKanji, kSmallLatin}, "ja_JP.eucJP", "", smallPattern, 14, smallPattern},
      {"a configured font set missing more is replaced",
       {kLatin, kBigKanji, kSmallKanji, kSmallLatin}, "ja_JP.eucJP", kLatin.name, smallPattern, 14, smallPattern},
      {"only latin fonts: the lowest of them", {kLatin}, "ja_JP.eucJP", "", latinPattern, 12, latinPattern},
      {"equal heights: the first listed stays", {kSecondEqual, kFirstEqual}, "ja_JP.eucJP", "",
       "-tvk-aaa-medium-r-normal--12-120-75-75-c-60-*,*", 12, "-tvk-aaa-medium-r-normal--12-120-75-75-c-60-*,*"},
      {"every charset on the server: the default pattern covers the locale",
       {kLatin, kBigKanji, kKana14}, "ja_JP.eucJP", "", "", 0, "-"},
      {"the locale's one charset there: nothing done", {kLatin}, "C", "", "", 0, "-"},
      {"a configured font set that cannot be made stays when the default covers the locale", {kLatin}, "C",
       "-tvk-none-medium-r-normal--12-120-75-75-c-60-iso8859-1", "", 0,
       "-tvk-none-medium-r-normal--12-120-75-75-c-60-iso8859-1"},
  };
  for (const Case& c : cases) {
    TemporaryFolder folder;
    VirtualDisplay display(MakeFontFolder(folder, c.fonts));
    ASSERT_TRUE(display.Ready()) << c.name;
    const Selection selection = Select(display, locales_->Path(), c.locale, c.configured);
    ASSERT_TRUE(selection.ran) << c.name << " (wait status " << selection.status << ")";
    EXPECT_EQ(selection.pattern, c.pattern) << c.name;
    EXPECT_EQ(selection.height, c.height) << c.name;
    EXPECT_EQ(selection.stored, c.stored) << c.name;
    const std::string expectedReport =
        c.pattern.empty() ? "" : "Missing charsets detected. Using best fit font '" + c.pattern + "'.\n";
    EXPECT_EQ(selection.report, expectedReport) << c.name;
  }
}

}  // namespace
