// The agent's collection walk: conditions, parameters and prefetch item texts evaluated by the
// real relevance engine, and present downloads placed at the end of the walk.
#include "actions/script/client_mirror_download_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "actions/downloads/download_item.h"
#include "actions/script/action_parameter_table.h"
#include "actions/script/tests/fixture_command_table.h"
#include "platform/threads/interruptor.h"
#include "query/eval_context.h"
#include "actions/script/tests/scratch_folder.h"
#include "testsupport/peer.h"

namespace fs = std::filesystem;

namespace {

class ClientCollection : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    MoveIntoDownloadArea();
    fs::create_directories(root_ / "named");
  }

  // "" or the failure with its line; `remains` gets the walk's answer.
  std::string Walk(const std::string& script, DownloadList& list, bool& remains) {
    ClientMirrorDownloadActionParser parser(fixture_table::kFixtureTable, parameters_, context_,
                                            FileLocation(root_.string()), interruptor_);
    VersionComponents version{};
    bool hasPrefetch = false;
    try {
      remains = MirrorDownloadActionParser::CollectDownloads(parser, UText(script), list, version, hasPrefetch, 9,
                                                             false, nullptr, 0, false, UText("9"));
    } catch (const ActionSyntaxError& e) {
      return std::string(e.Message()) + " L" + std::to_string(e.LineNumber());
    }
    return "";
  }

  ActionParameterTable parameters_;
  EvalContext context_;
  Interruptor interruptor_;
};

TEST_F(ClientCollection, EvaluatedItemsArePlacedWhenTheirFilesArePresent) {
  const std::string content = "present";
  std::ofstream(root_ / "probe") << content;
  const std::string digest = TestPeer::Run("sha1sum '" + (root_ / "probe").string() + "'").substr(0, 40);
  fs::rename(root_ / "probe", root_ / ("__dsha1_" + digest));
  const std::string script = "begin prefetch block\nif {1 = 1}\nparameter \"p\"=\"{2 + 3}\"\n"
                             "add prefetch item {\"name=got.txt sha1=" + digest + " size=7 \" & \"url=http://h/g\"}\n"
                             "else\nadd nohash prefetch item url=http://h/never\nendif\nend prefetch block\n";
  DownloadList list;
  bool remains = true;
  EXPECT_EQ(Walk(script, list, remains), "");
  EXPECT_FALSE(remains);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_TRUE(list.At(0).placed);
  EXPECT_FALSE(list.At(1).active);
  EXPECT_TRUE(fs::exists(root_ / "named" / "got.txt"));
  EXPECT_FALSE(fs::exists(root_ / ("__dsha1_" + digest)));
}

TEST_F(ClientCollection, HookFailuresCarryTheirLines) {
  struct Case {
    const char* label;
    std::string script;
    std::string error;
  } cases[] = {
      {"condition neither true nor false", "if {\"maybe\"}\nendif\n", "If result is not 'true' or 'false'. L1"},
      {"condition in capitals", "if {\" TRUE \"}\nendif\nif {\"False\"}\nendif\n", ""},
      {"condition that fails", "if {no such thing}\nendif\n", "Relevance substitution error. L1"},
      {"parameter defined twice", "parameter \"a\"=\"1\"\n// note\nparameter \"a\"=\"2\"\n",
       "Parameter command error.  Parameter may not already be defined. L3"},
      {"missing download remains", "download http://h/missing\n", ""},
  };
  for (const Case& c : cases) {
    parameters_ = ActionParameterTable();
    DownloadList list;
    bool remains = false;
    EXPECT_EQ(Walk(c.script, list, remains), c.error) << c.label;
    if (c.error.empty()) {
      EXPECT_EQ(remains, list.Count() != 0) << c.label;
    }
  }
}

}  // namespace
