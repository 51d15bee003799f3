/*
 * Edits an intrusive list of Item nodes and checks order, count and owner afterwards. The tests
 * own the items and the list only links them, so destroying an Item must also unlink it. Several
 * cases hold a cursor while the list changes under it, since a cursor whose element is removed
 * must keep its place.
 */
#include "platform/memory/reference_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Item : ReferenceListLink {
  explicit Item(char n) : name(n) {}
  char name;
};

std::string Names(ReferenceList& list) {
  std::string names;
  // A removed element leaves Current() null while the walk goes on, so null is skipped rather than
  // taken as the end.
  for (ReferenceListCursor cursor(list); !cursor.AtEnd(); cursor.Advance())
    if (cursor.Current()) names += static_cast<Item*>(cursor.Current())->name;
  return names;
}

// Gives '-' when nothing is current, so a failed expectation prints a character instead of
// dereferencing null.
char NameAt(const ReferenceListCursor& cursor) {
  return cursor.Current() ? static_cast<Item*>(cursor.Current())->name : '-';
}

TEST(ReferenceList, InsertionsKeepOrder) {
  ReferenceList list;
  Item a('a'), b('b'), c('c'), d('d'), e('e');
  list.Attach(&b);
  list.PushFront(&a);
  list.Attach(&d);
  list.InsertBefore(&c, &d);
  list.InsertAfter(&e, &d);
  EXPECT_EQ(Names(list), "abcde");
  EXPECT_EQ(list.Count(), 5u);
  EXPECT_EQ(list.Front(), &a);
  EXPECT_EQ(list.Back(), &e);
  EXPECT_EQ(c.Owner(), &list);
  list.DetachAll();
}

TEST(ReferenceList, WalkSurvivesRemovalOfCurrent) {
  ReferenceList list;
  Item a('a'), b('b'), c('c');
  for (Item* item : {&a, &b, &c}) list.Attach(item);
  ReferenceListCursor cursor(list);
  cursor.Advance();
  EXPECT_EQ(NameAt(cursor), 'b');
  list.Detach(&b);
  EXPECT_EQ(cursor.Current(), nullptr);
  // The cursor still stands at b's former place, so one Advance reaches c and does not skip it.
  cursor.Advance();
  EXPECT_EQ(NameAt(cursor), 'c');
  list.DetachAll();
}

TEST(ReferenceList, RemovalAroundTheRemovedCurrentIsFollowed) {
  ReferenceList list;
  Item a('a'), b('b'), c('c'), d('d'), x('x');
  for (Item* item : {&a, &b, &c, &d}) list.Attach(item);
  ReferenceListCursor cursor(list);
  cursor.Advance();
  list.Detach(&b);  // next-after-removal is c
  list.Detach(&c);  // ... then d
  list.InsertBefore(&x, &d);  // the new link before d comes first
  cursor.Advance();
  EXPECT_EQ(NameAt(cursor), 'x');
  cursor.Advance();
  EXPECT_EQ(NameAt(cursor), 'd');
  list.DetachAll();
}

TEST(ReferenceList, AttachAfterRemovedLastContinuesTheWalk) {
  ReferenceList list;
  Item a('a'), b('b'), c('c');
  list.Attach(&a);
  list.Attach(&b);
  ReferenceListCursor cursor(list);
  cursor.Advance();
  // b was last, so nothing follows yet; the cursor must still pick up c, attached afterwards.
  list.Detach(&b);
  list.Attach(&c);
  cursor.Advance();
  EXPECT_EQ(NameAt(cursor), 'c');
  cursor.Advance();
  EXPECT_TRUE(cursor.AtEnd());
  list.DetachAll();
}

TEST(ReferenceList, CursorAtEndStaysAtEnd) {
  ReferenceList list;
  Item a('a'), b('b');
  ReferenceListCursor onEmpty(list);
  EXPECT_TRUE(onEmpty.AtEnd());
  list.Attach(&a);
  ReferenceListCursor walked(list);
  walked.Advance();
  EXPECT_TRUE(walked.AtEnd());
  Item front('f');
  list.Attach(&b);
  list.PushFront(&front);
  // Both cursors had already reached the end, and unlike one on a removed last element they do not
  // resume for b, which was appended since.
  walked.Advance();
  onEmpty.Advance();
  EXPECT_TRUE(walked.AtEnd());
  EXPECT_TRUE(onEmpty.AtEnd());
  list.DetachAll();
}

TEST(ReferenceList, DestroyedElementLeavesItsList) {
  ReferenceList list;
  Item a('a');
  auto b = std::make_unique<Item>('b');
  list.Attach(&a);
  list.Attach(b.get());
  EXPECT_EQ(list.Count(), 2u);
  b.reset();
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Back(), &a);
  Item copy(a);  // a copy is in no list
  EXPECT_EQ(copy.Owner(), nullptr);
  list.DetachAll();
  EXPECT_EQ(a.Owner(), nullptr);
  EXPECT_EQ(a.Next(), nullptr);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
