// The relevance type "html": markup built from strings. A string becomes markup escaped (the
// cast "html"), or exactly as written (the property "html"); markup becomes a string as
// written, or with one level of entities decoded. "&" joins markup without copying its html
// operands: the new node shares them.
#include <new>

#include "inspectors/general/html_escaping.h"
#include "inspectors/general/html_node.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using Html = HtmlNode::Ptr;

const inspector_string& S(const void* value) { return ValueOf<inspector_string>(value); }
const Html& H(const void* value) { return ValueOf<Html>(value); }

int HtmlFromString(void* result, void* index, void*, void*, void*) {
  new (result) Html(HtmlNode::Leaf(S(index)));
  return 1;
}
void HtmlToString(void* result, void* operand, void*) { new (result) inspector_string(H(operand)->Flatten()); }
void HtmlToDecodedString(void* result, void* operand, void*) {
  new (result) inspector_string(DecodeHtmlEntities(H(operand)->Flatten()));
}
void StringToHtml(void* result, void* operand, void*) { new (result) Html(EscapeToHtml(S(operand))); }
// Values never change, so a copy shares the node.
void CopyHtml(void* result, void* operand, void*) { new (result) Html(H(operand)); }

void ConcatenateHtmlString(void* result, void* left, void* right, void*) {
  new (result) Html(HtmlNode::Make(H(left), EscapeHtmlText(S(right)), Html()));
}
void ConcatenateStringHtml(void* result, void* left, void* right, void*) {
  new (result) Html(HtmlNode::Make(Html(), EscapeHtmlText(S(left)), H(right)));
}
void ConcatenateHtmlHtml(void* result, void* left, void* right, void*) {
  new (result) Html(HtmlNode::Make(H(left), inspector_string(), H(right)));
}

void DestroyHtml(void* value) { static_cast<Html*>(value)->~Html(); }

struct HtmlTypeFile {
  StaticRegistrations<1, 8> r;
  HtmlTypeFile() {
    const char* h = "html";
    const char* s = "string";
    r.Type(h, sizeof(Html), nullptr, nullptr, DestroyHtml);
    r.Property(h, "htmls", s, "", h, HtmlFromString);
    r.Cast(s, h, s, HtmlToString);
    r.Cast("decoded string", h, s, HtmlToDecodedString);
    r.Cast(h, s, h, StringToHtml);
    r.Cast(h, h, h, CopyHtml);
    r.Binary(BinaryOperator::Concatenate, h, s, h, ConcatenateHtmlString);
    r.Binary(BinaryOperator::Concatenate, s, h, h, ConcatenateStringHtml);
    r.Binary(BinaryOperator::Concatenate, h, h, h, ConcatenateHtmlHtml);
  }
};

const HtmlTypeFile htmlTypeFile;

}  // namespace
