// The shared C libraries as a run of evalq meets them: a question that needs none of them maps
// none (with no masthead, or one that leaves FIPS mode off), and each is mapped, and answers,
// once a question needs it. Where the build binds them at load, every run maps them all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/lazy_binding.h"
#include "testsupport/peer.h"
#include "tools/evalq/tests/program_run.h"

namespace {

const std::vector<std::string> kLibraries = {"libcrypto.so", "libssl.so", "libsqlite3.so", "libicuuc.so"};

// The libraries of kLibraries that the loader reported mapping (LD_DEBUG=files) in a run of
// the questions, and the run's answers.
struct Mapping {
  std::vector<std::string> mapped;
  std::string out;
};

Mapping Ask(const std::string& questions, const std::map<std::string, std::string>& environment = {},
        const std::string& siteDatabase = "") {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  std::filesystem::create_directories(root + "/var/opt/TVKClient/__TVKData");
  if (!siteDatabase.empty()) {
    int status = -1;
    TestPeer::Run("sqlite3 '" + root + "/var/opt/TVKClient/__TVKData/SiteData.db' '" + siteDatabase + "'", &status);
    EXPECT_EQ(status, 0);
  }
  std::map<std::string, std::string> variables = environment;
  variables["LD_DEBUG"] = "files";
  for (auto& [name, value] : variables) {
    const std::string marker = "@FOLDER@";
    if (const std::size_t at = value.find(marker); at != std::string::npos) value.replace(at, marker.size(), folder.Path());
  }
  folder.Write("masthead.kvmh",
               "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"m\"\r\n"
               "X-TVK-Require-FIPS-Cryptography: 0\r\n"
               "\r\n--m\r\n\r\nbody\r\n--m--\r\n");
  const ProgramResult result = RunEvalq({folder.Write("in.qna", questions)}, "", root, folder.Path(), variables);
  EXPECT_EQ(result.status, 0) << result.err;
  Mapping run{{}, result.out};
  for (const std::string& library : kLibraries)
    if (result.err.find("file=" + library) != std::string::npos) run.mapped.push_back(library);
  return run;
}

std::vector<std::string> Expected(std::vector<std::string> needed) {
  // A build that binds them at load maps every one in every run.
  return LazyBinding::IsLazy("crypto") ? needed : kLibraries;
}

TEST(EvalqLibraryLoading, AQuestionThatNeedsNoLibraryMapsNone) {
  const Mapping plain = Ask("Q: 1 + 1\n");
  EXPECT_EQ(plain.out, "Q: 1 + 1\nA: 2\n\n");
  EXPECT_EQ(plain.mapped, Expected({}));

  const Mapping fipsOff = Ask("Q: 1 + 1\n", {{"TVKClientActionMastheadPath", "@FOLDER@/masthead.kvmh"}});
  EXPECT_EQ(fipsOff.out, "Q: 1 + 1\nA: 2\n\n");
  EXPECT_EQ(fipsOff.mapped, Expected({}));
}

TEST(EvalqLibraryLoading, EachLibraryIsMappedWhenAQuestionNeedsIt) {
  const Mapping hash = Ask("Q: sha256 of \"abc\"\n");
  EXPECT_EQ(hash.out, "Q: sha256 of \"abc\"\nA: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n\n");
  EXPECT_EQ(hash.mapped, Expected({"libcrypto.so"}));

  const Mapping lowercase = Ask("Q: \"\xC3\x84" "BC\" as lowercase\n");
  EXPECT_EQ(lowercase.out, "Q: \"\xC3\x84" "BC\" as lowercase\nA: \xC3\xA4" "bc\n\n");
  EXPECT_EQ(lowercase.mapped, Expected({"libicuuc.so"}));
}

TEST(EvalqLibraryLoading, TheSiteDatabaseIsOpenedOnlyWhenItExists) {
  const Mapping sites = Ask("Q: number of sites\n", {}, "create table x(a)");
  EXPECT_EQ(sites.out, "Q: number of sites\nA: 0\n\n");
  EXPECT_EQ(sites.mapped, Expected({"libsqlite3.so"}));

  const Mapping none = Ask("Q: number of sites\n");
  EXPECT_EQ(none.out, "Q: number of sites\nA: 0\n\n");
  EXPECT_EQ(none.mapped, Expected({}));
}

}  // namespace
