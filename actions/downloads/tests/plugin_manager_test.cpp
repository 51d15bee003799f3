// Download plug-ins: descriptor folders as an installer leaves them, and shell-script plug-ins
// whose argument files python3's json module reads back.
#include "actions/downloads/download_plugin_manager.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>
#include <typeinfo>

#include "actions/downloads/download_plugin_errors.h"
#include "data/json/json_member_access.h"
#include "data/json/json_parser.h"
#include "data/system/tests/scratch_tree.h"
#include "platform/files/file_error.h"
#include "platform/files/storage_locations.h"
#include "testsupport/peer.h"

namespace {

namespace fs = std::filesystem;

const std::string kWork = "__Download/Site/5";

// A failure without a message of its own is described by its class's type name.
template <typename Failure>
std::string Named() {
  return typeid(Failure).name();
}

std::string Descriptor(const std::string& scheme, const std::string& command, const std::string& more = "") {
  return "{\"managed_scheme\": \"" + scheme + "\", \"check_type\": \"none\", \"download_cmd\": \"" + command +
         "\", \"download_cmd_pars\": null" + more + "}";
}

class Plugins : public testing::Test {
 protected:
  void SetUp() override {
    plugins.SetLogWriter([this](UText line) { log.push_back(line.ToStdString()); });
    plugins.SetPollInterval(20);
    // The storage folder is the tree: the plug-ins' descriptors in its "__Plugins", a run's
    // files in an action's folder of its download area.
    StorageLocations::SetStorageLocation(FileLocation(tree.Path()));
    tree.Folder(kWork);
  }
  // An executable shell script.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = tree.Write("bin/" + name, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  // Installs one plug-in for `scheme` running the script and loads the folder.
  void Install(const std::string& scheme, const std::string& script, const std::string& parameters = "null") {
    tree.Write("__Plugins/plugin_test",
               "{\"managed_scheme\": \"" + scheme + "\", \"check_type\": \"none\", \"download_cmd\": \"" + script +
                   "\", \"download_cmd_pars\": " + parameters + "}");
    plugins.LoadAll(FileLocation(tree.At("__Plugins")));
    log.clear();
  }
  void Download(const std::atomic<std::int32_t>* stop = nullptr, const char* url = "tst://server/file.bin") {
    DownloadList list;
    DownloadItem& item = list.AddNumbered(UText("tst://origin/file.bin"), UText("size:42"), UText("sha256:ab01"),
                                          UText("file.bin"), true, false);
    plugins.Download(item, UText(url), FileLocation(tree.At(kWork)), UText("content"), stop,
                     [this](UText line) { log.push_back(line.ToStdString()); });
  }
  std::string WorkFiles() const { return TestPeer::Run("ls -A '" + tree.At(kWork) + "'"); }
  std::string Read(const std::string& path) const { return TestPeer::Run("cat '" + path + "'"); }

  ScratchTree tree;
  ClientDownloadPluginManager plugins;
  std::vector<std::string> log;
};

// Copies its argument vector and argument file aside, writes the target, then `result`.
std::string ResultScript(const std::string& keep, const std::string& result) {
  return "printf '%s\\n' \"$#\" \"$@\" > '" + keep + "/argv'\n"
         "for last; do args=\"${last#--download=}\"; done\n"
         "cp \"$args\" '" + keep + "/args.json'\n"
         "field() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' \"$args\" \"$1\"; }\n"
         "printf 'payload' > \"$(field target_path)\"\n" +
         (result.empty() ? std::string() : "printf '%s' '" + result + "' > \"$(field result_path)\"\n");
}

}  // namespace

