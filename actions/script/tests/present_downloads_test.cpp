// Downloads already present in an action's download folder: verified against the digests the
// script names (digests computed by sha1sum and sha256sum), placed under their names, and the
// failing ones deleted and reported by their positions in the list.
#include "actions/script/present_downloads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "actions/downloads/download_item.h"
#include "actions/downloads/hash_verify_acceleration.h"
#include "platform/threads/interruptor.h"
#include "actions/script/tests/scratch_folder.h"
#include "testsupport/peer.h"

namespace fs = std::filesystem;

namespace {

class PresentDownloads : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    MoveIntoDownloadArea();
    fs::create_directories(root_ / "named");
  }

  fs::path Write(const std::string& name, const std::string& content) {
    const fs::path file = root_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  static std::string Digest(const char* tool, const fs::path& file) {
    const std::string line = TestPeer::Run(std::string(tool) + " '" + file.string() + "'");
    return line.substr(0, line.find(' '));
  }
  bool Place(DownloadList& list, HashVerifyAcceleration* acceleration = nullptr) {
    Interruptor interruptor;
    return PlacePresentDownloads(list, FileLocation(root_.string()), FileLocation((root_ / "named").string()),
                                 interruptor, acceleration);
  }

};

TEST_F(PresentDownloads, GoodFilesArePlacedAndBadOnesDeletedAndReported) {
  DownloadList list;
  std::string computedBad;
  for (int i = 1; i <= 5; ++i) {
    const std::string content = "content " + std::to_string(i);
    const bool bad = i == 2 || i == 5;
    const fs::path file = Write(std::to_string(i), bad ? "tampered " + std::to_string(i) : content);
    const fs::path good = Write("expected", content);
    const bool sha256 = i % 2 == 0;
    const std::string digest = Digest(sha256 ? "sha256sum" : "sha1sum", good);
    if (bad) computedBad += (computedBad.empty() ? "" : ", ") + Digest(sha256 ? "sha256sum" : "sha1sum", file);
    list.AddNumbered(UText("http://h/" + std::to_string(i)), UText(""),
                     UText((sha256 ? "sha256:" : "sha1:") + digest), UText("f" + std::to_string(i) + ".bin"), true,
                     false);
  }
  fs::remove(root_ / "expected");
  try {
    Place(list);
    FAIL() << "no mismatch reported";
  } catch (const DownloadHashMismatchErrorInfo& e) {
    EXPECT_EQ(e.Positions(), "2, 5");
    EXPECT_EQ(e.ComputedHashes(), computedBad);
    EXPECT_EQ(e.LineNumber(), 0);
    EXPECT_STREQ(e.Message(), "Download Hash Mismatch was encountered.");
    const DownloadHashMismatchErrorInfo copy(e);
    EXPECT_EQ(copy.Positions(), e.Positions());
  }
  for (int i = 1; i <= 5; ++i) {
    const bool bad = i == 2 || i == 5;
    EXPECT_FALSE(fs::exists(root_ / std::to_string(i))) << i;
    EXPECT_EQ(fs::exists(root_ / "named" / ("f" + std::to_string(i) + ".bin")), !bad) << i;
    EXPECT_EQ(list.At(static_cast<std::uint32_t>(i - 1)).placed, !bad) << i;
  }
}

TEST_F(PresentDownloads, AnswersWhetherDownloadsRemain) {
  struct Case {
    const char* label;
    bool present;
    bool hashed;
    bool active;
    bool remains;
    bool placed;
  } cases[] = {
      {"present and matching", true, true, true, false, true},
      {"present without a hash", true, false, true, false, true},
      {"missing", false, true, true, true, false},
      {"inactive", true, true, false, false, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "named");
    fs::create_directories(root_ / "named");
    const fs::path file = Write("1", "payload");
    const std::string digest = Digest("sha1sum", file);
    if (!c.present) fs::remove(file);
    DownloadList list;
    list.AddNumbered(UText("http://h/p"), UText("size:7"), UText(c.hashed ? "sha1:" + digest : "sha1:null"),
                     UText("p.bin"), c.active, false);
    EXPECT_EQ(Place(list), c.remains) << c.label;
    EXPECT_EQ(list.At(0).placed, c.placed) << c.label;
    EXPECT_EQ(fs::exists(root_ / "named" / "p.bin"), c.placed) << c.label;
    fs::remove(file);
  }
}

}  // namespace

namespace {

// The evaluation's resource modes as a recorded value.
class RecordedModes : public ResourceModeSwitch {
 public:
  std::int32_t CurrentMode() override { return mode; }
  void SwitchTo(std::int32_t next) override {
    mode = next;
    switches.push_back(next);
  }
  std::int32_t mode = 0;
  std::vector<std::int32_t> switches;
};

TEST_F(PresentDownloads, AHashVerificationRunsAcceleratedAndSwitchesBackOnEveryWayOut) {
  for (const bool bad : {false, true}) {
    const fs::path file = Write("1", bad ? "tampered" : "payload");
    const fs::path good = Write("expected", "payload");
    DownloadList list;
    list.AddNumbered(UText("http://h/1"), UText(""), UText("sha1:" + Digest("sha1sum", good)), UText("f.bin"), true,
                     false);
    RecordedModes modes;
    HashVerifyAcceleration acceleration(modes, HashVerifyAcceleration::ChildUI);
    if (bad) {
      EXPECT_THROW(Place(list, &acceleration), DownloadHashMismatchErrorInfo);
    } else {
      EXPECT_FALSE(Place(list, &acceleration));
    }
    // From idle into the UI mode for the verification, then back to idle.
    EXPECT_EQ(modes.switches, (std::vector<std::int32_t>{2, 0})) << bad;
    fs::remove(root_ / "named" / "f.bin");
  }
  // Nothing to verify: no switch.
  DownloadList none;
  RecordedModes modes;
  HashVerifyAcceleration acceleration(modes, HashVerifyAcceleration::ChildUI);
  EXPECT_FALSE(Place(none, &acceleration));
  EXPECT_TRUE(modes.switches.empty());
}

}  // namespace
