// ListPL: a singly linked list of copies with a read cursor, the attribute list type of the
// streaming XML writer and the entry list of the download caches. Next past the end raises
// NoMoreItemsException.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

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

  // Stable merge sort by `compare` (negative, zero or positive, as strcmp); the nodes are
  // relinked, never copied, and the cursor is left null. Fewer than two items: nothing moves.
  template <typename Compare>
  void Sort(Compare&& compare) {
    if (count_ < 2) return;
    std::vector<Node*> nodes;
    nodes.reserve(static_cast<std::size_t>(count_));
    for (Node* node = head_; node; node = node->next) nodes.push_back(node);
    std::vector<Node*> scratch(nodes.size());
    MergeSort(nodes, scratch, 0, nodes.size(), compare);
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i]->next = nodes[i + 1];
    nodes.back()->next = nullptr;
    head_ = nodes.front();
    tail_ = nodes.back();
    cursor_ = nullptr;
  }

 private:
  struct Node {
    Node* next;
    T item;
  };

  template <typename Compare>
  static void MergeSort(std::vector<Node*>& nodes, std::vector<Node*>& scratch, std::size_t begin, std::size_t end,
                        Compare& compare) {
    if (end - begin < 2) return;
    if (end - begin == 2) {
      if (compare(nodes[begin]->item, nodes[begin + 1]->item) > 0) std::swap(nodes[begin], nodes[begin + 1]);
      return;
    }
    const std::size_t middle = begin + (end - begin) / 2;
    MergeSort(nodes, scratch, begin, middle, compare);
    MergeSort(nodes, scratch, middle, end, compare);
    std::size_t left = begin, right = middle, out = begin;
    while (left < middle && right < end)
      scratch[out++] = compare(nodes[left]->item, nodes[right]->item) <= 0 ? nodes[left++] : nodes[right++];
    while (left < middle) scratch[out++] = nodes[left++];
    while (right < end) scratch[out++] = nodes[right++];
    std::copy(scratch.begin() + static_cast<std::ptrdiff_t>(begin), scratch.begin() + static_cast<std::ptrdiff_t>(end),
              nodes.begin() + static_cast<std::ptrdiff_t>(begin));
  }

  int count_ = 0;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  Node* cursor_ = nullptr;
};
