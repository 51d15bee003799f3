// Tuple strings taken apart and built: the items of a text in the relevance language's tuple
// form with their positions, one item by position, and the aggregate that joins strings into
// that form. A malformed separator makes the text no tuple (no value, an empty list);
// unbalanced parentheses fail the evaluation.
#include <cstring>
#include <new>

#include "relevance/engine/no_such_object.h"
#include "relevance/engine/tuple_text.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"
#include "relevance/types/substring_support.h"

namespace {

using namespace EvaluatorAdapters;

struct TupleItem {
  std::int64_t position = 0;
  inspector_string text;
};

TupleStringCursor OpenCursor(UText text) {
  try {
    return TupleStringCursor::FromText(text);
  } catch (const BadTupleString&) {
    throw NoSuchObject();
  }
}

// The cursor is at the end only when what it stands on is empty and lies at the very end of the
// text. The last item also ends there but begins earlier, so both pointers are compared. `text`
// must be the same range the cursor was opened on, because addresses are compared, not contents.
bool AtEnd(const TupleStringCursor& cursor, UText text) {
  const UText raw = cursor.Raw();
  return raw.begin == text.end && raw.end == text.end;
}

// The walk keeps its own share of the text, which the cursor points into.
struct ItemWalk {
  inspector_string text;
  TupleStringCursor cursor;
  std::int64_t count = 0;
};

ItemWalk& W(void* state) { return *static_cast<ItemWalk*>(state); }

// The current item and its position; the cursor moves on. A malformed separator behind it
// ends the list before it.
std::pair<std::int64_t, UText> Take(ItemWalk& w) {
  // The end must be ruled out first, and the item fetched before Next() moves the cursor off it.
  if (AtEnd(w.cursor, w.text.View())) throw NoSuchObject();
  const UText item = w.cursor.Item();
  // Positions count from 0: the first item taken gets 0 and leaves the count at 1.
  const std::int64_t position = w.count++;
  try {
    w.cursor.Next();
  } catch (const BadTupleString&) {
    // The item already fetched is dropped here, so it never reaches the list. Only BadTupleString
    // becomes the end of the list; another exception passes through to the evaluation.
    throw NoSuchObject();
  }
  return {position, item};
}

// Prepares the walk for a new direct object. The text is stored before the cursor is opened, since
// the cursor must point into the walk's own text and not into the direct object's.
void Start(ItemWalk& w, void* directObject) {
  w.text = ValueOf<inspector_string>(directObject);
  w.count = 0;
  w.cursor = OpenCursor(w.text.View());
}

// Makes one result for each call and ends the list through the NoSuchObject that Take throws.
// FirstItem comes here too after Start, so an empty tuple fails on the first call in the same way.
int NextItem(void* result, void*, void*, void* state, void*) {
  const auto [position, item] = Take(W(state));
  new (result) TupleItem{position, inspector_string(item)};
  return 1;
}
int FirstItem(void* result, void* index, void* directObject, void* state, void* user) {
  Start(W(state), directObject);
  return NextItem(result, index, directObject, state, user);
}

int NextText(void* result, void*, void*, void* state, void*) {
  new (result) inspector_string(Take(W(state)).second);
  return 1;
}
int FirstText(void* result, void* index, void* directObject, void* state, void* user) {
  Start(W(state), directObject);
  return NextText(result, index, directObject, state, user);
}

// Steps the cursor n times from the first item: for n = 2, Next() runs twice and the third item is
// returned. A position past the last item stops the loop at the end and gives no value. Unlike
// Take, this never steps over the separator behind the wanted item, so a malformed one there does
// not matter to it.
std::string ItemAt(std::int64_t n, UText text) {
  TupleStringCursor cursor = OpenCursor(text);
  try {
    for (std::int64_t count = 0; !AtEnd(cursor, text) && count < n; ++count) cursor.Next();
  } catch (const BadTupleString&) {
    throw NoSuchObject();
  }
  if (AtEnd(cursor, text)) throw NoSuchObject();
  return cursor.Item().ToStdString();
}

std::string ItemText(const TupleItem& item) { return item.text.View().ToStdString(); }
std::int64_t ItemIndex(const TupleItem& item) { return item.position; }
void DestroyItem(void* value) { static_cast<TupleItem*>(value)->~TupleItem(); }

struct Joining {
  std::string text;
  // Tells "nothing joined yet" from "an empty string joined": joining an empty string and then "b"
  // gives ", b", which a test for empty text would turn into "b".
  bool written = false;
};

// Clears whatever an earlier use of the same state left. The join callbacks return 0 when they
// make no result; FinishJoin returns 1.
int BeginJoin(void*, void*, void*, void* state, void*) {
  *static_cast<Joining*>(state) = Joining();
  return 0;
}
int AddToJoin(void*, void*, void* directObject, void* state, void*) {
  Joining& j = *static_cast<Joining*>(state);
  const UText value = ValueOf<inspector_string>(directObject).View();
  if (j.written) j.text += ", ";
  // A comma inside a string would read as a separator, so such a string is put in parentheses: "a"
  // and then "b,c" give "a, ( b,c )".
  const bool wrap = std::memchr(value.begin, ',', value.Length()) != nullptr;
  if (wrap) j.text += "( ";
  j.text.append(value.begin, value.Length());
  if (wrap) j.text += " )";
  j.written = true;
  return 0;
}
int FinishJoin(void* result, void*, void*, void* state, void*) {
  Joining& j = *static_cast<Joining*>(state);
  // The result is made from a view of j.text, so it must be constructed before the state is reset.
  new (result) inspector_string(UText(j.text));
  j = Joining();
  return 1;
}
// A join has exactly one result, so asking for another one ends the list.
int NoFurtherJoin(void*, void*, void*, void*, void*) { throw NoSuchObject(); }

struct TupleStringItemsFile {
  // One type and seven other registrations, matching the calls in the constructor; adding one
  // means changing the count.
  StaticRegistrations<1, 7> r;
  TupleStringItemsFile() {
    const char* t = "tuple item";
    const char* s = "string";
    constexpr auto walk = static_cast<std::uint32_t>(sizeof(ItemWalk));
    r.Type(t, sizeof(TupleItem), nullptr, nullptr, DestroyItem);
    r.PluralProperty(t, "tuple items", "", s, t, walk, FirstItem, NextItem, ConstructState<ItemWalk>,
                     DestroyState<ItemWalk>);
    r.Cast(s, t, s, Unary<&ItemText>);
    r.Property(s, "strings", "", t, s, OfDirectObject<&ItemText>);
    r.Property("index", "indexes", "", t, "integer", OfDirectObject<&ItemIndex>);
    r.Property("tuple string item", "tuple string items", "integer", s, s, WithArgument<&ItemAt>);
    r.PluralProperty("tuple string item", "tuple string items", "", s, s, walk, FirstText, NextText,
                     ConstructState<ItemWalk>, DestroyState<ItemWalk>);
    r.Aggregate("tuple string", "tuple strings", s, s, static_cast<std::uint32_t>(sizeof(Joining)),
                ConstructState<Joining>, DestroyState<Joining>, BeginJoin, AddToJoin, FinishJoin, NoFurtherJoin);
  }
};

const TupleStringItemsFile tupleStringItemsFile;

}  // namespace
