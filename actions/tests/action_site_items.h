// The fixture of tests over a real content-item list of an action site: one content file with
// a plain action, a group with two sub-actions and the plain action's companion, each with a
// stored notation that `Store` can rewrite.
#pragma once

#include <gtest/gtest.h>

#include "actions/action_entry_list.h"
#include "actions/action_list.h"
#include "actions/action_notation.h"
#include "sites/content/tests/content_test_support.h"

// An item of the list over [start, end) of `file`, its container at `parent`.
inline AdviceItem& AppendActionSiteItem(MessageFile& file, std::uint32_t index, std::uint32_t start, std::uint32_t end,
                                        std::uint32_t parent, bool group, bool leaf, std::uint64_t id) {
  AdviceList& list = AdviceList::Instance();
  AdviceList::NewItem item;
  item.start = start;
  item.end = end;
  item.parentIndex = parent;
  item.group = group;
  item.leaf = leaf;
  item.id = id;
  list.AppendItem(file, index, item);
  return list.At(index);
}

class ActionSiteItemsTest : public ContentTests::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    site->Descriptor().Init(true, 0, UText(), UText(), false);
    AdviceList& list = AdviceList::Instance();
    file = &AddFile("actions.fxf");
    list.FindFileFirstIndex(*file);
    auto add = [&](std::uint32_t index, std::uint32_t start, std::uint32_t end, std::uint32_t parent, bool group,
                   bool leaf, std::uint64_t id) {
      AdviceItem& item = AppendActionSiteItem(*file, index, start, end, parent, group, leaf, id);
      if (leaf) item.flags |= ActionNotation::ItemBits::Action;
    };
    add(0, 0, 100, 0, false, false, 1);                  // the file
    add(1, 1, 10, 0, false, true, 10);                   // a plain action
    add(2, 10, 40, 0, true, false, 20);                  // a group header
    add(3, 11, 20, 2, true, true, 21);                   // its sub-actions
    add(4, 20, 30, 2, true, true, 22);                   //
    add(5, 41, 50, 0, false, true, 10 | 0x80000000u);    // the plain action's companion
    list.At(2).flags |= ActionNotation::ItemBits::Action;
    // Stored records, so that the notations can be acquired.
    for (std::uint32_t i = 0; i < list.Count(); ++i) Store(i, [](NotationRecord&) {});
    ActionList::Instance().Clear();
  }
  void TearDown() override {
    ActionList::Instance().Clear();
    ActionEntryList::Instance().Clear();
    AdviceList::DestroyInstance();
    ContentTest::TearDown();
  }
  // The item's stored notation, made by `StoredRecord` and then changed by `change`; the
  // cached records are dropped so that the next acquisition reads it.
  template <typename Change>
  void Store(std::uint32_t index, Change change) {
    NotationCache::Instance().DropAll();
    const AdviceItem& item = AdviceList::Instance().At(index);
    NotationRecord record;
    record.Init(item.itemId, item.flags, item.rangeStart, item.rangeEnd, item.parentDistance);
    StoredRecord(index, record);
    change(record);
    file->GetNotationFile().Write(record, item.ordinal);
  }
  virtual void StoredRecord(std::uint32_t, NotationRecord&) {}

  MessageFile* file = nullptr;
};
