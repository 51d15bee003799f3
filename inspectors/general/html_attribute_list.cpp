// The aggregate "attr list": (name, value) string pairs rendered as the attribute text of a
// start tag. Values are escaped; names are written as given, neither checked nor merged.
#include "inspectors/general/html_attribute_list.h"

#include <cstdint>
#include <new>
#include <string>

#include "inspectors/general/html_escaping.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/engine/text_helpers.h"
#include "relevance/engine/tuple_types.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/substring_support.h"

namespace {

struct AttributeListState {
  std::string buffer;
  bool notFirst = false;
};

AttributeListState& State(void* state) { return *static_cast<AttributeListState*>(state); }
UText Item(std::uint32_t n, const void* tuple) { return ValueOf<inspector_string>(ListNth(n, tuple)).View(); }

// The buffer keeps its storage from one evaluation to the next.
int Reset(void*, void*, void*, void* state, void*) {
  State(state).buffer.clear();
  State(state).notFirst = false;
  return 0;
}

int Add(void*, void*, void* pair, void* state, void*) {
  AttributeListState& s = State(state);
  if (s.notFirst) s.buffer += ' ';
  s.notFirst = true;
  const UText name = Item(0, pair);
  s.buffer.append(name.begin, name.Length());
  s.buffer += "=\"";
  AppendEscapedHtml(Item(1, pair), s.buffer);
  s.buffer += '"';
  return 0;
}

int Result(void* result, void*, void*, void* state, void*) {
  new (result) HtmlAttributeList{inspector_string(UText(State(state).buffer))};
  return 1;
}
int NoFurtherResult(void*, void*, void*, void*, void*) { throw NoSuchObject(); }

void DestroyAttributeList(void* value) { static_cast<HtmlAttributeList*>(value)->~HtmlAttributeList(); }

struct HtmlAttributeListFile {
  const std::string pair = MakeTupleTypeName("string", "string");
  StaticRegistrations<1, 1> r;
  HtmlAttributeListFile() {
    const char* t = "html attribute list";
    r.Type(t, sizeof(HtmlAttributeList), nullptr, nullptr, DestroyAttributeList);
    r.Aggregate("attr list", "attr lists", pair.c_str(), t, static_cast<std::uint32_t>(sizeof(AttributeListState)),
                ConstructState<AttributeListState>, DestroyState<AttributeListState>, Reset, Add, Result,
                NoFurtherResult);
  }
};

const HtmlAttributeListFile htmlAttributeListFile;

}  // namespace
