// LibXML2API: the run-time binding to the XML library with which zone configuration files are
// read. A missing library or function fails only the zone inspectors that read those files.
// XmlDocument owns a parsed document and frees it through the library when it goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspectors/zones/unix_dynamic_lib.h"
#include "relevance/engine/inspector_defined_error.h"

struct LibXML2APIAccessFailure : InspectorDefinedError {};
struct LibXML2APIOpenError : LibXML2APIAccessFailure {
  UText GetErrorText() const override { return "Can not open libxml2 library"; }
  UText GetMessage() const override { return GetErrorText(); }
};
struct LibXML2APISymError : LibXML2APIAccessFailure {
  UText GetErrorText() const override { return "Symbol(s) missing from libxml2 library"; }
  UText GetMessage() const override { return GetErrorText(); }
};

// The library's document and element objects, only ever handed back to it.
struct LibXML2Document;
struct LibXML2Node;

class LibXML2API;

// A parsed document, or none when parsing failed. Move-only: the document is freed once.
class XmlDocument {
 public:
  XmlDocument() = default;
  XmlDocument(XmlDocument&& other) noexcept : api_(other.api_), document_(other.document_) { other.document_ = nullptr; }
  XmlDocument& operator=(XmlDocument&& other) noexcept;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  ~XmlDocument() { Free(); }

  explicit operator bool() const { return document_ != nullptr; }
  LibXML2Document* Get() const { return document_; }
  // The root element; null for an empty document or none.
  LibXML2Node* RootElement() const;

 private:
  friend class LibXML2API;
  XmlDocument(const LibXML2API* api, LibXML2Document* document) : api_(api), document_(document) {}
  void Free();

  const LibXML2API* api_ = nullptr;
  LibXML2Document* document_ = nullptr;
};

class LibXML2API : public UNIXDynamicLib {
 public:
  // Positions in the symbol table.
  enum Symbol : std::int32_t {
    kXmlReadFile = 0,
    kXmlFreeDoc = 1,
    kXmlDocGetRootElement = 2,
    kXmlGetProp = 3,
    // A data symbol: the library's pointer to the function that frees what it allocated.
    kXmlFree = 4,
  };
  using ReadFileFunction = LibXML2Document* (*)(const char* file, const char* encoding, int options);
  using FreeDocFunction = void (*)(LibXML2Document* document);
  using RootElementFunction = LibXML2Node* (*)(const LibXML2Document* document);
  using GetPropFunction = unsigned char* (*)(const LibXML2Node* node, const unsigned char* name);
  using FreeFunction = void (*)(void* memory);

  // The process-wide binding, loaded; LibXML2APIOpenError or LibXML2APISymError otherwise.
  static LibXML2API& Instance();

  // The file parsed; an empty document when the library could not parse it.
  XmlDocument ReadFile(const char* file, const char* encoding, std::int32_t options) const;
  // The attribute's text; none when the element has no such attribute.
  std::optional<std::string> Property(const LibXML2Node* node, const char* name) const;

  // The walk over an element's children, in document order; null past the last one.
  static const LibXML2Node* FirstChild(const LibXML2Node* node);
  static const LibXML2Node* NextSibling(const LibXML2Node* node);
  // The node's name when it is an element; null for text, comments and the like.
  static const char* ElementName(const LibXML2Node* node);

  // Tests only: the candidate paths to try instead of the built-in ones (none: back to those);
  // closes the process-wide binding so that its next use opens again.
  static void SetLibraryPathsForTesting(std::optional<std::vector<std::string>> paths);

 protected:
  int OpenFlags() const override;
  void AddLibraryPaths(std::vector<std::string>& paths) const override;
  void AddSymbols() override;
};
