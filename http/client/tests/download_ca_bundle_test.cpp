// The download CA bundle assembled from real certificate files, checked by what
// `openssl verify -CAfile` accepts with the bundle.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/tests/scratch_folder.h"
#include "platform/files/file_error.h"
#include "http/client/download_ca_bundle.h"
#include "platform/files/storage_locations.h"
#include "settings/tests/process_root.h"
#include "testsupport/peer.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Three authorities, each with a leaf it signed, made once with the openssl program.
class Authorities {
 public:
  Authorities() {
    for (const char* name : {"one", "two", "three"}) {
      const std::string ca = folder_.Path() + "/" + name;
      TestPeer::Run("cd '" + folder_.Path() + "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                    "-subj /CN=ca-" + name + " -days 30 -keyout " + name + ".key -out " + name + ".ca 2>/dev/null && "
                    "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=leaf-" + name +
                    " -keyout " + name + ".leafkey -out " + name + ".csr 2>/dev/null && "
                    "openssl x509 -req -in " + name + ".csr -CA " + name + ".ca -CAkey " + name +
                    ".key -CAcreateserial -days 30 -out " + name + ".leaf 2>/dev/null");
    }
  }
  std::string Authority(const std::string& name) const { return ReadFile(folder_.Path() + "/" + name + ".ca"); }
  std::string Leaf(const std::string& name) const { return folder_.Path() + "/" + name + ".leaf"; }

 private:
  ScratchFolder folder_;
};

const Authorities& Made() {
  static const Authorities authorities;
  return authorities;
}

bool Verifies(const FileLocation& bundle, const std::string& leaf) {
  int status = -1;
  TestPeer::Run("openssl verify -CAfile '" + bundle.Text() + "' '" + leaf + "' >/dev/null 2>&1", &status);
  return status == 0;
}

struct Traced : CaBundleTrace {
  void Trace(UText line) override { lines.emplace_back(line.begin, line.Length()); }
  std::vector<std::string> lines;
};

class DownloadCABundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StorageLocations::SetStorageLocation(FileLocation(storage_.Path()));
    fs::create_directories(storage_.Path() + "/__TVKData/TVK Support");
    defaultBundle_ = storage_.Write("__TVKData/TVK Support/ca-bundle.crt", Made().Authority("two"));
    output_ = FileLocation(storage_.Write("bundle-out", ""));
  }
  void Trust(const std::string& name, const std::string& bytes) {
    fs::create_directories(storage_.Path() + "/TrustedDownloadCerts");
    storage_.Write("TrustedDownloadCerts/" + name, bytes);
  }

  ScratchFolder storage_;
  std::string defaultBundle_;
  FileLocation output_;
};

}  // namespace

TEST_F(DownloadCABundleTest, DefaultLocationPrefersTheTestBundle) {
  EXPECT_EQ(DefaultCABundleLocation().Text(), defaultBundle_);
  fs::create_directories(storage_.Path() + "/__TVKData/TVK Support Test");
  fs::create_symlink("/nonexistent", storage_.Path() + "/__TVKData/TVK Support Test/ca-bundle.crt");
  EXPECT_EQ(DefaultCABundleLocation().Text(), storage_.Path() + "/__TVKData/TVK Support Test/ca-bundle.crt");
  EXPECT_EQ(TrustedDownloadCertsLocation().Text(), storage_.Path() + "/TrustedDownloadCerts");
}

TEST_F(DownloadCABundleTest, TrustedPemThenTheDefault) {
  Trust("one.pem", Made().Authority("one"));
  Trust("three.txt", Made().Authority("three"));
  const FileLocation bundle = BuildDownloadCABundle(output_, DownloadCaSources{});
  EXPECT_EQ(bundle.Text(), output_.Text());
  EXPECT_EQ(ReadFile(output_.Text()), Made().Authority("one") + "\n" + Made().Authority("two"));
  EXPECT_TRUE(Verifies(bundle, Made().Leaf("one")));
  EXPECT_TRUE(Verifies(bundle, Made().Leaf("two")));
  EXPECT_FALSE(Verifies(bundle, Made().Leaf("three")));
}

TEST_F(DownloadCABundleTest, IgnoringTheDefaultWithNothingTrustedGivesTheEmptyOutput) {
  DownloadCaSources sources;
  sources.ignoreDefault = true;
  const FileLocation bundle = BuildDownloadCABundle(output_, sources);
  EXPECT_EQ(bundle.Text(), output_.Text());
  EXPECT_EQ(fs::file_size(output_.Text()), 0u);
  EXPECT_FALSE(Verifies(bundle, Made().Leaf("two")));
}

TEST_F(DownloadCABundleTest, NothingFoundGivesTheDefaultAndLeavesTheOutput) {
  storage_.Write("bundle-out", "earlier");
  storage_.Write("TrustedDownloadCerts", Made().Authority("one"));  // a file, not the folder
  const FileLocation bundle = BuildDownloadCABundle(output_, DownloadCaSources{});
  EXPECT_EQ(bundle.Text(), defaultBundle_);
  EXPECT_EQ(ReadFile(output_.Text()), "earlier");
  EXPECT_FALSE(Verifies(bundle, Made().Leaf("one")));

  // No output file at all, or a folder in its place: the default, nothing written.
  EXPECT_EQ(BuildDownloadCABundle(FileLocation(storage_.Path() + "/missing"), DownloadCaSources{}).Text(),
            defaultBundle_);
  EXPECT_EQ(BuildDownloadCABundle(FileLocation(storage_.Path() + "/__TVKData"), DownloadCaSources{}).Text(),
            defaultBundle_);
}

