// What an action request tells the client of the restart it leads to and of its being run
// without the user: the flags of the "ActionRequest" record made from the agent's request.
#include "uichannel/session/ui_client_documents.h"

#include <gtest/gtest.h>

namespace {

TEST(ActionRequestDocument, TheScriptsRestartAndTheForcedRunReachTheRequest) {
  const struct {
    const char* name;
    std::int32_t included;   // the restart command in the action's script
    std::uint32_t kind;      // the request's own kind (a restart's request)
    std::uint32_t overriding;
    std::int32_t postAction;
    bool forceRun;
    std::int32_t forceRunWithoutPostAction;
    bool restart, shutdown, includedCommand, forced;
  } cases[] = {
      {"plain", 0, 0, 0, 0, false, 0, false, false, false, false},
      {"script restarts", 28, 0, 0, 0, false, 0, true, false, true, false},
      {"script shuts down", 29, 0, 0, 0, false, 0, false, true, true, false},
      {"runs by itself", 0, 0, 0, 0, false, 1, false, false, false, true},
      {"a restart's force flag alone forces nothing", 0, 0, 0, 0, true, 0, false, false, false, false},
      {"the restart's request, forced", 28, 28, 0, 28, true, 0, true, false, true, true},
      {"the restart's request, not forced", 0, 28, 0, 28, false, 1, true, false, false, false},
      {"the overriding kind before the request's", 0, 28, 29, 28, false, 0, false, true, false, false},
      {"the script's command before either", 28, 29, 29, 29, false, 0, true, false, true, false},
      {"a post-action command alone", 0, 0, 0, 29, true, 0, false, true, false, true},
  };
  for (const auto& c : cases) {
    UIActionData request;
    request.id = 7;
    request.includedCommandCode = c.included;
    request.actionKind = c.kind;
    request.overridingKind = c.overriding;
    request.postActionCommand = c.postAction;
    request.forceRun = c.forceRun;
    request.forceRunWithoutPostAction = c.forceRunWithoutPostAction;
    const ClientToUI::ActionRequestRecord record = ActionRequestRecordFor(request);
    EXPECT_EQ(record.restart, c.restart) << c.name;
    EXPECT_EQ(record.shutdown, c.shutdown) << c.name;
    EXPECT_EQ(record.includedCommand, c.includedCommand) << c.name;
    EXPECT_EQ(record.forceRun, c.forced) << c.name;
  }
}

}  // namespace
