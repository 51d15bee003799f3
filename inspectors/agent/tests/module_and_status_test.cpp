// The module type over a host with a module list, the client's version, the power level and
// the upload progress.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "client_file_facet.h"
#include "inspectors/agent/library_context.h"
#include "inspectors/agent/power_level.h"
#include "inspectors/agent/status_context.h"
#include "platform/version_resource.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

const bool versionTable = [] {
  RegisterProductVersionResources({"TVKClient", " TVKClient Application"});
  return true;
}();

class LibraryHost : public InspectorContext, public InspectorLibraryContext, public ClientFileFacet {
 public:
  explicit LibraryHost(std::deque<LibraryRecord> modules) : modules_(std::move(modules)) {
    FindModule = [](Self& self, UText name) -> const LibraryRecord* {
      for (const LibraryRecord& m : static_cast<LibraryHost&>(self).modules_) {
        if (UTextEquals(UText(m.name), name)) return &m;
      }
      return nullptr;
    };
    ModuleAt = [](Self& self, std::uint32_t index) -> const LibraryRecord* {
      auto& modules = static_cast<LibraryHost&>(self).modules_;
      return index < modules.size() ? &modules[index] : nullptr;
    };
  }

 private:
  std::deque<LibraryRecord> modules_;
};

class EmptyLibraryHost : public InspectorContext, public InspectorLibraryContext, public ClientFileFacet {};

class StatusHost : public InspectorContext, public InspectorStatusContext, public ClientFileFacet {
 public:
  bool GetUploadProgress(std::string& text) override {
    if (!hasManager) return false;
    text = progress;
    return true;
  }
  bool hasManager = true;
  std::string progress = "No Progress";
};

std::string Ask(InspectorContext* host, const std::string& text) {
  CompiledGuardPtr guard(CompiledGuard::Create(host));
  return Evaluate(*guard, text);
}

}  // namespace

TEST(Modules, FoundByExactNameAndListedInOrder) {
  LibraryHost host({{0, "HostApplication"}, {1, "Other"}});
  for (const AnswerCase& c : std::vector<AnswerCase>{
           {"exists module \"HostApplication\"", "boolean: True"},
           {"exists module \"hostapplication\"", "boolean: False"},
           {"number of modules", "integer: 2"},
           {"name of module \"HostApplication\"", "string: HostApplication"},
           {"version of module \"HostApplication\" = \"11.0.5.203\"", "boolean: True"},
           {"version of module \"HostApplication\" = version of client", "boolean: True"},
           {"version string \"Comments\" of module \"Other\"", "string: "},
           {"version string \"ProductVersion\" of module \"Other\"", "string: 11.0.5.203"},
           {"exists version string \"productversion\" of module \"Other\"", "boolean: False"},
       }) {
    EXPECT_EQ(Ask(&host, c.text), c.answer) << c.text;
  }
}

TEST(Modules, FacetFailures) {
  EmptyLibraryHost empty;
  EXPECT_EQ(Ask(&empty, "module \"HostApplication\""), "Error: InspectorLibraryContextError");
  EXPECT_EQ(Ask(&empty, "modules"), "Error: InspectorLibraryContextError");
  EXPECT_EQ(Ask(&empty, "version of client"), "Error: InspectorLibraryContextError");
  EXPECT_EQ(Ask(nullptr, "modules"), "Error: NoInspectorContext");
  EXPECT_EQ(Ask(nullptr, "version of client"), "Error: NoInspectorContext");
  LibraryHost other({{1, "Other"}});
  EXPECT_EQ(Ask(&other, "exists version of client"), "boolean: False");
}

TEST(Modules, VersionStringsNeedNoContext) {
  LibraryHost host({{0, "HostApplication"}});
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  // The module value made under the host is read on; its properties never look at the context.
  EXPECT_EQ(Evaluate(*guard, "version strings \"InternalName\" of modules"), "string: TVKClient");
}

TEST(PowerLevel, FullBatteryPluggedIn) {
  CheckAnswers({
      {"full of power level", "boolean: True"},
      {"plugged of power level", "boolean: True"},
      {"normal of power level", "boolean: False"},
      {"low of power level", "boolean: False"},
      {"ups of power level", "boolean: False"},
      {"power level as string", "string: full battery power plugged in"},
  });
}

TEST(PowerLevel, TextOfEachFlagCombination) {
  struct Case {
    std::uint32_t flags;
    std::string text;
  } cases[] = {
      {0x40, "on ups"},
      {0x00, "unplugged"},
      {0x42, "normal battery power on ups"},
      {0x85, "full battery power plugged in"},
      {0x04, "low battery power unplugged"},
  };
  for (const Case& c : cases) EXPECT_EQ(PowerLevelText(c.flags), c.text) << c.flags;
}

TEST(UploadProgress, TextOfTheUploadManager) {
  StatusHost host;
  EXPECT_EQ(Ask(&host, "upload progress of client"), "string: No Progress");
  host.hasManager = false;
  EXPECT_EQ(Ask(&host, "exists upload progress of client"), "boolean: False");
  EXPECT_EQ(Ask(nullptr, "upload progress of client"), "Error: NoInspectorContext");
}

TEST(UploadProgress, LongTextsAreCutAt512Bytes) {
  StatusHost host;
  for (std::size_t length : {511u, 512u, 600u}) {
    host.progress.assign(length, 'x');
    EXPECT_EQ(Ask(&host, "length of upload progress of client"),
              "integer: " + std::to_string(std::min<std::size_t>(length, 512)));
  }
  // A character that would cross the limit is left out whole.
  host.progress = std::string(511, 'x') + "\xc3\xa9" + "tail";
  EXPECT_EQ(Ask(&host, "length of upload progress of client"), "integer: 511");
}
