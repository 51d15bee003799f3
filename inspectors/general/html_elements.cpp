// HTML elements as relevance properties: "html tag", which takes the tag name as data, one
// builder per element ("div", "table", "anchor", ...), the empty elements "br" and "hr", and the
// list aggregates "unordered list", "ordered list" and "definition list". String content is
// escaped, html content is markup; tag names and attribute texts go in as written.
// An element is measured first and written once into a buffer of exactly its size from the
// evaluating thread's inspector arena, then copied into its leaf.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "inspectors/general/html_attribute_list.h"
#include "inspectors/general/html_escaping.h"
#include "inspectors/general/html_node.h"
#include "platform/ascii.h"
#include "platform/memory/stack_allocators.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/engine/text_helpers.h"
#include "relevance/engine/tuple_types.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/substring_support.h"

namespace {

using Html = HtmlNode::Ptr;

const inspector_string& S(const void* value) { return ValueOf<inspector_string>(value); }
const Html& H(const void* value) { return ValueOf<Html>(value); }
const void* Item(std::uint32_t n, const void* tuple) { return ListNth(n, tuple); }

// The exact-size buffer of one element. Every write checks its room; the buffer goes back to
// the arena once the element's text is copied out, unless something was taken after it.
class ElementBuffer {
 public:
  explicit ElementBuffer(std::uint64_t size) {
    // A string value holds at most 4 GiB.
    if (size > UINT32_MAX) throw DataOverflow();
    begin_ = at_ = static_cast<char*>(InspectorAllocate(static_cast<std::size_t>(size)));
    end_ = begin_ + size;
    arena_ = &InspectorAllocator::Current();
    top_ = arena_->Top();
  }
  ~ElementBuffer() {
    if (arena_->Top() == top_) arena_->ReleaseLast(begin_);
  }
  ElementBuffer(const ElementBuffer&) = delete;
  ElementBuffer& operator=(const ElementBuffer&) = delete;

  void Put(char c) {
    if (at_ == end_) throw DataOverflow();
    *at_++ = c;
  }
  void Put(UText text) {
    if (text.Length() > Room()) throw DataOverflow();
    if (!text.IsEmpty()) std::memcpy(at_, text.begin, text.Length());
    at_ += text.Length();
  }
  void Put(const HtmlNode& tree, std::uint64_t length) {
    if (length > Room()) throw DataOverflow();
    MutableUText range(at_, at_ + length);
    tree.WriteTree(range);
    at_ = range.begin;
  }
  Html Leaf() const { return HtmlNode::Leaf(inspector_string(UText(begin_, at_))); }

 private:
  std::size_t Room() const { return static_cast<std::size_t>(end_ - at_); }

