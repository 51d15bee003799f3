// A relay whose directory answer carries archive hints and a local address serves the site's
// files on that address under their high-availability names only, as a relay of a
// high-availability pair does: the agent asks for each file by that name, and a stop in the
// middle of the file-by-file fetch keeps what was already staged, so no file is asked for twice.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;

struct HaFile {
  std::string name;
  std::string haName;
  std::string content;
};

// The action site's file list naming each file on the relay's own path, with its
// high-availability name beside it.
std::string HaFileList(const std::string& base, const std::vector<HaFile>& files) {
  std::string list = "Content-Type: multipart/x-directory2; boundary=\"ent\"\r\nVersion: 1\r\n\r\n";
  for (const HaFile& file : files)
    list += "--ent\r\n\r\nurl: " + base + "/files/" + file.name +
            "\r\ntype: FILE\r\nmodified: Mon, 21 Dec 2026 10:00:00 +0000\r\nname: " + file.name +
            "\r\nhaurlname: " + file.haName + "\r\nsize: " + std::to_string(file.content.size()) +
            "\r\nsha1: " + GatherTests::Sha1Hex(file.content) + "\r\n\r\n";
  return list + "--ent--\r\n";
}

// A full-site archive ("##SC001", zlib) that holds no file: the relay offers it, and whatever
// the list names still comes one file at a time.
std::string EmptySiteArchive() {
  const std::string hex = TestPeer::TrimTrailingNewlines(TestPeer::Run(
      "python3 -c \"import struct, zlib; c = b'_\\x00'; "
      "print((b'##SC001\\x00' + struct.pack('>I', zlib.crc32(c)) + zlib.compress(c)).hex())\""));
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

class HighAvailabilityNames : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {
 protected:
  // The directory answer offers a full-site archive that holds no file and names the local
  // address "/ha/"; the second file's first answer stalls.
  void Serve() {
    const std::vector<HaFile> files = {
        {"a.qvf", "ha-a-7f3e", DigestContent(QuestionAnalysis(71, {{1, "\"first file\""}}))},
        {"b.qvf", "ha-b-91c2", DigestContent(QuestionAnalysis(72, {{2, "\"second file\""}}))},
    };
    const std::string hints = "\"x-tvkgather-fullsite-url\": \"" + Base() +
                              "/full/site.sc\", \"x-tvkgather-fullsite-size\": \"4096\", \"x-tvk-http-local-addr\": \"" +
                              Base() + "/ha/\"";
    relay.SetScript(
        "{\"routes\": [" +
        PrefixRoute("/cgi-bin/qxmastrel/clientregister.exe", "\"x-vantor-zozureva-computerid\": \"123,1,52311\"", "") +
        ", " + PrefixRoute("/cgi-bin/gather.exe/vuzazuvede", hints, deployment.Sign(HaFileList(Base(), files))) + ", " +
        PrefixRoute("/full/site.sc", "", EmptySiteArchive()) + ", " +
        PrefixRoute("/ha/" + files[0].haName, "", files[0].content) + ", {\"path\": \"/ha/" + files[1].haName +
        "\", \"status\": 200, \"body\": " + GatherTests::JsonText(files[1].content) +
        ", \"stallRequests\": [1], \"stallAfter\": 10, \"stallSeconds\": 120}, " +
        PrefixRoute("/cgi-bin/post.exe", "\"x-vantor-zozureva-status\": \"1\"", "") + "]}");
  }
  std::size_t Asked(const std::string& path) const {
    std::size_t count = 0;
    for (const std::string& each : RequestedPaths()) count += each == path;
    return count;
  }
};

TEST_P(HighAvailabilityNames, EachFileIsAskedForByItsNameOnTheLocalAddressAndAStopRefetchesNone) {
  Serve();
  {
    AgentProcess agent(root, LocalAgent());
    // The first file is staged; the second one's answer stalls.
    ASSERT_TRUE(PollUntil([&] { return Asked("/ha/ha-b-91c2") == 1; }, std::chrono::seconds(90))) << root.LogText();
    EXPECT_EQ(Asked("/ha/ha-a-7f3e"), 1u);
    agent.Signal(GetParam().signal);
    agent.Wait(std::chrono::seconds(60));
  }
  {
    AgentProcess agent(root, LocalAgent());
    const std::string report = ReportAnswering({1, 2});
    ASSERT_FALSE(report.empty()) << root.LogText();
    EXPECT_EQ(AnswerOf(report, 1), "first file");
    EXPECT_EQ(AnswerOf(report, 2), "second file");
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  // Every file came from the local address under its high-availability name: the staged first
  // file was kept across the stop, the stalled second one asked for again.
  EXPECT_EQ(Asked("/ha/ha-a-7f3e"), 1u);
  EXPECT_EQ(Asked("/ha/ha-b-91c2"), 2u);
  for (const std::string& path : RequestedPaths()) {
    EXPECT_EQ(path.find("/files/"), std::string::npos) << path;
    EXPECT_EQ(path.find(".qvf"), std::string::npos) << path;
  }
  EXPECT_NE(root.LogText().find("Successful Synchronization"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stops, HighAvailabilityNames,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
