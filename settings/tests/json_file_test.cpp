// "json of file" over files in a test folder; what is no regular file is refused at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "inspectors/general/filesystem_object.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/tests/evaluation_support.h"
#include "settings/tests/settings_test_support.h"

namespace {

class JSONOfFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder.At("/" + name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string Json(const std::string& path) { return "json of file \"" + path + "\""; }

  TestFolder folder;
};

}  // namespace

TEST_F(JSONOfFile, ParsesTheWholeFileAndTheNullIsNoValue) {
  std::string big = "[";
  for (int i = 0; i < 20000; ++i) big += (i ? "," : "") + std::to_string(i);
  big += "]";
  CheckAnswers({
      {Json(Write("object", "{\"b\": [1, 2], \"a\": \"x\"}")) + " as string", "string: {\"a\":\"x\",\"b\":[1,2]}"},
      {Json(Write("empty", " {} \n")) + " as string", "string: {}"},
      {"exists " + Json(Write("null", "null")), "boolean: False"},
      {"number of elements of " + Json(Write("big", big)), "integer: 20000"},
      {Json(Write("bad", "{\"a\": ")), "Error: InvalidJSON"},
  });
}

namespace {

// Stands in for another process that replaces the file with a FIFO after the file value was
// made and before its contents are read.
int ReplaceByFifo(void* result, void*, void* directObject, void*, void*) {
  const std::string path = static_cast<const filesystem_object*>(directObject)->Location().NativePath();
  std::remove(path.c_str());
  *static_cast<unsigned char*>(result) = ::mkfifo(path.c_str(), 0600) == 0 ? 1 : 0;
  return 1;
}

struct Replacer {
  StaticRegistrations<0, 1> r;
  Replacer() { r.Property("replaced by fifo", "replaced by fifos", "", "file", "boolean", ReplaceByFifo, nullptr, nullptr); }
};
const Replacer replacer;

}  // namespace

// A FIFO swapped in for the file would block the open and the read for ever; it is refused at
// once, and so is a device.
TEST_F(JSONOfFile, WhatIsNoRegularFileFailsWithoutWaiting) {
  const std::string path = Write("swapped", "{}");
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  const std::string answer = Evaluate(*guard, "json of (file \"" + path + "\" whose (replaced by fifo of it))");
  EXPECT_EQ(answer.rfind("Error: "), 0u) << answer;
  EXPECT_NE(answer.find(path), std::string::npos) << answer;
  struct stat status;
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  const std::string device = Evaluate(*guard, "json of file \"/dev/zero\"");
  EXPECT_EQ(device.rfind("Error: "), 0u) << device;
}
