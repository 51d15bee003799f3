// ListPL: a singly linked list of copies with a read cursor, the attribute list type of the
// streaming XML writer. Next past the end raises NoMoreItemsException.
#pragma once

#include <memory>
#include <utility>

#include "platform/exceptions/exception_pl.h"

struct NoMoreItemsException : ExceptionPL {
  NoMoreItemsException() : ExceptionPL(UText("A ListPL iterator walked off the end of the list.")) {}
};

template <typename A, typename B>
struct Pair {
  A first;
  B second;
};

template <typename T>
class ListPL {
 public:
  ListPL() = default;
  ListPL(const ListPL&) = delete;
  ListPL& operator=(const ListPL&) = delete;
  virtual ~ListPL() { Clear(); }

  // Links a copy after the last item; the cursor does not move.
  virtual T* Append(const T& item) {
    Node* node = new Node{nullptr, item};
    if (tail_)
      tail_->next = node;
    else
      head_ = node;
    tail_ = node;
    ++count_;
    return &node->item;
  }
  virtual ListPL& Rewind() {
    cursor_ = head_;
    return *this;
  }
  // The item at the cursor; the cursor moves on.
  T& Next() {
    if (!cursor_) throw NoMoreItemsException();
    T& item = cursor_->item;
    cursor_ = cursor_->next;
    return item;
  }
  bool HasNext() const { return cursor_ != nullptr; }
  ListPL& Clear() {
    while (head_) {
      Node* next = head_->next;
      delete head_;
      head_ = next;
    }
    tail_ = cursor_ = nullptr;
    count_ = 0;
    return *this;
  }
  int Count() const { return count_; }

 private:
  struct Node {
    Node* next;
    T item;
  };

  int count_ = 0;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  Node* cursor_ = nullptr;
};
