// A program's census of the slots its start-up fills: the members of the hook tables through
// which lower layers call upward, the objects installed for the whole process, and the entries
// of its evaluation context's facets. Each table lists its own members (in the library that
// declares it, beside the table) and the program gathers the lists; a slot still empty after
// start-up is a wire the program never laid.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class SlotCensus {
 public:
  struct Slot {
    std::string name;
    bool filled = false;
  };

  void Add(std::string name, bool filled) { slots_.push_back(Slot{std::move(name), filled}); }

  // One member of a table: a function pointer, a std::function or an atomic pointer, filled
  // when not null.
  template <class Value>
  void Member(std::string_view table, std::string_view member, const Value& value) {
    Add(std::string(table) + "." + std::string(member), IsFilled(value));
  }

  // A member that only tests fill; the program leaves it empty and the table says what empty
  // means. Listed apart, never counted as a slot.
  void Seam(std::string_view table, std::string_view member) {
    seams_.push_back(std::string(table) + "." + std::string(member));
  }

  const std::vector<Slot>& Slots() const { return slots_; }
  const std::vector<std::string>& Seams() const { return seams_; }

 private:
  template <class Value>
  static bool IsFilled(const Value& value) {
    if constexpr (std::is_pointer_v<Value> || std::is_member_pointer_v<Value>) {
      return value != nullptr;
    } else if constexpr (requires { value.load(); }) {
      return value.load() != nullptr;
    } else {
      return static_cast<bool>(value);
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string> seams_;
};

// True when `Table` holds exactly `count` members of `Member`'s size (besides its virtual-table
// pointer): a census that lists `count` members then lists them all, and a member added without
// its census entry stops the build.
template <class Table, class Member>
constexpr bool HoldsOnly(std::size_t count) {
  return sizeof(Table) == count * sizeof(Member) + (std::is_polymorphic_v<Table> ? sizeof(void*) : 0);
}
