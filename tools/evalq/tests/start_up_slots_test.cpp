// evalq's own start-up, in each of its modes, fills every slot the agent fills but those the
// query tools leave out by name: the real program writes its census on request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/evalq/tests/program_run.h"
#include "tools/evalq/tests/slot_census_check.h"

namespace {

TEST(EvalqStartUp, EachModeFillsEverySlotButThoseTheQueryToolsLeaveOut) {
  struct Mode {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
  };
  TemporaryFolder folder;
  const std::string questions = folder.Write("in.qna", "Q: 1\n");
  for (const Mode& mode : {Mode{"file", {questions}, ""}, Mode{"interactive", {}, "1\n"}, Mode{"child", {"-qc"}, ""}}) {
    const std::string census = folder.Path() + "/census-" + mode.name;
    ProgramResult result =
        RunEvalq(mode.arguments, mode.input, folder.Path(), folder.Path(), {{"EVALQSlotCensusFilePath", census}});
    EXPECT_EQ(result.status, 0) << mode.name << ": " << result.err;
    ExpectOnlyTheLeftOutEmpty(ReadSlotCensus(folder.Read("census-" + std::string(mode.name))), mode.name);
  }
}

}  // namespace
