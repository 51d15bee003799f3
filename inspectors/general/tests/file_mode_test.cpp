// The "mode" and "mode_mask" types through relevance: both casts of every twelve-bit mode
// against Python's own rendering, and the bit properties and mask casts.
#include <gtest/gtest.h>

#include <sstream>

#include "inspectors/general/file_mode.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

// "test mode N" makes a mode value of any integer, as the filesystem inspectors will.
FileMode ModeOf(std::int64_t m) { return {static_cast<std::uint32_t>(m)}; }

struct TestModeProperty {
  StaticRegistrations<0, 1> r;
  TestModeProperty() {
    r.Property("test mode", "test modes", "integer", "", "mode", EvaluatorAdapters::Of<&ModeOf>);
  }
};
const TestModeProperty testModeProperty;

TEST(FileModeType, CastsOfEveryModeAgreeWithPython) {
  ASSERT_TRUE(TestPeer::Available("python3"));
  const std::string table = TestPeer::Run(
      "python3 -c \"import stat\nfor m in range(4096): print(m, stat.filemode(0o100000 | m)[1:], '%04o' % m)\"");
  std::istringstream lines(table);
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  int count = 0;
  for (std::string m, text, octal; lines >> m >> text >> octal; ++count) {
    EXPECT_EQ(Evaluate(*guard, "(test mode " + m + ") as string"), "string: " + text) << m;
    EXPECT_EQ(Evaluate(*guard, "(test mode " + m + ") as octal string"), "string: " + octal) << m;
  }
  EXPECT_EQ(count, 4096);
}

TEST(FileModeType, PropertiesAndMaskCasts) {
  CheckAnswers({
      {"user mask of (test mode 493) as integer", "integer: 7"},
      {"group mask of (test mode 493) as integer", "integer: 5"},
      {"other mask of (test mode 493) as integer", "integer: 5"},
      {"read of group mask of (test mode 493)", "boolean: True"},
      {"write of group mask of (test mode 493)", "boolean: False"},
      {"execute of other mask of (test mode 493)", "boolean: True"},
      {"write of user mask of (test mode 128)", "boolean: True"},
      {"other mask of (test mode 0) as string", "string: ---"},
      {"other mask of (test mode 5) as string", "string: r-x"},
      {"group mask of (test mode 48) as integer", "integer: 6"},
      {"setuid of (test mode 2541)", "boolean: True"},
      {"setgid of (test mode 2541)", "boolean: False"},
      {"setgid of (test mode 1024)", "boolean: True"},
      {"sticky of (test mode 1023)", "boolean: True"},
      {"sticky of (test mode 511)", "boolean: False"},
      // The file-type bits above the twelve are not part of the permission texts.
      {"(test mode 33261) as string", "string: rwxr-xr-x"},
      {"(test mode 33261) as octal string", "string: 0755"},
      {"(test mode 2541) as octal string", "string: 4755"},
  });
}

}  // namespace
