/*
 * Links and unlinks elements in place while keeping every live cursor usable. Cursors chain
 * themselves onto the list, and each insertion or removal walks that chain. When a cursor's
 * current link goes, the cursor remembers the neighbours on both sides of the gap, later changes
 * keep them up to date, and Advance goes on from the saved successor.
 */
#include "platform/memory/reference_list.h"

ReferenceListLink::~ReferenceListLink() {
  if (owner_) owner_->Detach(this);
}

void ReferenceList::PushFront(ReferenceListLink* link) {
  ++count_;
  link->owner_ = this;
  link->prev_ = nullptr;
  link->next_ = front_;
  if (front_) front_->prev_ = link;
  else back_ = link;
  front_ = link;
  for (ReferenceListCursor* c = cursors_; c; c = c->chain_)
    if (!c->atEnd_ && !c->prevAfterRemoval_) c->prevAfterRemoval_ = link;
}

void ReferenceList::Attach(ReferenceListLink* link) {
  ++count_;
  link->owner_ = this;
  link->next_ = nullptr;
  link->prev_ = back_;
  if (back_) back_->next_ = link;
  else front_ = link;
  back_ = link;
  // A walk whose current link was removed at the back goes on with the new link.
  for (ReferenceListCursor* c = cursors_; c; c = c->chain_)
    if (!c->atEnd_ && !c->nextAfterRemoval_) c->nextAfterRemoval_ = link;
}

void ReferenceList::InsertBefore(ReferenceListLink* link, ReferenceListLink* existing) {
  ++count_;
  link->owner_ = this;
  link->next_ = existing;
  link->prev_ = existing->prev_;
  if (existing->prev_) existing->prev_->next_ = link;
  else front_ = link;
  existing->prev_ = link;
  // A link put into the gap is still visited: with B removed from A B C under a cursor, inserting
  // D before C makes D the next stop.
  for (ReferenceListCursor* c = cursors_; c; c = c->chain_)
    if (!c->atEnd_ && c->nextAfterRemoval_ == existing) c->nextAfterRemoval_ = link;
}

void ReferenceList::InsertAfter(ReferenceListLink* link, ReferenceListLink* existing) {
  ++count_;
  link->owner_ = this;
  link->prev_ = existing;
  link->next_ = existing->next_;
  if (existing->next_) existing->next_->prev_ = link;
  else back_ = link;
  existing->next_ = link;
  for (ReferenceListCursor* c = cursors_; c; c = c->chain_)
    if (!c->atEnd_ && c->prevAfterRemoval_ == existing) c->prevAfterRemoval_ = link;
}

void ReferenceList::Detach(ReferenceListLink* link) {
  // Runs before the unlinking below, while the link still knows its neighbours.
  for (ReferenceListCursor* c = cursors_; c; c = c->chain_) {
    if (c->current_ == link) {
      c->current_ = nullptr;
      // Replaces whatever insertions stored here while the cursor still stood on the link.
      c->nextAfterRemoval_ = link->next_;
      c->prevAfterRemoval_ = link->prev_;
    } else if (c->nextAfterRemoval_ == link) {
      c->nextAfterRemoval_ = link->next_;
    } else if (c->prevAfterRemoval_ == link) {
      c->prevAfterRemoval_ = link->prev_;
    }
  }
  if (link->prev_) link->prev_->next_ = link->next_;
  else front_ = link->next_;
  if (link->next_) link->next_->prev_ = link->prev_;
  else back_ = link->prev_;
  link->next_ = link->prev_ = nullptr;
  link->owner_ = nullptr;
  --count_;
}

// Going through Detach keeps the cursors right as well: none is left pointing at a removed link.
void ReferenceList::DetachAll() {
  while (front_) Detach(front_);
}

ReferenceListCursor::ReferenceListCursor(ReferenceList& list)
    : current_(list.front_), list_(list), chain_(list.cursors_), atEnd_(list.front_ == nullptr) {
  list.cursors_ = this;
}

ReferenceListCursor::~ReferenceListCursor() {
  // Searches the chain because cursors may end in any order; the list must still exist here.
  for (ReferenceListCursor** c = &list_.cursors_; *c; c = &(*c)->chain_) {
    if (*c == this) {
      *c = chain_;
      break;
    }
  }
}

void ReferenceListCursor::Advance() {
  // The end is final: a link attached afterwards does not restart the walk.
  if (atEnd_) return;
  current_ = current_ ? current_->next_ : nextAfterRemoval_;
  nextAfterRemoval_ = prevAfterRemoval_ = nullptr;
  atEnd_ = current_ == nullptr;
}
