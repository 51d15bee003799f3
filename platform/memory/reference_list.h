// ReferenceList: a doubly linked list whose elements embed their links (ReferenceListLink,
// usually as a base) and unlink themselves when destroyed. Cursors registered on the list
// are updated by every insertion and removal, so a walk survives changes around it, the
// removal of its current element included. The list allocates nothing and takes no lock.
#pragma once

#include <cstddef>

class ReferenceList;
class ReferenceListCursor;

class ReferenceListLink {
 public:
  ReferenceListLink() = default;
  // A copy of an element is in no list.
  ReferenceListLink(const ReferenceListLink&) {}
  ReferenceListLink& operator=(const ReferenceListLink&) { return *this; }
  ~ReferenceListLink();

  ReferenceListLink* Next() const { return next_; }
  ReferenceListLink* Prev() const { return prev_; }
  ReferenceList* Owner() const { return owner_; }

 private:
  friend class ReferenceList;
  friend class ReferenceListCursor;
  ReferenceListLink* next_ = nullptr;
  ReferenceListLink* prev_ = nullptr;
  ReferenceList* owner_ = nullptr;
};

class ReferenceList {
 public:
  ReferenceList() = default;
  ReferenceList(const ReferenceList&) = delete;
  ReferenceList& operator=(const ReferenceList&) = delete;
  // Links still in the list are detached, so they do not point at a list that is gone.
  ~ReferenceList() { DetachAll(); }

  // Each insertion takes a link that is in no list.
  void PushFront(ReferenceListLink* link);
  void Attach(ReferenceListLink* link);
  void InsertBefore(ReferenceListLink* link, ReferenceListLink* existing);
  void InsertAfter(ReferenceListLink* link, ReferenceListLink* existing);
  void Detach(ReferenceListLink* link);
  void DetachAll();

  ReferenceListLink* Front() const { return front_; }
  ReferenceListLink* Back() const { return back_; }
  bool IsEmpty() const { return front_ == nullptr; }
  std::size_t Count() const { return count_; }

 private:
  friend class ReferenceListCursor;
  ReferenceListCursor* cursors_ = nullptr;
  ReferenceListLink* front_ = nullptr;
  ReferenceListLink* back_ = nullptr;
  std::size_t count_ = 0;
};

class ReferenceListCursor {
 public:
  // Stands on the first link; at end at once when the list is empty.
  explicit ReferenceListCursor(ReferenceList& list);
  ~ReferenceListCursor();
  ReferenceListCursor(const ReferenceListCursor&) = delete;
  ReferenceListCursor& operator=(const ReferenceListCursor&) = delete;

  // The link stood on; null after it was removed (until the next Advance) and at end.
  ReferenceListLink* Current() const { return current_; }
  bool AtEnd() const { return atEnd_; }
  void Advance();

 private:
  friend class ReferenceList;
  ReferenceListLink* current_;
  ReferenceListLink* nextAfterRemoval_ = nullptr;
  ReferenceListLink* prevAfterRemoval_ = nullptr;
  ReferenceList& list_;
  ReferenceListCursor* chain_;
  bool atEnd_;
};
