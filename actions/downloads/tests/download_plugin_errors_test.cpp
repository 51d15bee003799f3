// Plug-in failures sorted into the texts that decide whether a download job is tried again.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "actions/downloads/download_plugin_errors.h"

namespace {

std::string Text(const AutoUString<UTF8>& text) { return std::string(text.begin(), text.Size()); }
struct NotAStandardException {};

}  // namespace

TEST(ClassifyPluginException, SortsThePluginFailures) {
  const struct {
    const char* label;
    std::function<void()> raise;
    const char* retry;
    const char* failure;
  } cases[] = {
      {"retryable", [] { throw DownloadPluginRetryableFailure(UText("try later")); }, "try later", ""},
      {"failure", [] { throw DownloadPluginFailure(UText("gone for good")); }, "", "gone for good"},
      {"no plug-in", [] { throw DownloadPluginException(); }, "", "No suitable plugin found"},
      {"descriptor",
       [] { throw ClientDownloadPluginDescriptorException(UText("Invalid download check type: x")); }, "",
       "Invalid download check type: x"},
      {"standard", [] { throw std::runtime_error("json broke"); }, "", "json broke"},
      {"anything else", [] { throw NotAStandardException(); }, "Unexpected plugin error", ""},
  };
  for (const auto& c : cases) {
    AutoUString<UTF8> retry(UText("old retry"));
    AutoUString<UTF8> failure(UText("old failure"));
    try {
      c.raise();
    } catch (...) {
      ClassifyPluginException(retry, failure);
    }
    EXPECT_EQ(Text(retry), *c.retry ? c.retry : "old retry") << c.label;
    EXPECT_EQ(Text(failure), *c.failure ? c.failure : "old failure") << c.label;
  }
}

TEST(ClassifyPluginException, CancelPassesThroughWithItsMessage) {
  AutoUString<UTF8> retry, failure;
  try {
    try {
      throw DownloadPluginCanceled();
    } catch (...) {
      ClassifyPluginException(retry, failure);
    }
    FAIL() << "the cancel was swallowed";
  } catch (const DownloadPluginCanceled& canceled) {
    EXPECT_STREQ(canceled.what(), "DownloadPluginCanceled");
  }
  EXPECT_TRUE(retry.IsEmpty());
  EXPECT_TRUE(failure.IsEmpty());
}
