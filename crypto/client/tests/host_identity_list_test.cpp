// The host list of the common folder: written as well-formed XML (checked with xmllint), read
// leniently, pruned under the host names alpha, beta and gamma, and kept whole when a write
// fails.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>

#include "crypto/client/host_identity_list.h"
#include "crypto/client/tests/client_test_support.h"

using namespace ClientTest;

namespace {

std::string Summary(const HostIdentityList& list) {
  std::string text;
  for (const HostIdentityEntry& entry : list) {
    text += entry.hostName + ":";
    for (const std::string& component : entry.components) text += component + ",";
    text += " ";
  }
  return text;
}

const char* kAlphaBeta =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Hostnames>\n<Host><Name>alpha</Name><Component>Client</Component></Host>\n"
    "<Host><Name>beta</Name><Component>Client</Component><Component>Other</Component></Host>\n</Hostnames>\n";

TEST(HostIdentityList, FirstRecordMakesTheFolderAndAWellFormedOwnerOnlyFile) {
  TempRoot root;
  EXPECT_TRUE(ReadHostEntries().empty());
  EXPECT_EQ(Stat("%a", root.Common()), "");  // reading made nothing
  RecordHostComponent(UText("alpha"), UText("Client"));
  const std::string file = root.CommonFile("TVKHostname.id");
  EXPECT_EQ(XMLLint(file), "ok");
  EXPECT_EQ(Stat("%a", file), "600");
  EXPECT_EQ(TestPeer::TrimTrailingNewlines(TestPeer::Run(
                "xmllint --xpath 'concat(/Hostnames/Host/Name, \"/\", /Hostnames/Host/Component)' '" + file + "'")),
            "alpha/Client");
  EXPECT_EQ(Summary(ReadHostEntries()), "alpha:Client, ");
  const std::string written = Stat("%i %Y", file);
  RecordHostComponent(UText("alpha"), UText("Client"));
  EXPECT_EQ(Stat("%i %Y", file), written);
  RecordHostComponent(UText("alpha"), UText("Other"));
  RecordHostComponent(UText("b<&>\"eta"), UText("Client"));
  EXPECT_EQ(XMLLint(file), "ok");
  EXPECT_EQ(Summary(ReadHostEntries()), "alpha:Client,Other, b<&>\"eta:Client, ");
}

TEST(HostIdentityList, ReadingIsLenient) {
  TempRoot root;
  RecordHostComponent(UText("seed"), UText("Client"));
  const std::string file = root.CommonFile("TVKHostname.id");
  const struct {
    const char* document;
    const char* read;
  } cases[] = {
      {"<Hostnames><Host><Component>A</Component><Name>one</Name><Component>B</Component></Host></Hostnames>",
       ":A, one:B, "},
      {"<Hostnames><Host><Name>one</Name><Component>A</Component><Name>two</Name><Component>B</Component>"
       "<Other>x</Other></Host><Stray>s</Stray><Host><Name>one</Name><Component>C</Component><Component>A</Component></Host>"
       "</Hostnames>",
       "one:A,C, two:B, "},
      {"<Names><Host><Name>one</Name><Component>A</Component></Host></Names>", ""},
  };
  for (const auto& c : cases) {
    WriteAll(file, c.document);
    EXPECT_EQ(Summary(ReadHostEntries()), c.read) << c.document;
  }
  // A list of another root is replaced by a well-formed one at the next write.
  RecordHostComponent(UText("fresh"), UText("Client"));
  EXPECT_EQ(XMLLint(file), "ok");
  EXPECT_EQ(Summary(ReadHostEntries()), "fresh:Client, ");
  WriteAll(file, "no element at all");
  EXPECT_ANY_THROW(ReadHostEntries());
}

TEST(HostIdentityList, PruningKeepsThePresentHostAndOtherComponents) {
  if (StepOfThisProcess()) {
    PruneOtherHostEntries();
    AnswerStep(Summary(ReadHostEntries()));
    return;
  }
  const struct {
    const char* host;
    const char* left;
  } cases[] = {{"beta", "beta:Client,Other, "}, {"gamma", "beta:Other, "}, {"alpha", "alpha:Client, beta:Other, "}};
  for (const auto& c : cases) {
    TempRoot root;
    RecordHostComponent(UText("seed"), UText("Client"));
    const std::string file = root.CommonFile("TVKHostname.id");
    WriteAll(file, kAlphaBeta);
    EXPECT_EQ(RunStep(root.Path(), c.host, "prune"), c.left) << c.host;
    EXPECT_EQ(XMLLint(file), "ok") << c.host;
    EXPECT_EQ(Stat("%a", file), "600") << c.host;
  }
}

TEST(HostIdentityList, AFailedWriteKeepsTheFormerFile) {
  TempRoot root;
  RecordHostComponent(UText("alpha"), UText("Client"));
  const std::string file = root.CommonFile("TVKHostname.id");
  const std::string before = ReadAll(file);
  const pid_t child = ::fork();
  if (child == 0) {
    // A file size limit makes the write fail even for root.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(before.size() + 10), static_cast<rlim_t>(before.size() + 10)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    RecordHostComponent(UText(std::string(200, 'x')), UText("Client"));
    ::_exit(0);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_EQ(TestPeer::Run("ls -A '" + root.Common() + "'"), ".HostIDAccess.read\n.HostIDAccess.write\nTVKHostname.id\n");
}

TEST(HostIdentityList, ListOperations) {
  HostIdentityList list;
  EXPECT_TRUE(AddHostComponent(list, UText("a"), UText("X")));
  EXPECT_FALSE(AddHostComponent(list, UText("a"), UText("X")));
  EXPECT_TRUE(AddHostComponent(list, UText("A"), UText("X")));  // case matters
  EXPECT_TRUE(AddHostComponent(list, UText(""), UText("X")));
  EXPECT_TRUE(AddHostComponent(list, UText("a"), UText("Y")));
  EXPECT_EQ(Summary(list), "a:X,Y, A:X, :X, ");
  EXPECT_TRUE(RemoveComponentFromOtherHosts(list, UText("A"), UText("X")));
  EXPECT_EQ(Summary(list), "a:Y, A:X, ");
  EXPECT_FALSE(RemoveComponentFromOtherHosts(list, UText("A"), UText("X")));
}

}  // namespace
