// A private root for the tests of the file layer: TVK_ROOT points at a fresh folder under
// /tmp for the whole test process, and each test gets an empty scratch folder inside it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/files/file_error.h"
#include "platform/files/file_location.h"

namespace FileTests {

// The root folder (TVK_ROOT), created on first use.
const std::string& Root();

// Writes `bytes` to a new or truncated file.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);
unsigned ModeOf(const std::string& path);
// A file only its owner may read and write (0600), its folders made as needed.
void WritePrivateFile(const std::string& path, const std::string& bytes = "held");
// A symbolic link at `at` holding `target`.
void MakeLink(const std::string& target, const std::string& at);
// A folder (made with its ancestors) of exactly `mode`, owned by `owner` and its group.
void MakeFolder(const std::string& path, unsigned mode, unsigned owner = 0);

// Records the pauses of the retry driver instead of sleeping; `hook` runs at each pause.
struct PauseRecorder {
  PauseRecorder();
  ~PauseRecorder();
  std::vector<unsigned> pauses;
  std::function<void(std::size_t)> hook;
};

// Counts the calls of a retry log.
struct CountingLog : FileRetryLog {
  struct Call {
    std::string operation;
    std::string location;
    bool hasSecond;
    int attempt;
  };
  std::vector<Call> warnings, errors;
  void RetryWarning(UText operation, const FileLocation& location, const FileLocation* second, int attempt) override {
    warnings.push_back({operation.ToStdString(), location.DisplayText(), second != nullptr, attempt});
  }
  void RetryError(UText operation, const FileLocation& location, const FileLocation* second, int attempt) override {
    errors.push_back({operation.ToStdString(), location.DisplayText(), second != nullptr, attempt});
  }
};

// A test with its own empty folder `dir` (a path without trailing "/").
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& relative) const { return dir + "/" + relative; }
  FileLocation At(const std::string& relative) const { return FileLocation(Path(relative)); }
  std::string dir;
};

}  // namespace FileTests
