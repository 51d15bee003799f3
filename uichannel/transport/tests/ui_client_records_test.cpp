#include "uichannel/transport/ui_client_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "platform/files/file_error.h"

namespace {

TEST(UIClientModes, TextsAreReadIgnoringCaseWithTheDefaultForAnyOther) {
  const struct {
    const char* text;
    std::int32_t tray;
    std::int32_t balloon;
  } cases[] = {
      {"", TrayMode::kOffersTray, BalloonMode::kHalfBalloon},
      {"NoTray", TrayMode::kNoTray, BalloonMode::kHalfBalloon},
      {"alwaystray", TrayMode::kAlwaysTray, BalloonMode::kHalfBalloon},
      {"ACTIONSTRAY", TrayMode::kActionsTray, BalloonMode::kHalfBalloon},
      {" NoTray", TrayMode::kOffersTray, BalloonMode::kHalfBalloon},
      {"noballoon", TrayMode::kOffersTray, BalloonMode::kNoBalloon},
      {"AlwaysBalloon", TrayMode::kOffersTray, BalloonMode::kAlwaysBalloon},
      {"AlwaysBalloon ", TrayMode::kOffersTray, BalloonMode::kHalfBalloon},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseTrayMode(UText(c.text)), c.tray) << c.text;
    EXPECT_EQ(ParseBalloonMode(UText(c.text)), c.balloon) << c.text;
  }
}

class SupportFileLookups : public ::testing::Test {
 protected:
  void Add(const std::string& name, const std::string& folder = "") {
    const std::string file = tree.Write("source" + std::to_string(top.size() + sub.size()), name);
    SupportFileSource source{FileLocation(file), FileName::FromText(UText(name)), FileName::FromText(UText(folder))};
    (folder.empty() ? top : sub).push_back(source);
  }
  InitializationInfo Info() { return InitializationInfo(top, sub, UText("/base"), UISettings{}); }
  static std::string Content(const SupportFile* file) { return file ? file->fileName.text : "<none>"; }

  ScratchTree tree;
  SupportFileSources top, sub;
};

TEST_F(SupportFileLookups, FilesReadBeforeServeAsTheSourcesWould) {
  Add("_noselection.html");
  Add("_currentDashboard.html", "Site1");
  Add("_brand.xlat");
  const InitializationInfo fromSources = Info();
  const std::vector<SupportFile> files = MakeSupportFiles(top, sub);
  const InitializationInfo fromFiles(files, UText("/base"), UISettings{});
  ASSERT_EQ(fromFiles.supportFiles.size(), fromSources.supportFiles.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(fromFiles.supportFiles[i].fileName.text, fromSources.supportFiles[i].fileName.text) << i;
    EXPECT_EQ(fromFiles.supportFiles[i].folderName.text, fromSources.supportFiles[i].folderName.text) << i;
    EXPECT_EQ(fromFiles.supportFiles[i].content, fromSources.supportFiles[i].content) << i;
  }
  EXPECT_EQ(fromFiles.supportFiles[2].folderName.text, "Site1") << "the sub folders' files come last";
  EXPECT_EQ(fromFiles.baseDirectory.Text(), "/base");
  EXPECT_EQ(Content(fromFiles.FindBrandTable()), "_brand.xlat");
  top.push_back({FileLocation(tree.At("missing")), FileName::FromText(UText("gone")), FileName()});
  EXPECT_THROW(MakeSupportFiles(top, sub), FileIOError);
}

TEST_F(SupportFileLookups, FixedNamesAreFoundAtTheTopIgnoringCase) {
  Add("_clientui.ico", "icons");
  Add("_CLIENTUI.ICO");
  Add("_noselection.html");
  const InitializationInfo info = Info();
  EXPECT_EQ(Content(info.FindClientIcon()), "_CLIENTUI.ICO");
  EXPECT_EQ(Content(info.FindNoSelectionPage()), "_noselection.html");
  EXPECT_EQ(Content(info.FindBrandTable()), "<none>");
  EXPECT_EQ(info.baseDirectory.Text(), "/base");
  // The top-level files come first, then the sub folders'.
  ASSERT_EQ(info.supportFiles.size(), 3u);
  EXPECT_EQ(info.supportFiles[2].folderName.text, "icons");

  top.clear();
  EXPECT_EQ(Content(Info().FindClientIcon()), "<none>") << "a file in a sub folder is not a top-level one";
}

TEST_F(SupportFileLookups, TranslationsFallBackToTheSecondLocale) {
  Add("_branden.xlat");
  Add("de_DE.xlat");
  const InitializationInfo info = Info();
  const struct {
    const char* locale;
    const char* fallback;
    std::string brand, translation;
  } cases[] = {
      {"de_DE", "en", "_branden.xlat", "de_DE.xlat"},
      {"", "en", "_branden.xlat", "<none>"},
      {"en", "", "_branden.xlat", "<none>"},
      {"", "", "<none>", "<none>"},
      {"fr", "de_DE", "<none>", "de_DE.xlat"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Content(info.FindBrandTranslation(UText(c.locale), UText(c.fallback))), c.brand) << c.locale;
    EXPECT_EQ(Content(info.FindTranslation(UText(c.locale), UText(c.fallback))), c.translation) << c.locale;
  }
}

TEST_F(SupportFileLookups, AnUnreadableFileStopsTheRecord) {
  Add("_brand.xlat");
  top.push_back({FileLocation(tree.At("missing")), FileName::FromText(UText("x")), {}});
  EXPECT_THROW(Info(), FileIOError);
}

}  // namespace
