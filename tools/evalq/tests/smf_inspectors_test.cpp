// The service management inspectors as a user of evalq meets them: answers from a fixture
// repository of the stand-in library installed beside the program, and the loading failure's
// own text when no library is there.
#include <gtest/gtest.h>

#include <filesystem>

#include "program_run.h"

namespace {

// Several values sit on an edge that a question below asks about. The contract count is 2^63, one
// more than a signed 64-bit integer holds. The wrapped time has 4294967303 seconds, which is 2^32
// + 7. The snapshot "running" has two levels with one group each, while "initial" has a single
// empty level that still counts as a part.
constexpr const char kRepository[] = R"({"services": [
  {"name": "system/cron",
   "property_groups": [{"name": "general", "type": "framework", "flags": 1}],
   "instances": [
     {"name": "default",
      "property_groups": [
        {"name": "restarter", "type": "framework", "flags": 2,
         "properties": [
           {"name": "state", "type": "astring", "values": ["online"]},
           {"name": "contract", "type": "count", "values": [9223372036854775808]},
           {"name": "started", "type": "time", "values": [{"seconds": 1, "nanoseconds": 5}]},
           {"name": "wrapped", "type": "time", "values": [{"seconds": 4294967303, "nanoseconds": 0}]},
           {"name": "cookie", "type": "opaque", "values": ["00ff"]}]}],
      "snapshots": [
        {"name": "running", "levels": [{"property_groups": [{"name": "general"}]},
                                       {"property_groups": [{"name": "start", "type": "method"}]}]},
        {"name": "initial", "levels": [{}]}]}]},
  {"name": "network/ssh"}]})";

// Lays the repository under the data root and returns that root. The folders come first because
// Write creates none, and the caller's TemporaryFolder must outlive the run.
std::string Root(const TemporaryFolder& folder) {
  const std::string root = folder.Path() + "/root";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  std::filesystem::create_directories(root + "/etc/svc");
  folder.Write("root/etc/svc/repository.json", kRepository);
  return root;
}

// The questions, each followed by its answer lines, as evalq writes them.
struct Exchange {
  // Without the "Q: " prefix or a line end; Questions and Transcript add both.
  std::string question;
  // Whole lines, each with its prefix and line end: one for a single result, several for a plural
  // one, or an "E: " line for a failure.
  std::string answer;
};

std::string Questions(const std::vector<Exchange>& exchanges) {
  std::string text;
  for (const Exchange& e : exchanges) text += "Q: " + e.question + "\n";
  return text;
}
// The extra line end gives the blank line that closes each answer, so "exists smf" becomes "Q:
// exists smf\nA: True\n\n". The questions are repeated exactly as Questions wrote them, so both
// must be built from the same list.
std::string Transcript(const std::vector<Exchange>& exchanges) {
  std::string text;
  for (const Exchange& e : exchanges) text += "Q: " + e.question + "\n" + e.answer + "\n";
  return text;
}

// Each constant extends an earlier one, and they are initialized from top to bottom, so their
// order matters. kRestarter reads: property group "restarter" of instance "default" of service
// "system/cron" of smf.
const std::string kCron = "service \"system/cron\" of smf";
const std::string kDefault = "instance \"default\" of " + kCron;
const std::string kRestarter = "property group \"restarter\" of " + kDefault;
const std::string kRunning = "snapshot \"running\" of " + kDefault;

TEST(EvalqSMF, QueryFileAnswers) {
  TemporaryFolder folder;
  const std::string root = Root(folder);
  // The wrapped time is expected in two forms: as a string its seconds are cut to 32 bits,
  // 4294967303 - 4294967296 = 7, while its seconds value stays whole. The count and the opaque
  // value give empty strings, and casting the opaque one to integer is an error. The restarter
  // group hangs from an instance, so it has no parent service directly and reaches one through its
  // parent instance.
  const std::vector<Exchange> exchanges = {
      {"exists smf", "A: True\n"},
      {"services of smf", "A: system/cron\nA: network/ssh\n"},
      {"exists service \"nope\" of smf", "A: False\n"},
      {"exists instance \"nope\" of " + kCron, "A: False\n"},
      {"exists snapshot \"nope\" of " + kDefault, "A: False\n"},
      {"exists property group \"nope\" of " + kDefault, "A: False\n"},
      {"exists property \"nope\" of " + kRestarter, "A: False\n"},
      {"names of property groups of parts of " + kRunning, "A: general\nA: start\n"},
      {"number of parts of snapshot \"initial\" of " + kDefault, "A: 1\n"},
      {"(name of it, type of it, nonpersistent flag of it) of property groups of " + kDefault,
       "A: restarter, framework, False\n"},
      {"exists parent service of " + kRestarter, "A: False\n"},
      {"name of parent service of parent instance of " + kRestarter, "A: system/cron\n"},
      {"fmri of property \"state\" of " + kRestarter,
       "A: svc:/system/cron:default/:properties/restarter/state\n"},
      {"(name of it, type of it, values of it as string) of properties of " + kRestarter,
       "A: state, SCF_TYPE_ASTRING, online\n"
       "A: contract, SCF_TYPE_COUNT, \n"
       "A: started, SCF_TYPE_TIME, 1 seconds 5 nanoseconds\n"
       "A: wrapped, SCF_TYPE_TIME, 7 seconds 0 nanoseconds\n"
       "A: cookie, SCF_TYPE_OPAQUE, \n"},
      {"seconds value of (value of property \"wrapped\" of " + kRestarter + " as smf time)", "A: 4294967303\n"},
      {"nanoseconds value of (value of property \"started\" of " + kRestarter + " as smf time)", "A: 5\n"},
      {"exists (value of property \"cookie\" of " + kRestarter + " as integer)",
       "E: Could not convert value to required type.\n"},
  };
  const std::string file = folder.Write("in.qna", Questions(exchanges));
  const ProgramResult result = RunEvalq({file}, "", root, folder.Path());
  // One answer is an error line, yet the run is still expected to end with status 0.
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Transcript(exchanges));
}

// A copy of evalq with no service configuration library beside it.
TEST(EvalqSMF, WithoutTheLibrary) {
  TemporaryFolder folder;
  // The repository is laid here too, so the failures expected below are not due to absent data.
  const std::string root = Root(folder);
  std::filesystem::create_directories(folder.Path() + "/bin");
  const std::string program = folder.Path() + "/bin/evalq";
  std::filesystem::copy_file(EVALQ_PROGRAM, program);
  // "exists smf" is expected to hold even here; the loading error appears once a question asks for
  // services.
  const std::vector<Exchange> exchanges = {
      {"exists smf", "A: True\n"},
      {"names of services of smf", "E: Can not open Solaris SCF library\n"},
      {"exists " + kCron, "E: Can not open Solaris SCF library\n"},
  };
  const std::string file = folder.Write("in.qna", Questions(exchanges));
  const ProgramResult result = RunEvalqAt(program, {file}, "", root, folder.Path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, Transcript(exchanges));
}

}  // namespace
