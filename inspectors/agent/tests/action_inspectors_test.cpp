// The action family over a host with a current, an active and a looked-up action.
#include <gtest/gtest.h>

#include "inspectors/agent/action_context.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

class ActionHost : public InspectorContext, public InspectorActionContext {
 public:
  ActionHost() {
    current.contentItem = {1, 42, 0, ""};
    current.pendingTime = 90'000'000;
    current.constrained = 1;
    current.constraintCode = 214;
    current.exitCode = -3;
    current.hasExitCode = 1;
    group.contentItem = {0, 7, 1, ""};
    group.groupLeader = 1;
    group.firstActiveCount = 1;
    group.active = 1;
    GetCurrentAction = [](Self& self, ActionSnapshot& out) {
      out = static_cast<ActionHost&>(self).current;
      return true;
    };
    GetActiveAction = [](Self& self, ActionSnapshot& out) {
      out = static_cast<ActionHost&>(self).group;
      return true;
    };
    FindActionById = [](Self& self, std::uint32_t, std::uint32_t low, ActionSnapshot& out, bool (*)()) {
      auto& host = static_cast<ActionHost&>(self);
      if (low != 7) return false;
      out = host.group;
      return true;
    };
  }
  ActionSnapshot current, group;
};

class EmptyActionHost : public InspectorContext, public InspectorActionContext {};

}  // namespace

TEST(Actions, PropertiesOfHostActions) {
  ActionHost host;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  for (const AnswerCase& c : std::vector<AnswerCase>{
           {"id of action", "integer: 42"},
           {"action as string",
            "string: :pending=1:id=42:pt=90:constrained=1:constraint=0:sysconstraint=14:df=1:fac=0:ac=0:al=0:lal=0:"
            "wfd=0:act=0:s=Waiting:pr=0:pl=0:ec=-3:"},
           {"status of action", "string: Waiting"},
           {"constraint of action", "integer: 0"},
           {"system constraint of action", "integer: 14"},
           {"download failure of action", "integer: 1"},
           {"exit code of action", "integer: -3"},
           {"pending of action", "boolean: True"},
           {"status of active action", "string: Running"},
           {"group leader of active action", "boolean: True"},
           {"exists active line number of active action", "boolean: False"},
           {"exists exit code of active action", "boolean: False"},
           {"exists system constraint of active action", "boolean: False"},
           {"exists origin tarnel id of active action", "boolean: False"},
           {"id of action 7", "integer: 7"},
           {"exists action 8", "boolean: False"},
           {"exists action 4294967303", "boolean: False"},  // not action 7
       }) {
    EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
  }
}

TEST(Actions, EmptyFacetEntryIsAnError) {
  EmptyActionHost host;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_NE(Evaluate(*guard, "id of action"), "integer: 0");
  EXPECT_EQ(Evaluate(*guard, "exists action").rfind("boolean: True", 0), std::string::npos);
}

// A cached result over the current action is confirmed by its two counts alone only where the
// result is a count: a constraint that clears or a pending flag that drops leaves both counts as
// they were, so such results are looked at again.
TEST(Actions, CachedResultsOverTheCurrentActionSeeChangesBesideItsCounts) {
  struct Change {
    const char* text;
    void (*apply)(ActionSnapshot&);
  };
  for (const Change& c : std::vector<Change>{
           {"active count of action", [](ActionSnapshot& a) { a.activeCount = 2; }},
           {"constrained of action", [](ActionSnapshot& a) { a.constrained = 0; }},
           {"status of action", [](ActionSnapshot& a) { a.constrained = 0; }},
           {"action as string", [](ActionSnapshot& a) { a.constrained = 0; }},
           {"pending of action", [](ActionSnapshot& a) { a.contentItem.relevant = 0; }},
           {"exit code of action", [](ActionSnapshot& a) { a.exitCode = 0; }},
           {"pending time of action", [](ActionSnapshot& a) { a.pendingTime = 1; }},
       }) {
    ActionHost host;
    CompiledGuardPtr guard(CompiledGuard::Create(&host));
    guard->Parse(UText(c.text));
    guard->EndParse();
    EvaluationPath path;
    ASSERT_NE(guard->FirstWithPath(path), nullptr) << c.text;
    ASSERT_TRUE(path.IsUsable()) << c.text;
    EXPECT_TRUE(guard->StillHolds(path)) << c.text;
    c.apply(host.current);
    EXPECT_FALSE(guard->StillHolds(path)) << c.text;
  }
}
