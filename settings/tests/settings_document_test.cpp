/*
 * Checks how ReadSettingsFile turns a JSON settings file into the two entry lists of a
 * SettingsDocument. Read writes the given text to a file in a temporary folder and parses it from
 * there, so the tests go through the real file path, and ExpectList compares one resulting list
 * with the expected keys and values. Malformed entries shorten a list without an error, while a
 * missing file or broken JSON throws.
 */
#include "settings/settings_document.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/file_error.h"
#include "settings/tests/settings_test_support.h"

namespace {

struct Listed {
  std::string key;
  const char* value;  // null: no value
};

void ExpectList(const std::vector<SettingsDocumentEntry>& list, std::initializer_list<Listed> expected,
                const std::string& label) {
  // An ASSERT here leaves only this helper, which keeps list[i] below within bounds; the calling
  // test goes on to its next check.
  ASSERT_EQ(list.size(), expected.size()) << label;
  std::size_t i = 0;
  for (const Listed& e : expected) {
    EXPECT_EQ(list[i].key, e.key) << label;
    if (e.value) {
      // Must stop before the dereference on the next line, since an empty optional has nothing to
      // compare.
      ASSERT_TRUE(list[i].value.has_value()) << label;
      EXPECT_EQ(*list[i].value, e.value) << label;
    } else {
      EXPECT_FALSE(list[i].value.has_value()) << label;
    }
    ++i;
  }
}

SettingsDocument Read(const std::string& json) {
  TestFolder folder;
  const std::string path = folder.At("/settings.json");
  WriteFileStamped(path, json);
  SettingsDocument document;
  ReadSettingsFile(FileLocation(path), document);
  return document;
}

}  // namespace

TEST(SettingsDocument, ReadsBothListsInFileOrder) {
  // G2 has an explicit null, which makes an entry without a value, and its unknown member "extra"
  // does no harm. The three equal client keys must all stay, in order.
  const SettingsDocument document = Read(R"({
    "global_settings": [{"key": "G1", "value": "1"}, {"key": "G2", "value": null, "extra": 5}],
    "client_settings": [{"key": "_TVKClient_A", "value": "x"}, {"key": "_TVKClient_A", "value": "y"},
                        {"key": "_TVKClient_A", "value": "z"}],
    "other": true})");
  ExpectList(document.globalSettings, {{"G1", "1"}, {"G2", nullptr}}, "global");
  ExpectList(document.clientSettings, {{"_TVKClient_A", "x"}, {"_TVKClient_A", "y"}, {"_TVKClient_A", "z"}}, "client");
}

TEST(SettingsDocument, AMalformedEntryEndsOnlyItsOwnList) {
  // Entries before the malformed one are kept and later ones dropped: in "value missing", b has no
  // value member, so the list is just a, and the well-formed c is lost too.
  const struct {
    const char* label;
    const char* json;
    std::initializer_list<Listed> global;
    std::initializer_list<Listed> client;
  } cases[] = {
      {"empty object", "{}", {}, {}},
      {"only client", R"({"client_settings": [{"key": "a", "value": "1"}]})", {}, {{"a", "1"}}},
      {"value missing", R"({"global_settings": [{"key": "a", "value": "1"}, {"key": "b"}, {"key": "c", "value": "3"}]})",
       {{"a", "1"}}, {}},
      {"value a number", R"({"client_settings": [{"key": "a", "value": "1"}, {"key": "b", "value": 2}]})", {}, {{"a", "1"}}},
      {"key not a string", R"({"client_settings": [{"key": 1, "value": "1"}], "global_settings": [{"key": "g", "value": "v"}]})",
       {{"g", "v"}}, {}},
      {"element not an object", R"({"global_settings": [{"key": "a", "value": "1"}, 7]})", {{"a", "1"}}, {}},
      {"member not an array", R"({"global_settings": {"key": "a"}, "client_settings": [{"key": "c", "value": null}]})", {},
       {{"c", nullptr}}},
      {"root an array", R"([{"key": "a", "value": "1"}])", {}, {}},
      {"names match exactly", R"({"Global_Settings": [{"key": "a", "value": "1"}], "client_settings": [{"Key": "b", "value": "2"}]})",
       {}, {}},
  };
  // Both lists are checked in each case, so damage spreading from one to the other shows up.
  for (const auto& c : cases) {
    const SettingsDocument document = Read(c.json);
    ExpectList(document.globalSettings, c.global, c.label);
    ExpectList(document.clientSettings, c.client, c.label);
  }
}

TEST(SettingsDocument, AMissingOrUnparsableFileReachesTheCaller) {
  SettingsDocument document;
  EXPECT_THROW(ReadSettingsFile(FileLocation("/nonexistent/settings.json"), document), FileIOError);
  TestFolder folder;
  // The text stops inside an open array, so it is invalid JSON rather than a malformed entry.
  WriteFileStamped(folder.At("/bad.json"), "{\"global_settings\": [");
  EXPECT_ANY_THROW(ReadSettingsFile(FileLocation(folder.At("/bad.json")), document));
}
