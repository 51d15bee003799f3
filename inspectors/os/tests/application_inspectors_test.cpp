// The running and recent applications over a process table held by the test host, with
// executables in a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "inspectors/agent/process_table_context.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

// Runs the application inspectors against a host whose process table is a plain vector of entries.
// The host's constructor fills the callbacks with captureless lambdas, which reach that vector by
// casting their self argument back to the host. The tests compile a guard against a context and
// compare the texts of evaluated expressions. The callbacks read the entries when called, so a
// test can change the table between two evaluations on one guard.
struct Entry {
  std::string name;
  std::string path;
  bool listed;
  bool check;
  bool running;
};

class TableHost : public InspectorContext, public InspectorProcessTableContext {
 public:
  TableHost() {
    ApplicationAt = [](Self& self, std::uint32_t index, std::string& path, bool& listed, bool& check) {
      const auto& entries = static_cast<TableHost&>(self).entries;
      // An index past the end answers false and leaves the outputs as they were.
      if (index >= entries.size()) return false;
      path = entries[index].path;
      listed = entries[index].listed;
      check = entries[index].check;
      return true;
    };
    IsApplicationRunning = [](Self& self, std::uint32_t index) {
      const auto& entries = static_cast<TableHost&>(self).entries;
      // The bounds check comes first, so an index past the end is answered as not running and
      // never read.
      return index < entries.size() && entries[index].running;
    };
    LookupApplicationName = [](Self& self, UText name, std::string& path, bool& check) {
      // The first entry of that name in table order wins, running or not.
      for (const Entry& e : static_cast<TableHost&>(self).entries)
        if (e.name == name.ToStdString()) return path = e.path, check = e.check, true;
      return false;
    };
    ApplicationInfo = [](Self& self, UText name, std::string& path, bool& check) {
      // A stopped entry is passed over, so it cannot hide a later running one of the same name.
      for (const Entry& e : static_cast<TableHost&>(self).entries)
        if (e.running && e.name == name.ToStdString()) return path = e.path, check = e.check, true;
      return false;
    };
    ApplicationCount = [](Self& self) { return static_cast<std::int32_t>(static_cast<TableHost&>(self).entries.size()); };
  }
  std::vector<Entry> entries;
};

}  // namespace

TEST(Applications, RunningRecentAndDeletedExecutables) {
  ScratchTree tree;
  const std::string vi = tree.Write("bin/vi", "#!");
  const std::string sh = tree.Write("bin/sh", "#!");
  const std::string gone = tree.Write("bin/gone", "#!");
  // Written and then removed, so that the path is well formed but no file is there.
  std::filesystem::remove(gone);
  TableHost host;
  host.entries = {{"vi", vi, true, true, true},
                  {"sh", sh, false, true, true},  // running, not listed
                  {"gone", gone, true, true, true},
                  {"unchecked", gone, true, false, true},
                  {"idle", sh, true, true, false}};
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "names of running applications"), "string: vi; gone");
  // The names come from the executable's path, not from Entry::name: "idle" shows as the second
  // "sh".
  EXPECT_EQ(Evaluate(*guard, "names of recent applications"), "string: vi; sh; gone; sh");
  EXPECT_EQ(Evaluate(*guard, "name of running application \"vi\""), "string: vi");
  // "gone" appears in the list above, yet asking for it by name finds nothing.
  EXPECT_EQ(Evaluate(*guard, "exists running application \"gone\""), "boolean: False");
  EXPECT_EQ(Evaluate(*guard, "exists running application \"idle\""), "boolean: False");
  EXPECT_EQ(Evaluate(*guard, "name of recent application \"idle\""), "string: sh");
  EXPECT_EQ(Evaluate(*guard, "exists recent application \"nothing\""), "boolean: False");

  // A record more: the change count moves and nothing computed before is reused.
  host.entries.push_back({"new", vi, true, true, true});
  // The three are vi, gone and new.
  EXPECT_EQ(Evaluate(*guard, "number of running applications"), "integer: 3");
  host.entries.clear();
  EXPECT_EQ(Evaluate(*guard, "number of running applications"), "integer: 0");
  EXPECT_EQ(Evaluate(*guard, "number of recent applications"), "integer: 0");
}

TEST(Applications, MissingFacetOrEntry) {
  InspectorContext bare;
  CompiledGuardPtr plain(CompiledGuard::Create(&bare));
  EXPECT_EQ(Evaluate(*plain, "running applications"), "Error: NoInspectorContext");
  TableHost host;
  // The facet itself stays in place; with this one callback empty the error is a different one
  // from the bare context's.
  host.IsApplicationRunning = nullptr;
  host.entries = {{"vi", "/bin/sh", true, false, true}};
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "running applications"), "Error: InspectorProcessTableContextError");
}
