// Feeds arbitrary bytes to the XML readers: the tokenizer, whole and then in pieces cut where
// the input chooses, must give the same events; the document parser and the piecewise tree
// parser must build their trees or refuse with their own exceptions, never crash or raise a
// sanitizer report; every element of a tree is walked as the message handlers read them.
//   cmake --preset fuzz && cmake --build --preset fuzz --target xml_parser_fuzz
//   build/fuzz/xml/xml_parser_fuzz -max_total_time=60 SCRATCH xml/fuzz/corpus
//
// The first bytes, up to the first NUL (at most 16), give the piece lengths in turn (1 to 64
// bytes); the rest is the document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "xml/simple_xml_parser_pl.h"
#include "xml/xml_document_parser.h"
#include "xml/xml_element.h"
#include "xml/xml_element_pl.h"
#include "xml/xml_tree_parser_pl.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// Every event as one string; texts that follow each other are joined, as a handler that
// appends them sees them.
class Recorder : public XMLHandler {
 public:
  std::vector<std::string> events;

  void StartElement(UText name, const XMLAttributePointerList& attributes) override {
    Add("<" + name.ToStdString() + Attributes(attributes));
  }
  void EndElement(UText name) override { Add("/" + name.ToStdString()); }
  void Text(UText text) override {
    if (!events.empty() && events.back()[0] == 't') {
      events.back().append(text.begin, text.Length());
      return;
    }
    Add("t" + text.ToStdString());
  }
  void ProcessingInstruction(UText name, const XMLAttributePointerList& attributes) override {
    Add("?" + name.ToStdString() + Attributes(attributes));
  }

 private:
  static std::string Attributes(const XMLAttributePointerList& attributes) {
    std::string text;
    for (const XMLAttributeRecord* attribute : attributes)
      text += " " + attribute->Name().ToStdString() + "=" + attribute->Value().ToStdString();
    return text;
  }
  void Add(std::string event) { events.push_back(std::move(event)); }
};

template <typename Feed>
void InPieces(UText text, UText cuts, Feed feed) {
  std::size_t turn = 0;
  for (const char* p = text.begin; p < text.end;) {
    std::size_t length = cuts.Length() ? 1 + static_cast<unsigned char>(cuts.begin[turn++ % cuts.Length()]) % 64
                                       : static_cast<std::size_t>(text.end - p);
    if (length > static_cast<std::size_t>(text.end - p)) length = static_cast<std::size_t>(text.end - p);
    feed(UText(p, length));
    p += length;
  }
}

std::vector<std::string> Events(UText text, UText cuts) {
  Recorder recorder;
  SimpleXMLParserPL parser(recorder);
  InPieces(text, cuts, [&](UText piece) { parser.ScanMarkup(piece); });
  return recorder.events;
}

// What a message handler reads of an element: its name, attributes, text and flags.
std::size_t Walk(const XMLElement& element) {
  std::size_t count = 1;
  (void)element.Name();
  (void)element.Text();
  (void)element.TextAsLocal8Bit();
  (void)element.BoolValue();
  (void)element.GetAttribute("ID");
  (void)element.BoolAttribute(UText("IsCancel"));
  for (const XMLElement& child : element.Children()) count += Walk(child);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  std::size_t split = 0;
  while (split < size && split < 16 && bytes[split] != '\0') ++split;
  const UText cuts(bytes, split);
  const UText text(bytes + (split < size ? split + 1 : size), bytes + size);

  Check(Events(text, UText()) == Events(text, cuts));

  try {
    const std::unique_ptr<XMLElement> root = ParseXMLDocument(text);
    Check(root != nullptr);
    Walk(*root);
  } catch (const std::exception&) {
  }

  try {
    XMLTreeParserPL tree;
    InPieces(text, cuts, [&](UText piece) { tree.ScanMarkup(piece); });
    if (tree.IsComplete()) Check(tree.Root() != nullptr);
  } catch (const std::exception&) {
  }
  return 0;
}
