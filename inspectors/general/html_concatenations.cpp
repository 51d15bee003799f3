// The "concatenation" aggregates of html values: the markup of every element in order, with a
// separator between elements or none. A string separator is markup as written; string
// elements are escaped. Every concatenation yields one value, empty markup for no elements.
#include <cstdint>
#include <new>
#include <string>

#include "inspectors/general/html_escaping.h"
#include "inspectors/general/html_node.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/substring_support.h"

namespace {

using Html = HtmlNode::Ptr;

struct HtmlConcatenationState {
  std::string buffer;
  bool notFirst = false;

  void Separate(UText separator) {
    if (notFirst) buffer.append(separator.begin, separator.Length());
    notFirst = true;
  }
  void Separate(const HtmlNode& separator) {
    if (notFirst) separator.AppendTree(buffer);
    notFirst = true;
  }
};

HtmlConcatenationState& State(void* state) { return *static_cast<HtmlConcatenationState*>(state); }
const Html& H(const void* value) { return ValueOf<Html>(value); }
UText Bytes(const void* value) { return ValueOf<inspector_string>(value).View(); }

int Begin(void*, void*, void*, void* state, void*) {
  State(state).buffer.clear();
  State(state).notFirst = false;
  return 0;
}

int Append(void*, void*, void* element, void* state, void*) {
  H(element)->AppendTree(State(state).buffer);
  return 0;
}
int AppendSeparated(void*, void* separator, void* element, void* state, void*) {
  State(state).Separate(*H(separator));
  H(element)->AppendTree(State(state).buffer);
  return 0;
}
int AppendWithStringSeparator(void*, void* separator, void* element, void* state, void*) {
  State(state).Separate(Bytes(separator));
  H(element)->AppendTree(State(state).buffer);
  return 0;
}
int AppendEscapedSeparated(void*, void* separator, void* element, void* state, void*) {
  State(state).Separate(*H(separator));
  AppendEscapedHtml(Bytes(element), State(state).buffer);
  return 0;
}

int Result(void* result, void*, void*, void* state, void*) {
  new (result) Html(HtmlNode::Leaf(inspector_string(UText(State(state).buffer))));
  return 1;
}
int NoFurtherResult(void*, void*, void*, void*, void*) { throw NoSuchObject(); }

struct HtmlConcatenationFile {
  StaticRegistrations<0, 6> r;

  void Register(const char* singular, const char* plural, const char* separator, const char* elements,
                PropertyCallback add) {
    constexpr auto size = static_cast<std::uint32_t>(sizeof(HtmlConcatenationState));
    r.Aggregate(singular, plural, elements, "html", size, ConstructState<HtmlConcatenationState>,
                DestroyState<HtmlConcatenationState>, Begin, add, Result, NoFurtherResult, separator);
  }

  HtmlConcatenationFile() {
    Register("concatenation", "concatenations", "", "html", Append);
    Register("concatenation", "concatenations", "string", "html", AppendWithStringSeparator);
    Register("concatenation", "concatenations", "html", "string", AppendEscapedSeparated);
    Register("concatenation", "concatenations", "html", "html", AppendSeparated);
    Register("html concatenation", "html concatenations", "", "html", Append);
    Register("html concatenation", "html concatenations", "string", "html", AppendWithStringSeparator);
  }
};

const HtmlConcatenationFile htmlConcatenationFile;

}  // namespace
