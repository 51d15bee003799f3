// The content layer's test fixture: the agent core's test root, the content services
// installed, one site "lab" with its folder, and helpers to add content files, read notation
// files and run SQL on the site database through the sqlite3 program.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "sites/content/advice_list.h"
#include "sites/content/advice_list_receiver.h"
#include "sites/content/content_services.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_cache.h"
#include "sites/content/notation_file.h"
#include "sites/site.h"

namespace ContentTests {

class ContentTest : public CoreTests::CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A content file of `bytes` in the site's folder, added to the site.
  MessageFile& AddFile(const std::string& name, const std::string& bytes = "content");
  std::string SiteFolder() const;
  std::string DatabasePath() const;
  // The sqlite3 program's output for `sql` on the site database (-batch, "|" between columns).
  std::string Sql(const std::string& sql) const;
  // Forgets every site and the site database, and makes "lab" anew.
  void StartAfresh();
  // Saves the site, forgets every site and loads "lab" back from the site database.
  void ReloadSite();
  // The file's bytes as hexadecimal, or "<none>".
  std::string HexOf(const std::string& path) const;

  ContentServices services;
  Site* site = nullptr;
};

// Loads every message of a file as an item with its real range, as the merging reader does.
class LoadingReceiver : public AdviceListReceiver {
 public:
  using AdviceListReceiver::AdviceListReceiver;
  DataReceiver& HeaderReceiver(StreamOffset, UText name) override {
    if (name.View() == "content-type") return ContentTypeField();
    return DigestReceiver::HeaderReceiver(0, name);
  }
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override {
    LineReceiver& body = AdviceListReceiver::BodyReceiver(bodyStart);
    AdviceList::NewItem item;
    item.start = static_cast<std::uint32_t>(MessageStart());
    item.end = item.start + 1;
    item.parentIndex = ParentIndex();
    item.leaf = IsLeaf();
    item.id = 500 + CurrentIndex();
    list_.AppendItem(*GetTarget(), CurrentIndex(), item);
    return body;
  }
  void End(StreamOffset end) override {
    AdviceListReceiver::End(end);
    list_.At(CurrentIndex()).rangeEnd = static_cast<std::uint32_t>(end);
  }
};

// The fixture of tests over the content-item list: `Hooks` hears what the list tells the
// action manager and the background walk; the list goes at the end.
template <typename Hooks>
class ListTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    AdviceListHooks::Install(&hooks);
  }
  void TearDown() override {
    AdviceList::DestroyInstance();
    AdviceListHooks::Install(nullptr);
    ContentTest::TearDown();
  }
  Hooks hooks;
};

// A MIME item made by python3's email package and written with CR LF: `python` runs after a
// prelude that defines part(type, body, **headers), related(*parts, **params) and out(message).
std::string MimeItem(const std::string& python);

// A record with every stored field set from `seed`, range [start, end).
NotationRecord SampleRecord(std::uint32_t seed, std::uint32_t start, std::uint32_t end, std::uint32_t parent = 0);
// `count` items of `file`, ordinals 0.., ranges [10 i + 1, 10 i + 9).
std::vector<std::unique_ptr<AdviceItem>> ItemsOf(MessageFile& file, std::uint32_t count);
// Writes a stored record for every item so that it can be acquired.
void WriteRecords(MessageFile& file, const std::vector<std::unique_ptr<AdviceItem>>& items);

}  // namespace ContentTests