  char* begin_;
  char* at_;
  char* end_;
  Arena* arena_;
  void* top_;
};

// '<', the name, a space and the attributes when there are any.
std::uint64_t StartTagOpening(UText name, UText attributes) {
  return 1 + name.Length() + (attributes.IsEmpty() ? 0 : 1 + attributes.Length());
}
void PutStartTagOpening(ElementBuffer& out, UText name, UText attributes) {
  out.Put('<');
  out.Put(name);
  if (!attributes.IsEmpty()) {
    out.Put(' ');
    out.Put(attributes);
  }
}

Html RenderElement(UText name, UText attributes, const HtmlNode& content) {
  if (name.IsEmpty()) throw NoSuchObject();
  const std::uint64_t contentLength = content.SubtreeTextLength();
  ElementBuffer out(StartTagOpening(name, attributes) + 1 + contentLength + 3 + name.Length());
  PutStartTagOpening(out, name, attributes);
  out.Put('>');
  out.Put(content, contentLength);
  out.Put('<');
  out.Put('/');
  out.Put(name);
  out.Put('>');
  return out.Leaf();
}

Html RenderElement(UText name, UText attributes, const inspector_string& content) {
  return RenderElement(name, attributes, HtmlNode(EscapeHtmlText(content)));
}

Html RenderEmptyElement(UText name, UText attributes) {
  if (name.IsEmpty()) throw NoSuchObject();
  ElementBuffer out(StartTagOpening(name, attributes) + 2);
  PutStartTagOpening(out, name, attributes);
  out.Put('/');
  out.Put('>');
  return out.Leaf();
}

// The tag name runs to the first white space; everything after that one byte is the
// attribute text, further white space included.
template <typename Content>
Html SplitTagSpecification(UText specification, const Content& content) {
  for (const char* p = specification.begin; p < specification.end; ++p) {
    if (WhitespaceSet().Contains(*p))
      return RenderElement(UText(specification.begin, p), UText(p + 1, specification.end), content);
  }
  return RenderElement(specification, UText(), content);
}

int Yield(void* result, Html html) {
  new (result) Html(std::move(html));
  return 1;
}

// "html tag": a specification string, or a tuple whose whole first item is the tag name.
UText TagItem(const void* tuple) { return S(Item(0, tuple)).View(); }
int SpecifiedOfString(void* result, void* index, void* directObject, void*, void*) {
  return Yield(result, SplitTagSpecification(S(index).View(), S(directObject)));
}
int SpecifiedOfHtml(void* result, void* index, void* directObject, void*, void*) {
  return Yield(result, SplitTagSpecification(S(index).View(), *H(directObject)));
}
int TagAndString(void* result, void* tuple, void*, void*, void*) {
  return Yield(result, RenderElement(TagItem(tuple), UText(), S(Item(1, tuple))));
}
int TagAndHtml(void* result, void* tuple, void*, void*, void*) {
  return Yield(result, RenderElement(TagItem(tuple), UText(), *H(Item(1, tuple))));
}
UText Attributes(const void* value) { return ValueOf<HtmlAttributeList>(value).text.View(); }
int TagAndAttributes(void* result, void* tuple, void*, void*, void*) {
  return Yield(result, RenderEmptyElement(TagItem(tuple), Attributes(Item(1, tuple))));
}
int TagAttributesAndString(void* result, void* tuple, void*, void*, void*) {
  return Yield(result, RenderElement(TagItem(tuple), Attributes(Item(1, tuple)), S(Item(2, tuple))));
}
int TagAttributesAndHtml(void* result, void* tuple, void*, void*, void*) {
  return Yield(result, RenderElement(TagItem(tuple), Attributes(Item(1, tuple)), *H(Item(2, tuple))));
}

// One element builder: its phrase, its plural and, where it differs, its tag. Every plural is
// the phrase and "s" ("addresss", "bodys", "qs"), made when the program is compiled.
struct ElementBuilder {
  const char* phrase;
  const char* tag = nullptr;
  char plural[16] = {};

