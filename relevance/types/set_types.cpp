// The set types "integer set" and "string set": sorted, duplicate-free element arrays with
// union, difference, intersection, equality and containment, their size and elements, and
// the aggregates set, union and intersection. One generic registration serves both.
#include <algorithm>
#include <iterator>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "data/unicode/nfc_normalization.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/inspector_string.h"
#include "relevance/types/static_registrations.h"

namespace {

// Integer elements: the integer itself, ordered by signed comparison.
struct IntegerElements {
  using Element = std::int64_t;
  static const char* Name() { return "integer"; }
  static Element From(const void* value) { return ValueOf<std::int64_t>(value); }
  // Plain assignment is enough for an integer; the string version must construct an object in the
  // result storage instead.
  static void Make(void* result, const Element& e) { *static_cast<std::int64_t*>(result) = e; }
};

// String elements: the UTF-8 bytes, ordered as unsigned bytes (std::string compares bytes
// through char_traits<char>, which orders as unsigned char).
struct StringElements {
  using Element = std::string;
  static const char* Name() { return "string"; }
  // Copies the bytes out, so an element stays valid after the engine's string value is gone.
  static Element From(const void* value) { return ValueOf<inspector_string>(value).View().ToStdString(); }
  static void Make(void* result, const Element& e) {
    // The local keeps the normalised text alive while the result is constructed from a view of it.
    const AutoUString<UTF8> normalized = NormalizeUTF8(UText(e));
    new (result) inspector_string(normalized.AsUText());
  }
};

// Traits supplies the element type, its name, and the conversions from and to engine values.
// Element also needs a strict ordering with <, because the sets, merges and searches below depend
// on it.
template <typename Traits>
struct SetType {
  using E = typename Traits::Element;
  // Elements must be strictly ascending. The searches and merges give wrong answers on unsorted
  // input, and Equals relies on equal sets having identical arrays. Result copies from a std::set,
  // and the merges keep the order of their inputs, so both preserve this.
  struct Value {
    std::vector<E> elements;
  };
  // Working state of an aggregate. The flag tells an intersection that has seen no operand yet
  // from one that has already become empty; the elements alone cannot show this.
  struct Building {
    std::set<E> elements;
    bool first = true;
  };

  static const char* Name() {
    // Static so that the pointer from c_str() outlives the call. Each instantiation has its own
    // string, giving "integer set" and "string set".
    static const std::string name = std::string(Traits::Name()) + " set";
    return name.c_str();
  }

  static const Value& Of(const void* v) { return ValueOf<Value>(v); }
  // Ends the value's lifetime and frees the vector's memory; the storage around it belongs to the
  // caller.
  static void Destroy(void* v) { static_cast<Value*>(v)->~Value(); }
  // The result storage holds no object yet, so the value is constructed in place; assigning to it
  // would treat raw bytes as a live vector.
  static void Put(void* result, std::vector<E>&& elements) { new (result) Value{std::move(elements)}; }
  static void PutBool(void* result, bool b) { *static_cast<unsigned char*>(result) = b ? 1 : 0; }

  static void Union(void* result, void* left, void* right, void*) {
    std::vector<E> out;
    std::set_union(Of(left).elements.begin(), Of(left).elements.end(), Of(right).elements.begin(),
                   Of(right).elements.end(), std::back_inserter(out));
    Put(result, std::move(out));
  }
  // Keeps what the left set has and the right lacks: {1, 2, 3} minus {2, 5} gives {1, 3}. Swapping
  // the operands changes the result.
  static void Difference(void* result, void* left, void* right, void*) {
    std::vector<E> out;
    std::set_difference(Of(left).elements.begin(), Of(left).elements.end(), Of(right).elements.begin(),
                        Of(right).elements.end(), std::back_inserter(out));
    Put(result, std::move(out));
  }
  static void Intersection(void* result, void* left, void* right, void*) {
    std::vector<E> out;
    std::set_intersection(Of(left).elements.begin(), Of(left).elements.end(), Of(right).elements.begin(),
                          Of(right).elements.end(), std::back_inserter(out));
    Put(result, std::move(out));
  }
  static void Equals(void* result, void* left, void* right, void*) {
    PutBool(result, Of(left).elements == Of(right).elements);
  }
  static void ContainsElement(void* result, void* left, void* right, void*) {
    const std::vector<E>& s = Of(left).elements;
    PutBool(result, std::binary_search(s.begin(), s.end(), Traits::From(right)));
  }
  // Asks whether the left set holds every element of the right one, so an empty right set gives
  // true, even for an empty left set.
  static void ContainsSet(void* result, void* left, void* right, void*) {
    const std::vector<E>& a = Of(left).elements;
    const std::vector<E>& b = Of(right).elements;
    PutBool(result, std::includes(a.begin(), a.end(), b.begin(), b.end()));
  }
  static int Size(void* result, void*, void* directObject, void*, void*) {
    *static_cast<std::int64_t*>(result) = static_cast<std::int64_t>(Of(directObject).elements.size());
    return 1;
  }

