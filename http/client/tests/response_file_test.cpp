// The file a peer's answer lands in: written and read through its own descriptor whatever is
// planted at its name meanwhile, held in memory once it takes no write, and gone afterwards, what
// stands at its name instead set aside by the rule with one line.
#include "http/client/response_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "http/client/request_paths.h"
#include "http/client/tests/request_peers.h"
#include "platform/files/stored_inventory.h"
#include "testsupport/immutable_file.h"
#include "testsupport/peer.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string>& Said() {
  static std::vector<std::string> lines;
  return lines;
}

void Collect(UText line) { Said().push_back(line.ToStdString()); }

std::size_t SaidNaming(const std::string& path) {
  std::size_t count = 0;
  for (const std::string& line : Said()) count += line.find(path) != std::string::npos;
  return count;
}

// What a transfer does with the target: opens it by its name and writes the answer.
bool Transfer(const FileLocation& target, const std::string& bytes) {
  const int fd = ::open(target.NativePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return written;
}

std::string Read(const FileLocation& location) {
  std::ifstream in(location.NativePath(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ResponseFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = TestPeer::Run("mktemp -d /tmp/tvk_response_XXXXXX");
    folder.erase(folder.find_last_not_of('\n') + 1);
    path = folder + "/__query.tmp";
    StoredInventory::InstallLineWriter(Collect);
    Said().clear();
  }
  void TearDown() override {
    StoredInventory::InstallLineWriter(nullptr);
    fs::remove_all(folder);
  }
  std::string folder, path;
};

enum class Planted { Folder, Fifo, LinkOutside };

// Planted once the file is open, as a writer comes to it: the answer is still the one written.
TEST_F(ResponseFileTest, WhatIsPlantedAtTheNameIsNeitherWrittenNorReadAndGoesAside) {
  for (const Planted planted : {Planted::Folder, Planted::Fifo, Planted::LinkOutside}) {
    Said().clear();
    const std::string outside = folder + "-outside";
    {
      std::ofstream(outside) << "kept\n";
      ResponseFile response(StoredRow::FastQueryMessage, FileLocation(path));
      fs::remove(path);
      if (planted == Planted::Folder) fs::create_directory(path);
      if (planted == Planted::Fifo) ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      if (planted == Planted::LinkOutside) fs::create_symlink(outside, path);
      ASSERT_TRUE(Transfer(response.Target(), "the answer"));
      EXPECT_EQ(Read(response.Answer()), "the answer");
    }
    const int kind = static_cast<int>(planted);
    EXPECT_EQ(SaidNaming(path), 1u) << kind;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << kind;
    EXPECT_TRUE(fs::exists(fs::symlink_status(path + ".bak"))) << kind;
    EXPECT_EQ(Read(FileLocation(outside)), "kept\n") << kind;
    fs::remove_all(path + ".bak");
    fs::remove(outside);
  }
}

// Made immutable once open: the transfer fails, is told once, and goes again into memory; the
// file stays, told no more.
TEST_F(ResponseFileTest, AFileThatTakesNoWriteIsToldOnceAndTheAnswerHeldInMemory) {
  {
    ResponseFile response(StoredRow::FastQueryMessage, FileLocation(path));
    const TestPeer::ImmutableFile pinned(path);
    ASSERT_TRUE(pinned.Made());
    EXPECT_FALSE(Transfer(response.Target(), "the answer"));
    ASSERT_TRUE(response.HoldInMemory());
    EXPECT_FALSE(response.HoldInMemory());
    ASSERT_TRUE(Transfer(response.Target(), "the answer"));
    EXPECT_EQ(Read(response.Answer()), "the answer");
    ResponseFile next(StoredRow::FastQueryMessage, FileLocation(path));
    ASSERT_TRUE(Transfer(next.Target(), "the next"));
    EXPECT_EQ(Read(next.Answer()), "the next");
  }
  EXPECT_EQ(SaidNaming(path), 1u);
  EXPECT_EQ(Said().empty() ? "" : Said().front().substr(0, path.size() + 20), path + " cannot be written (");
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

// A post whose answer file takes no write is posted again with the answer in memory.
TEST_F(ResponseFileTest, APostWhoseAnswerFileTakesNoWriteGetsItsAnswer) {
  RequestPeers::Folder peers;
  RequestPeers::Origin origin(peers, "o", "\"/post\": [" + RequestPeers::Response(RequestPeers::kOk) + "]");
  ASSERT_TRUE(origin.Ready());
  std::ofstream(folder + "/body") << "the report";
  ResponseFile response(StoredRow::FastQueryAnswer, FileLocation(folder + "/__fasteval_response"));
  const TestPeer::ImmutableFile pinned(folder + "/__fasteval_response");
  ASSERT_TRUE(pinned.Made());
  HttpConnectionSettings settings;
  std::int32_t code = -1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    HeaderHandler handler{UText("app")};
    std::uint32_t status = 0;
    code = HttpPostFile(UText(origin.Url("/post")), settings, FileLocation(folder + "/body"), response.Target(), handler,
                        status, 5000000, nullptr, nullptr);
    if (code == 0 || !response.HoldInMemory()) break;
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Read(response.Answer()), "hello");
}

}  // namespace
