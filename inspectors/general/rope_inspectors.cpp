// Ropes: strings joined without copying. Each "&" makes one node that shares its rope
// operands; only the cast to string copies the text, once. Length and "contains" walk the
// pieces in place, and the search carries a partial match from one piece into the next.
#include "inspectors/general/html_node.h"
#include "relevance/datetime/horspool_search.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;
using Rope = HtmlNode::Ptr;

const inspector_string& S(const void* value) { return ValueOf<inspector_string>(value); }
const Rope& R(const void* value) { return ValueOf<Rope>(value); }

int FromString(void* result, void* index, void*, void*, void*) {
  new (result) Rope(HtmlNode::Leaf(S(index)));
  return 1;
}
void RopeThenString(void* result, void* left, void* right, void*) {
  new (result) Rope(HtmlNode::Make(R(left), S(right), Rope()));
}
void StringThenRope(void* result, void* left, void* right, void*) {
  new (result) Rope(HtmlNode::Make(Rope(), S(left), R(right)));
}
void RopeThenRope(void* result, void* left, void* right, void*) {
  new (result) Rope(HtmlNode::Make(R(left), inspector_string(), R(right)));
}

bool Contains(const Rope& rope, UText sought) {
  if (sought.IsEmpty()) return true;
  HorspoolPattern pattern;
  pattern.Build(sought);
  HorspoolSearch search(pattern);
  return !rope->VisitPieces([&](UText piece) { return !search.SearchRange(piece); });
}
std::int64_t Length(const Rope& rope) { return static_cast<std::int64_t>(rope->SubtreeTextLength()); }
std::string AsString(const Rope& rope) { return rope->SubtreeText(); }

void DestroyRope(void* value) { static_cast<Rope*>(value)->~Rope(); }

struct RopeFile {
  StaticRegistrations<1, 7> r;
  RopeFile() {
    const char* t = "rope";
    const char* s = "string";
    r.Type(t, sizeof(Rope), nullptr, nullptr, DestroyRope);
    r.Property(t, "ropes", s, "", t, FromString);
    r.Binary(BinaryOperator::Concatenate, t, s, t, RopeThenString);
    r.Binary(BinaryOperator::Concatenate, s, t, t, StringThenRope);
    r.Binary(BinaryOperator::Concatenate, t, t, t, RopeThenRope);
    r.Binary(BinaryOperator::Contains, t, s, "boolean", Binary<&Contains>);
    r.Property("length", "lengths", "", t, "integer", OfDirectObject<&Length>);
    r.Cast(s, t, s, Unary<&AsString>);
  }
};

const RopeFile ropeFile;

}  // namespace