  // "elements": the state is the index of the next element.
  static int Element(void* result, void* directObject, void* state) {
    auto& cursor = *static_cast<std::uint32_t*>(state);
    const std::vector<E>& s = Of(directObject).elements;
    // Returning 0 ends the enumeration, at once for an empty set; otherwise one element is
    // written, the cursor moves on and 1 is returned.
    if (cursor >= s.size()) return 0;
    Traits::Make(result, s[cursor++]);
    return 1;
  }
  // Sets the cursor itself, because "elements" is registered without a construct callback for its
  // state.
  static int FirstElement(void* result, void*, void* directObject, void* state, void*) {
    *static_cast<std::uint32_t*>(state) = 0;
    return Element(result, directObject, state);
  }
  static int NextElement(void* result, void*, void* directObject, void* state, void*) {
    return Element(result, directObject, state);
  }

  static Building& Build(void* state) { return *static_cast<Building*>(state); }
  static void ConstructBuilding(void* state) { new (state) Building(); }
  static void DestroyBuilding(void* state) { Build(state).~Building(); }
  // Expects a state that ConstructBuilding has already set up, and empties it so that nothing
  // carries over from an earlier run.
  static int Begin(void*, void*, void*, void* state, void*) {
    Build(state).elements.clear();
    Build(state).first = true;
    return 0;
  }
  static int AddElement(void*, void*, void* directObject, void* state, void*) {
    Build(state).elements.insert(Traits::From(directObject));
    Build(state).first = false;
    return 0;
  }
  static int AddUnion(void*, void*, void* directObject, void* state, void*) {
    Build(state).elements.insert(Of(directObject).elements.begin(), Of(directObject).elements.end());
    Build(state).first = false;
    return 0;
  }
  static int AddIntersection(void*, void*, void* directObject, void* state, void*) {
    Building& b = Build(state);
    const std::vector<E>& s = Of(directObject).elements;
    // The first operand is taken whole. Intersecting it with the initially empty set would leave
    // every result empty.
    if (b.first) {
      b.elements.insert(s.begin(), s.end());
      b.first = false;
      return 0;
    }
    // Drops each element the new operand lacks: {1, 2, 3} followed by {2, 3, 4} leaves {2, 3}.
    // Erasing invalidates the current iterator, so the loop continues from the one erase returns.
    for (auto i = b.elements.begin(); i != b.elements.end();)
      i = std::binary_search(s.begin(), s.end(), *i) ? std::next(i) : b.elements.erase(i);
    return 0;
  }
  // With no operand added the elements are still empty, so the result is an empty set, for
  // intersection too. A std::set iterates in ascending order without duplicates, which is the
  // order Value requires.
  static int Result(void* result, void*, void*, void* state, void*) {
    Put(result, std::vector<E>(Build(state).elements.begin(), Build(state).elements.end()));
    return 1;
  }
  // An aggregate here has a single result; asking for another one raises NoSuchObject.
  static int NoMore(void*, void*, void*, void*, void*) { throw NoSuchObject(); }

  template <typename Registrations>
  static void Register(Registrations& r) {
    const char* set = Name();
    const char* e = Traits::Name();
    // Destroy is passed because a set owns heap memory, which would otherwise leak with each
    // discarded value.
    r.Type(set, sizeof(Value), nullptr, nullptr, Destroy);
    r.Binary(0, set, set, set, Union);
    r.Binary(1, set, set, set, Difference);
    r.Binary(2, set, set, set, Intersection);
    r.Binary(6, set, set, "boolean", Equals);
    r.Binary(11, set, e, "boolean", ContainsElement);
    // Same operator number as the line above: the right operand's type selects a search for one
    // element or a test for a whole subset.
    r.Binary(11, set, set, "boolean", ContainsSet);
    r.Property("size", "sizes", "", set, "integer", Size);
    r.PluralProperty("element", "elements", "", set, e, sizeof(std::uint32_t), FirstElement, NextElement);
    r.Aggregate("set", "sets", e, set, sizeof(Building), ConstructBuilding, DestroyBuilding, Begin, AddElement, Result,
                NoMore);
    r.Aggregate("union", "unions", set, set, sizeof(Building), ConstructBuilding, DestroyBuilding, Begin, AddUnion,
                Result, NoMore);
    r.Aggregate("intersection", "intersections", set, set, sizeof(Building), ConstructBuilding, DestroyBuilding, Begin,
                AddIntersection, Result, NoMore);
  }
};

struct SetFile {
  // An exact fit: Register makes one type and 11 operations, and it runs twice. Adding an
  // operation to it means raising 22 by two, or start-up aborts.
  StaticRegistrations<2, 22> r;
  SetFile() {
    SetType<IntegerElements>::Register(r);
    SetType<StringElements>::Register(r);
  }
};

const SetFile setFile;

}  // namespace