TEST_F(Plugins, LoadingSkipsBadDescriptorsAndLogsEachFile) {
  const std::string tool = Script("tool", "exit 0\n");
  tree.Write("bin/not-executable", "#!/bin/sh\n");
  tree.Write("__Plugins/plugin_1scheme", Descriptor("tst", tool));
  tree.Write("__Plugins/plugin_2catchall", Descriptor("*", tool, ", \"check_cmd\": 5"));
  tree.Write("__Plugins/plugin_3relay", "{\"managed_scheme\": \"r\", \"check_type\": \"Relay\", \"download_cmd\": \"" +
                                            tool + "\", \"download_cmd_pars\": null}");
  tree.Write("__Plugins/plugin_4nopars",
             "{\"managed_scheme\": \"n\", \"check_type\": \"none\", \"download_cmd\": \"" + tool + "\"}");
  tree.Write("__Plugins/plugin_5folder", Descriptor("f", tree.At("bin")));
  tree.Write("__Plugins/plugin_6missing", Descriptor("m", tree.At("bin/none")));
  tree.Write("__Plugins/plugin_7command",
             "{\"managed_scheme\": \"c\", \"check_type\": \"command\", \"check_cmd\": \"" + tree.At("bin/not-executable") +
                 "\", \"check_cmd_pars\": \"-q\", \"download_cmd\": \"" + tool + "\", \"download_cmd_pars\": \"-v\"}");
  tree.Write("__Plugins/plugin_8type", "{\"managed_scheme\": 5}");
  tree.Write("__Plugins/plugin_9text", "not json");
  tree.Folder("__Plugins/plugin_folder");
  tree.Write("__Plugins/nested/plugin_nested", Descriptor("nested", tool));
  tree.Write("__Plugins/other", Descriptor("other", tool));
  tree.Link("__Plugins/plugin_dangling", tree.At("nowhere"));
  // A link the administrator placed to a descriptor beside it is followed; one whose way passes
  // a folder others may write (the test's own /tmp) is not.
  tree.Link("__Plugins/plugin_linked", "other");
  tree.Link("__Plugins/plugin_through_tmp", tree.At("__Plugins/other"));

  plugins.LoadAll(FileLocation(tree.At("__Plugins")));
  const std::string folder = tree.At("__Plugins");
  const auto processing = [&](const char* name) { return "Processing plugin file: " + folder + "/" + name; };
  const std::string ok = "Plugin file successfully processed";
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Processing Download plugins",
                     processing("plugin_1scheme"), ok,
                     processing("plugin_2catchall"), ok,
                     processing("plugin_3relay"), "Failed to process plugin_* file: Invalid download check type: Relay",
                     processing("plugin_4nopars"), "Failed to process plugin_* file: " + Named<NoSuchJSONValue>(),
                     processing("plugin_5folder"),
                     "Failed to process plugin_* file: Executable command not existing: " + tree.At("bin"),
                     processing("plugin_6missing"),
                     "Failed to process plugin_* file: " + FileNotFoundError(FileLocation(tree.At("bin/none")), ENOENT).GetMessage().ToStdString(),
                     processing("plugin_7command"), ok,
                     processing("plugin_8type"), "Failed to process plugin_* file: " + Named<JSONValueFieldTypeMismatch>(),
                     processing("plugin_9text"), "Failed to process plugin_* file: " + Named<InvalidJSON>(),
                     processing("plugin_linked"), ok,
                     processing("plugin_through_tmp"),
                     "Failed to process plugin_* file: " +
                         FileNotFoundError(FileLocation(tree.At("__Plugins/plugin_through_tmp")), ENOENT).GetMessage().ToStdString(),
                 }));
  EXPECT_EQ(plugins.Count(), 4u);

  const struct {
    const char* url;
    const char* scheme;
  } lookups[] = {
      {"tst://host/a", "tst"}, {"TST://host/a", "*"}, {"https://host/a", "*"}, {"no scheme here", "*"},
      {"other:thing", "other"}, {"c://x", "c"},
  };
  for (const auto& l : lookups) {
    const auto found = plugins.FindPlugin(UText(l.url));
    ASSERT_TRUE(found) << l.url;
    EXPECT_EQ(found->managedScheme.AsUText().ToStdString(), l.scheme) << l.url;
  }
  const auto command = plugins.FindPlugin(UText("c://x"));
  EXPECT_EQ(command->checkType, ClientDownloadPluginDescriptor::CheckType::Command);
  EXPECT_EQ(command->checkCommand.Text(), tree.At("bin/not-executable"));
  EXPECT_EQ(command->downloadCommandParameters.AsUText().ToStdString(), "-v");

  // Without the catch-all, other schemes find nothing.
  fs::remove(tree.At("__Plugins/plugin_2catchall"));
  plugins.LoadAll(FileLocation(tree.At("__Plugins")));
  EXPECT_EQ(plugins.Count(), 3u);
  EXPECT_TRUE(plugins.CanDownload(UText("tst://host/a")));
  EXPECT_FALSE(plugins.CanDownload(UText("https://host/a")));
  EXPECT_FALSE(plugins.CanDownload(UText("no scheme here")));
  // Without the folder, none.
  fs::remove_all(tree.At("__Plugins"));
  plugins.LoadAll(FileLocation(tree.At("__Plugins")));
  EXPECT_EQ(plugins.Count(), 0u);
}

