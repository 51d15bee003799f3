/*
 * Binds libxml2 at run time and calls it through positions in a symbol table. Instance() gives the
 * loaded binding, ReadFile wraps the parsed tree in an XmlDocument, and callers go from
 * RootElement through FirstChild and NextSibling, reading attributes with Property. The walk reads
 * node memory directly instead of calling the library. Nodes belong to their document, so they may
 * be used only while its XmlDocument lives.
 */
#include "inspectors/zones/libxml2_api.h"

#include <dlfcn.h>

#include <memory>
#include <utility>

#include "platform/system_paths.h"

namespace {

// Fixed absolute paths only, under the root in use: the library runs inside the agent, so no
// search path may choose it.
const std::vector<std::string>& BuiltInLibraryPaths() {
  static const std::vector<std::string> paths = {"/usr/lib/libxml2.so",
                                                 "/usr/lib/x86_64-linux-gnu/libxml2.so.2"};
  return paths;
}

std::optional<std::vector<std::string>>& TestLibraryPaths() {
  static std::optional<std::vector<std::string>> paths;
  return paths;
}

// The leading fields of the library's node record, unchanged in its ABI since its first
// release; the binding reads no further.
struct NodeHead {
  // Fields the binding does not read must stay, since they fix the offsets of the others: with
  // 8-byte pointers, name is at 16, children at 24 and next at 48.
  void* privateData;
  int type;
  const unsigned char* name;
  NodeHead* children;
  NodeHead* last;
  NodeHead* parent;
  NodeHead* next;
};
constexpr int kElementNode = 1;

const NodeHead* Head(const LibXML2Node* node) { return reinterpret_cast<const NodeHead*>(node); }
const LibXML2Node* Node(const NodeHead* head) { return reinterpret_cast<const LibXML2Node*>(head); }

}  // namespace

XmlDocument& XmlDocument::operator=(XmlDocument&& other) noexcept {
  // Without this test a self-move would free the document it is meant to keep.
  if (this != &other) {
    Free();
    api_ = other.api_;
    document_ = std::exchange(other.document_, nullptr);
  }
  return *this;
}

LibXML2Node* XmlDocument::RootElement() const {
  if (!document_) return nullptr;
  return api_->SymbolAs<LibXML2API::RootElementFunction>(LibXML2API::kXmlDocGetRootElement)(document_);
}

void XmlDocument::Free() {
  if (!document_) return;
  api_->SymbolAs<LibXML2API::FreeDocFunction>(LibXML2API::kXmlFreeDoc)(document_);
  document_ = nullptr;
}

LibXML2API& LibXML2API::Instance() {
  return LoadedInstance<LibXML2API, LibXML2APIOpenError, LibXML2APISymError>();
}

XmlDocument LibXML2API::ReadFile(const char* file, const char* encoding, std::int32_t options) const {
  return XmlDocument(this, SymbolAs<ReadFileFunction>(kXmlReadFile)(file, encoding, options));
}

std::optional<std::string> LibXML2API::Property(const LibXML2Node* node, const char* name) const {
  unsigned char* value = SymbolAs<GetPropFunction>(kXmlGetProp)(node, reinterpret_cast<const unsigned char*>(name));
  if (!value) return std::nullopt;
  // xmlFree is a variable holding a function pointer, so the symbol's address is dereferenced
  // first. The text is copied before the owner frees it on return.
  const std::unique_ptr<unsigned char, FreeFunction> owned(value, *static_cast<FreeFunction*>(SymbolAt(kXmlFree)));
  return std::string(reinterpret_cast<const char*>(value));
}

const LibXML2Node* LibXML2API::FirstChild(const LibXML2Node* node) {
  return node ? Node(Head(node)->children) : nullptr;
}

const LibXML2Node* LibXML2API::NextSibling(const LibXML2Node* node) {
  return node ? Node(Head(node)->next) : nullptr;
}

const char* LibXML2API::ElementName(const LibXML2Node* node) {
  if (!node || Head(node)->type != kElementNode || !Head(node)->name) return nullptr;
  return reinterpret_cast<const char*>(Head(node)->name);
}

void LibXML2API::SetLibraryPathsForTesting(std::optional<std::vector<std::string>> paths) {
  TestLibraryPaths() = std::move(paths);
  ProcessBinding<LibXML2API>().Close();
}

int LibXML2API::OpenFlags() const { return RTLD_LAZY; }

void LibXML2API::AddLibraryPaths(std::vector<std::string>& paths) const {
  if (TestLibraryPaths()) {
    // Test paths are used as given, without mapping under the root.
    paths.insert(paths.end(), TestLibraryPaths()->begin(), TestLibraryPaths()->end());
    return;
  }
  for (const std::string& path : BuiltInLibraryPaths()) paths.push_back(SystemPaths::Map(path));
}

void LibXML2API::AddSymbols() {
  // The order must match enum Symbol, because lookups go by position.
  AddSymbol("xmlReadFile").AddSymbol("xmlFreeDoc").AddSymbol("xmlDocGetRootElement").AddSymbol("xmlGetProp")
      .AddSymbol("xmlFree");
}
