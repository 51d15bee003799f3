// The intrusive list behind the content layer's caches: entries released longest ago at the
// old end, the newest at the other; an entry carries its own `newer` and `older` links.
#pragma once

template <typename Entry>
class FreeList {
 public:
  void PushNewest(Entry& entry) {
    entry.older = newest_;
    entry.newer = nullptr;
    (newest_ ? newest_->newer : oldest_) = &entry;
    newest_ = &entry;
  }
  void Unlink(Entry& entry) {
    (entry.newer ? entry.newer->older : newest_) = entry.older;
    (entry.older ? entry.older->newer : oldest_) = entry.newer;
    entry.newer = entry.older = nullptr;
  }
  Entry* Newest() const { return newest_; }
  Entry* Oldest() const { return oldest_; }
  unsigned Size() const {
    unsigned size = 0;
    for (const Entry* entry = newest_; entry; entry = entry->older) ++size;
    return size;
  }
  // Runs `drop` on every entry `match` names, newest first; `drop` may unlink it.
  template <typename Match, typename Drop>
  void DropMatching(Match match, Drop drop) {
    for (Entry* entry = newest_; entry;) {
      Entry* next = entry->older;
      if (match(*entry)) drop(*entry);
      entry = next;
    }
  }

 private:
  Entry* newest_ = nullptr;
  Entry* oldest_ = nullptr;
};