TEST_F(Plugins, TheResultFileDecidesTheOutcome) {
  const std::string keep = tree.Folder("keep");
  const struct {
    const char* result;
    const char* failureClass;  // null: success
    std::string message;
  } cases[] = {
      {"{\"success\": true}", nullptr, ""},
      {"{\"success\": false, \"retryable_failure\": \"server busy\", \"failure\": null}", "retryable", "server busy"},
      {"{\"success\": false, \"retryable_failure\": null, \"failure\": \"no such file\"}", "failure", "no such file"},
      {"{\"success\": false, \"retryable_failure\": null, \"failure\": null}", "failure", "Insconsistent result file content"},
      {"", "retryable", "The plugin failed to write the response file or wrote an invalid one: " + Named<InvalidJSON>()},
      {"{\"success\": \"yes\"}", "mismatch", ""},
      {"{\"success\": false}", "missing", ""},
  };
  for (const auto& c : cases) {
    log.clear();
    Install("tst", Script("plugin", ResultScript(keep, c.result)));
    std::string outcome = "success";
    std::string message;
    try {
      Download();
    } catch (const DownloadPluginRetryableFailure& failure) {
      outcome = "retryable";
      message = failure.GetMessage().ToStdString();
    } catch (const DownloadPluginFailure& failure) {
      outcome = "failure";
      message = failure.GetMessage().ToStdString();
    } catch (const JSONValueFieldTypeMismatch&) {
      outcome = "mismatch";
    } catch (const NoSuchJSONValue&) {
      outcome = "missing";
    }
    EXPECT_EQ(outcome, c.failureClass ? c.failureClass : "success") << c.result;
    EXPECT_EQ(message, c.message) << c.result;
    EXPECT_EQ(WorkFiles(), "content\n") << "no argument or result file is left";
    EXPECT_EQ(log.back() == "The plugin successfully completed the file download", c.failureClass == nullptr);
    fs::remove(tree.At(kWork + "/content"));
  }
}