  constexpr ElementBuilder(const char* phrase, const char* tag = nullptr) : phrase(phrase), tag(tag) {
    std::size_t length = 0;
    while (phrase[length]) {
      plural[length] = phrase[length];
      ++length;
    }
    // A phrase too long for the plural and its end fails the build (the tables are constant).
    if (length + 2 > sizeof plural) throw "html element phrase too long";
    plural[length] = 's';
  }
  UText Tag() const { return UText(tag ? tag : phrase); }
};
const ElementBuilder& Builder(void* user) { return *static_cast<const ElementBuilder*>(user); }

int ElementOfString(void* result, void*, void* directObject, void*, void* user) {
  return Yield(result, RenderElement(Builder(user).Tag(), UText(), S(directObject)));
}
int ElementOfHtml(void* result, void*, void* directObject, void*, void* user) {
  return Yield(result, RenderElement(Builder(user).Tag(), UText(), *H(directObject)));
}
int ElementWithAttributesOfString(void* result, void* index, void* directObject, void*, void* user) {
  return Yield(result, RenderElement(Builder(user).Tag(), S(index).View(), S(directObject)));
}
int ElementWithAttributesOfHtml(void* result, void* index, void* directObject, void*, void* user) {
  return Yield(result, RenderElement(Builder(user).Tag(), S(index).View(), *H(directObject)));
}
int EmptyElement(void* result, void*, void*, void*, void* user) {
  return Yield(result, RenderEmptyElement(Builder(user).Tag(), UText()));
}
int EmptyElementWithAttributes(void* result, void* index, void*, void*, void* user) {
  return Yield(result, RenderEmptyElement(Builder(user).Tag(), S(index).View()));
}

// The builders in their order of registration, in three runs around "br", "hr" and the lists.
constexpr ElementBuilder kBuildersBeforeBr[] = {
    {"html"}, {"head"}, {"title"}, {"meta"},    {"body"},       {"div"},    {"span"}, {"address"}, {"h1"},   {"h2"},
    {"h3"},   {"h4"},   {"h5"},    {"h6"},      {"em"},         {"strong"}, {"dfn"},  {"code"},    {"samp"}, {"kbd"},
    {"var"},  {"cite"}, {"abbr"},  {"acronym"}, {"blockquote"}, {"q"},      {"sub"},  {"sup"},     {"p"}};
constexpr ElementBuilder kBuildersBeforeLists[] = {{"pre"}, {"ins"}, {"del"}};
constexpr ElementBuilder kBuildersAfterLists[] = {
    {"ul"},    {"ol"},    {"li"},       {"dt"},          {"dd"}, {"table"}, {"caption"}, {"thead"},
    {"tfoot"}, {"tbody"}, {"colgroup"}, {"col"},         {"tr"}, {"th"},    {"td"},      {"anchor", "a"},
    {"link"},  {"base"},  {"tt"},       {"italic", "i"}, {"b"},  {"big"},   {"small"}};
constexpr ElementBuilder kBr{"br"};
constexpr ElementBuilder kHr{"hr"};
constexpr std::size_t kBuilderCount =
    std::size(kBuildersBeforeBr) + std::size(kBuildersBeforeLists) + std::size(kBuildersAfterLists);

// A list element: the start tag is written with the first item, which brings the attribute
// text; items take the two item tags in turn (dt, dd for a definition list).
struct ListTags {
  const char* element;
  const char* items[2];
};
constexpr ListTags kUnorderedList{"ul", {"li", "li"}};
constexpr ListTags kOrderedList{"ol", {"li", "li"}};
constexpr ListTags kDefinitionList{"dl", {"dt", "dd"}};

struct HtmlElement {
  std::string buffer;
  bool opened = false;
  const ListTags* tags = nullptr;
  int currentItem = 0;

  void Reset() {
    buffer.clear();
    opened = false;
    currentItem = 0;
  }
  void Open(UText attributes) {
    buffer += '<';
    buffer += tags->element;
    if (!attributes.IsEmpty()) {
      buffer += ' ';
      buffer.append(attributes.begin, attributes.Length());
    }
    buffer += '>';
    opened = true;
  }
  template <typename WriteContent>
  void AppendTag(UText attributes, WriteContent&& writeContent) {
    if (!opened) Open(attributes);
    const char* item = tags->items[currentItem];
    buffer += '<';
    buffer += item;
    buffer += '>';
    writeContent(buffer);
    buffer += "</";
    buffer += item;
    buffer += '>';
    currentItem = 1 - currentItem;
  }
};

HtmlElement& List(void* state) { return *static_cast<HtmlElement*>(state); }

template <const ListTags& Tags>
void ConstructList(void* state) {
  static_cast<HtmlElement*>(new (state) HtmlElement())->tags = &Tags;
}
int ResetList(void*, void*, void*, void* state, void*) {
  List(state).Reset();
  return 0;
}
void AppendString(HtmlElement& list, UText attributes, const void* element) {
  list.AppendTag(attributes, [&](std::string& out) { AppendEscapedHtml(S(element).View(), out); });
}
void AppendHtml(HtmlElement& list, UText attributes, const void* element) {
  list.AppendTag(attributes, [&](std::string& out) { H(element)->AppendTree(out); });
}
int AddString(void*, void*, void* element, void* state, void*) {
  AppendString(List(state), UText(), element);
  return 0;
}
int AddStringWithAttributes(void*, void* index, void* element, void* state, void*) {
  AppendString(List(state), S(index).View(), element);
  return 0;
}
int AddHtml(void*, void*, void* element, void* state, void*) {
  AppendHtml(List(state), UText(), element);
  return 0;
}
int AddHtmlWithAttributes(void*, void* index, void* element, void* state, void*) {
  AppendHtml(List(state), S(index).View(), element);
  return 0;
}
// A list without items is the element with nothing in it.
int FinishList(void* result, void*, void*, void* state, void*) {
  HtmlElement& list = List(state);
  if (!list.opened) list.Open(UText());
  list.buffer += "</";
  list.buffer += list.tags->element;
  list.buffer += '>';
  new (result) Html(HtmlNode::Leaf(inspector_string(UText(list.buffer))));
  return 1;
}
int NoFurtherResult(void*, void*, void*, void*, void*) { throw NoSuchObject(); }

struct HtmlElementsFile {
  const std::string tagAndString = MakeTupleTypeName("string", "string");
  const std::string tagAndHtml = MakeTupleTypeName("string", "html");
  const std::string tagAndAttributes = MakeTupleTypeName("string", "html attribute list");
  const std::string tagAttributesAndString = MakeTupleTypeName("string", "html attribute list", "string");
  const std::string tagAttributesAndHtml = MakeTupleTypeName("string", "html attribute list", "html");
  StaticRegistrations<0, 7 + 4 * kBuilderCount + 4 + 3 * 4> r;