TEST_F(DownloadCABundleTest, SettingSourcesAreCopiedAndTraced) {
  ScratchFolder custom;
  custom.Write("b.crt", Made().Authority("three"));
  custom.Write("c.key", "not a certificate");
  const std::string file = custom.Write("single.pem", Made().Authority("one"));
  storage_.Write("bundle-out", std::string(20000, 'x'));  // a longer earlier bundle
  DownloadCaSources sources;
  sources.certificateFolder = FileLocation(custom.Path());
  sources.certificateFile = FileLocation(file);
  Traced trace;
  const FileLocation bundle = BuildDownloadCABundle(output_, sources, &trace);
  EXPECT_EQ(ReadFile(output_.Text()), Made().Authority("three") + "\n" + Made().Authority("one") + "\n" +
                                          Made().Authority("one") + "\n" + Made().Authority("two"));
  for (const char* leaf : {"one", "two", "three"}) EXPECT_TRUE(Verifies(bundle, Made().Leaf(leaf))) << leaf;
  const std::vector<std::string> expected = {
      "Added " + custom.Path() + "/b.crt to the ca bundle",
      "Added " + custom.Path() + "/single.pem to the ca bundle",
      "_TVKClient_Download_CaCertPath is set to: " + file +
          ". The _TVKClient_Download_CaCertPath setting is deprecated, it is recommended to replace it with the "
          "_TVKClient_Download_CaCertDirectory setting",
      "Added " + file + " to the ca bundle",
      "Added " + defaultBundle_ + " to the ca bundle",
  };
  EXPECT_EQ(trace.lines, expected);
}

TEST_F(DownloadCABundleTest, UnreadableSourceIsTracedAndSkipped) {
  // A regular file whose reading fails for every user, root included.
  fs::create_directories(storage_.Path() + "/TrustedDownloadCerts");
  fs::create_symlink("/proc/self/clear_refs", storage_.Path() + "/TrustedDownloadCerts/memory.pem");
  Traced trace;
  DownloadCaSources sources;
  EXPECT_EQ(BuildDownloadCABundle(output_, sources, &trace).Text(), defaultBundle_);
  ASSERT_EQ(trace.lines.size(), 1u);
  EXPECT_EQ(trace.lines[0], "Error in copying app certificates from: " + storage_.Path() + "/TrustedDownloadCerts");
  EXPECT_THROW(BuildDownloadCABundle(output_, sources), FileIOError);
}

TEST_F(DownloadCABundleTest, SourcesAndTrustComeFromTheClientSettings) {
  const auto setting = [](const std::string& name, const std::string& value) {
    return "[Software\\Vantor\\MastrelClient\\Settings\\Client\\" + name + "]\nvalue=" + value + "\n";
  };
  ResetAgentConfiguration();
  const DownloadCaSources none = DownloadCaSourcesFromSettings();
  EXPECT_TRUE(none.certificateFolder.IsEmpty());
  EXPECT_TRUE(none.certificateFile.IsEmpty());
  EXPECT_FALSE(none.ignoreDefault);
  EXPECT_FALSE(DownloadUntrustedSitesAllowed());

  ResetAgentConfiguration(setting("_TVKClient_Download_CaCertDirectory", "/etc/custom certs") +
                          setting("_TVKClient_Download_CaCertPath", "/etc/one.pem") +
                          setting("_TVKClient_Download_IgnoreDefaultCaCerts", "1") +
                          setting("_TVKClient_Download_UntrustedSites", "1"));
  const DownloadCaSources set = DownloadCaSourcesFromSettings();
  EXPECT_EQ(set.certificateFolder.Text(), "/etc/custom certs");
  EXPECT_EQ(set.certificateFile.Text(), "/etc/one.pem");
  EXPECT_TRUE(set.ignoreDefault);
  EXPECT_TRUE(DownloadUntrustedSitesAllowed());
  ResetAgentConfiguration();
}

TEST_F(DownloadCABundleTest, ADefaultBundleThatCannotBeCopiedIsTracedAfterWhatWasAdded) {
  Trust("one.pem", Made().Authority("one"));
  fs::remove(defaultBundle_);
  Traced trace;
  const FileLocation bundle = BuildDownloadCABundle(output_, DownloadCaSources{}, &trace);
  EXPECT_EQ(bundle.Text(), output_.Text());
  EXPECT_EQ(ReadFile(output_.Text()), Made().Authority("one") + "\n");
  const std::vector<std::string> expected = {
      "Added " + storage_.Path() + "/TrustedDownloadCerts/one.pem to the ca bundle",
      "Error in copying default certificates from: " + defaultBundle_,
  };
  EXPECT_EQ(trace.lines, expected);
  // Untraced, the missing default is left out without a failure.
  EXPECT_EQ(BuildDownloadCABundle(output_, DownloadCaSources{}).Text(), output_.Text());
}