TEST_F(Plugins, ThePluginGetsOneArgumentNamingItsArgumentFile) {
  const std::string keep = tree.Folder("keep");
  const std::string script = Script("plugin", ResultScript(keep, "{\"success\": true}"));
  Install("tst", script);
  Download();
  EXPECT_EQ(Read(tree.At(kWork + "/content")), "payload");
  const std::string argv = Read(keep + "/argv");
  EXPECT_EQ(argv.substr(0, 2), "1\n");
  const std::string argumentFile = argv.substr(2 + std::string("--download=").size(), argv.size() - 3 - 11);
  EXPECT_EQ(argv.substr(2, 11), "--download=");
  EXPECT_EQ(fs::path(argumentFile).parent_path(), tree.At(kWork));
  EXPECT_EQ(fs::path(argumentFile).filename().string().substr(0, 6), "vantor");
  EXPECT_EQ(fs::path(argumentFile).filename().string().size(), 12u);
  const std::string members = TestPeer::Run(
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(list(d.keys())); print(d[\"name\"], d[\"url\"], "
      "d[\"hash\"], d[\"size\"], d[\"relay_url\"], d[\"target_path\"], d[\"result_path\"][:-6])' '" + keep +
      "/args.json'");
  EXPECT_EQ(members, "['name', 'url', 'hash', 'size', 'relay_url', 'target_path', 'result_path']\n"
                     "file.bin tst://origin/file.bin ab01 42 tst://server/file.bin " + tree.At(kWork + "/content") +
                         " " + tree.At(kWork + "/vantor") + "\n");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "DownloadPluginProcess: About to download file \"file.bin\" running plugin " + script +
                        " with argument  --download=\"" + argumentFile + "\"");

  // Parameters go in front, split as a command line.
  Install("tst", script, "\"-v \\\"two words\\\"\"");
  Download();
  EXPECT_EQ(Read(keep + "/argv").substr(0, 19), "3\n-v\ntwo words\n--do");
}

TEST_F(Plugins, AStopRequestIsPassedOnAndAStubbornPluginIsKilled) {
  const std::string keep = tree.Folder("keep");
  // Reads the notice, records it, exits without a result.
  Install("tst", Script("polite", "read line\nprintf '%s' \"$line\" > '" + keep + "/notice'\n"));
  std::atomic<std::int32_t> stop{1};
  EXPECT_THROW(Download(&stop), DownloadPluginCanceled);
  EXPECT_EQ(Read(keep + "/notice"), "PauseAndExit");
  EXPECT_EQ(log.back(), "Notifying to the plug-in that it must pause processing");
  EXPECT_EQ(WorkFiles(), "");

  // Ignores the notice and SIGTERM alike.
  log.clear();
  Install("tst", Script("stubborn", "trap '' TERM\necho $$ > '" + keep + "/pid'\nwhile :; do sleep 0.01; done\n"));
  stop = 2;
  EXPECT_THROW(Download(&stop), DownloadPluginCanceled);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()),
            (std::vector<std::string>{"Notifying to the plug-in that it must cancel processing",
                                      "The plugin didn't exit as requested. Killing it"}));
  const std::string pid = Read(keep + "/pid");
  ASSERT_FALSE(pid.empty());
  EXPECT_FALSE(fs::exists("/proc/" + pid.substr(0, pid.size() - 1))) << "killed and reaped";
  EXPECT_EQ(WorkFiles(), "");
}

TEST_F(Plugins, APluginThatCannotStartFailsWithTheSystemText) {
  tree.Write("bin/plain", "#!/bin/sh\nexit 0\n");
  fs::permissions(tree.At("bin/plain"), fs::perms::owner_read | fs::perms::owner_write);
  Install("*", tree.At("bin/plain"));
  ASSERT_EQ(plugins.Count(), 1u) << "the executable bit is not checked";
  try {
    Download(nullptr, "whatever");
    FAIL() << "no failure";
  } catch (const DownloadPluginFailure& failure) {
    EXPECT_EQ(failure.GetMessage().ToStdString(), "Failed to launch download plugin: " + FormatSystemError(EACCES));
  }
  EXPECT_EQ(WorkFiles(), "");
}

// The item's own URL names the plug-in, whatever relay URL comes with it.
TEST_F(Plugins, AnItemWithoutPluginIsRefused) {
  Install("other", Script("plugin", "exit 0\n"));
  try {
    Download(nullptr, "other://server/file");
    FAIL() << "no failure";
  } catch (const DownloadPluginException& failure) {
    EXPECT_EQ(failure.GetMessage().ToStdString(), "No suitable plugin found");
  }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(WorkFiles(), "");
}
