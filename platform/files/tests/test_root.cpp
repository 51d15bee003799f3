// The private test root and scratch folders.
#include "platform/files/tests/test_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files/retry.h"

namespace FileTests {
namespace {

// The sleeper is a plain function without context, so RecordPause finds its recorder here. One
// recorder may live at a time: a second takes over, and the end of either clears the pointer.
PauseRecorder* activeRecorder = nullptr;

void RecordPause(unsigned milliseconds) {
  activeRecorder->pauses.push_back(milliseconds);
  // Runs after the push, so the hook gets 1 at the first pause.
  if (activeRecorder->hook) activeRecorder->hook(activeRecorder->pauses.size());
}

class RootCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    // Read from the environment because Root() would make a folder just to have it removed when no
    // test had asked for one.
    const char* root = std::getenv("TVK_ROOT");
    if (root && *root) {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    }
  }
};

[[maybe_unused]] auto* cleanup = ::testing::AddGlobalTestEnvironment(new RootCleanup);

}  // namespace

const std::string& Root() {
  static const std::string root = [] {
    char pattern[] = "/tmp/tvk-files-XXXXXX";
    std::string made = ::mkdtemp(pattern);
    ::setenv("TVK_ROOT", made.c_str(), 1);
    return made;
  }();
  return root;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool PathExists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

unsigned ModeOf(const std::string& path) {
  struct stat status;
  // No mode cut to 07777 can equal this, so a missing path fails the comparison.
  if (::lstat(path.c_str(), &status) != 0) return 0xFFFFFFFF;
  return status.st_mode & 07777;
}

void WritePrivateFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFile(path, bytes);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0) << path;
}

void MakeLink(const std::string& target, const std::string& at) {
  ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
}

void MakeFolder(const std::string& path, unsigned mode, unsigned owner) {
  std::filesystem::create_directories(path);
  // chmod is needed because the umask cuts what create_directories makes. Mode and owner apply to
  // the last folder alone; with the default owner 0, chown fails for an ordinary user.
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
}

PauseRecorder::PauseRecorder() {
  activeRecorder = this;
  FileRetries::SetSleeper(&RecordPause);
}

PauseRecorder::~PauseRecorder() {
  // The sleeper goes before the pointer, as RecordPause uses the pointer unchecked.
  FileRetries::SetSleeper(nullptr);
  activeRecorder = nullptr;
}

void ScratchTest::SetUp() {
  std::string pattern = Root() + "/scratch-XXXXXX";
  // mkdtemp writes the final name over the X's in place, hence the writable data().
  dir = ::mkdtemp(pattern.data());
}

void ScratchTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace FileTests
