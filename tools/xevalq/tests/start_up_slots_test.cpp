// xEvalq's own start-up fills every slot the agent fills but those the query tools leave out by
// name: the real program writes the census of the context its evaluations make before it opens
// its display.
#include <gtest/gtest.h>

#include <string>

#include "tools/evalq/tests/program_run.h"
#include "tools/evalq/tests/slot_census_check.h"

namespace {

TEST(XEvalqStartUp, FillsEverySlotButThoseTheQueryToolsLeaveOut) {
  TemporaryFolder folder;
  const std::string census = folder.Path() + "/census";
  // Without a display the program ends once its start-up is done.
  const ProgramResult result = RunEvalqAt(XEVALQ_PROGRAM, {}, "", folder.Path(), folder.Path(),
                                          {{"DISPLAY", ""}, {"EVALQSlotCensusFilePath", census}});
  EXPECT_NE(result.err.find("Can't open display"), std::string::npos) << result.err;
  ExpectOnlyTheLeftOutEmpty(ReadSlotCensus(folder.Read("census")), "xEvalq");
}

}  // namespace