  void* User(const ElementBuilder& builder) { return const_cast<ElementBuilder*>(&builder); }

  void RegisterHtmlElement(const ElementBuilder& builder) {
    const char* p = builder.plural;
    r.Property(builder.phrase, p, "", "string", "html", ElementOfString, User(builder));
    r.Property(builder.phrase, p, "", "html", "html", ElementOfHtml, User(builder));
    r.Property(builder.phrase, p, "string", "string", "html", ElementWithAttributesOfString, User(builder));
    r.Property(builder.phrase, p, "string", "html", "html", ElementWithAttributesOfHtml, User(builder));
  }
  void RegisterEmptyElement(const ElementBuilder& builder, const char* plural) {
    r.Property(builder.phrase, plural, "", "", "html", EmptyElement, User(builder));
    r.Property(builder.phrase, plural, "string", "", "html", EmptyElementWithAttributes, User(builder));
  }
  void RegisterHtmlListElement(const char* singular, const char* plural, StateCallback construct) {
    constexpr auto size = static_cast<std::uint32_t>(sizeof(HtmlElement));
    const StateCallback destroy = DestroyState<HtmlElement>;
    r.Aggregate(singular, plural, "string", "html", size, construct, destroy, ResetList, AddString, FinishList,
                NoFurtherResult);
    r.Aggregate(singular, plural, "string", "html", size, construct, destroy, ResetList, AddStringWithAttributes,
                FinishList, NoFurtherResult, "string");
    r.Aggregate(singular, plural, "html", "html", size, construct, destroy, ResetList, AddHtml, FinishList,
                NoFurtherResult);
    r.Aggregate(singular, plural, "html", "html", size, construct, destroy, ResetList, AddHtmlWithAttributes,
                FinishList, NoFurtherResult, "string");
  }

  HtmlElementsFile() {
    const char* tag = "html tag";
    const char* tags = "html tags";
    r.Property(tag, tags, "string", "string", "html", SpecifiedOfString);
    r.Property(tag, tags, "string", "html", "html", SpecifiedOfHtml);
    r.Property(tag, tags, tagAndString.c_str(), "", "html", TagAndString);
    r.Property(tag, tags, tagAndHtml.c_str(), "", "html", TagAndHtml);
    r.Property(tag, tags, tagAndAttributes.c_str(), "", "html", TagAndAttributes);
    r.Property(tag, tags, tagAttributesAndString.c_str(), "", "html", TagAttributesAndString);
    r.Property(tag, tags, tagAttributesAndHtml.c_str(), "", "html", TagAttributesAndHtml);
    for (const ElementBuilder& builder : kBuildersBeforeBr) RegisterHtmlElement(builder);
    RegisterEmptyElement(kBr, "brs");
    for (const ElementBuilder& builder : kBuildersBeforeLists) RegisterHtmlElement(builder);
    RegisterHtmlListElement("unordered list", "unordered lists", ConstructList<kUnorderedList>);
    RegisterHtmlListElement("ordered list", "ordered lists", ConstructList<kOrderedList>);
    RegisterHtmlListElement("definition list", "definition lists", ConstructList<kDefinitionList>);
    for (const ElementBuilder& builder : kBuildersAfterLists) RegisterHtmlElement(builder);
    RegisterEmptyElement(kHr, "hrs");
  }
};

const HtmlElementsFile htmlElementsFile;

}  // namespace
