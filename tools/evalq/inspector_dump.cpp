// The catalogue: every list is collected, then sorted by plain byte comparison and written, so
// the file is the same whatever order the registrations and the questions came in.
#include "tools/evalq/inspector_dump.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files/action_paths.h"
#include "platform/files/file_error.h"
#include "platform/local_text.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/phrase_tables.h"
#include "relevance/engine/registration.h"
#include "tools/evalq/cout_line_receiver.h"

namespace {

// The process-wide dump sink: exists from a successful set-up until the catalogue is written.
std::unique_ptr<CoutLineReceiver>& DumpSink() {
  static std::unique_ptr<CoutLineReceiver> sink;
  return sink;
}

// A null name turns into the empty string, which further down means the world as operand, no
// parent type or no direct object.
std::string Name(const char* text) { return text ? text : ""; }

template <typename Registration>
std::vector<const Registration*> Registrations(ReferenceList& list) {
  // The pointers refer to the registrations in the list itself, in list order; nothing is copied,
  // so they are good only as long as the registry keeps them.
  std::vector<const Registration*> out;
  for (ReferenceListLink* link = list.Front(); link; link = link->Next()) {
    out.push_back(RegistrationOf<Registration>(link));
  }
  return out;
}

// A property's fields: the operand is what the property is "of", its direct object the
// index that follows the phrase.
struct CatalogueProperty {
  std::string singular, plural, directObject, operand, result;
  std::string DirectObjectPart() const { return directObject.empty() ? "" : " <" + directObject + ">"; }
  // The world listings append "Global" to this, so a world property indexed by an integer is shown
  // as "NumberedGlobal".
  std::string Form() const {
    if (directObject.empty()) return "Plain";
    if (directObject == "string") return "Named";
    if (directObject == "integer") return "Numbered";
    return "Indexed";
  }
};

// Sorts its own copy and keeps duplicates; the caller's vector stays filled, which is why
// Catalogue clears it before each new list.
std::string SortedLines(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace

InvalidInspectorsDumpFile::InvalidInspectorsDumpFile(const char* nativePath)
    : message_(std::string("Invalid inspectors dump file path: '") + (nativePath ? nativePath : "NULL") + "'") {}

void EVALQExpressionVisitor::RecordProperty(const std::string& phrase, const std::string& operand,
                                            const std::string& result) {
  // Only operand types are marked as used. A type that appears solely as a result gets no section
  // of its own, though its name still shows in the result column of others.
  usedTypes_.insert(operand);
  properties_.Add(operand, result, phrase);
  if (operand.empty()) worldPhrases_.insert(phrase);
}

void EVALQExpressionVisitor::RecordCast(const std::string& castName, const std::string& operand,
                                        const std::string& result) {
  usedTypes_.insert(operand);
  casts_.Add(operand, result, castName);
}

void EVALQExpressionVisitor::RecordUnaryOperator(int number, const std::string& operand, const std::string& result) {
  usedTypes_.insert(operand);
  unary_.Add(operand, result, number);
}

void EVALQExpressionVisitor::RecordBinaryOperator(int number, const std::string& left, const std::string& right,
                                                  const std::string& result) {
  usedTypes_.insert(left);
  binaryLeft_.Add(left, result, {right, number});
  // A mixed pair is filed from both sides: string with integer goes under string as {integer,
  // number} and under integer as {string, number}. A pair of equal types is filed in the left
  // index alone.
  if (left != right) {
    usedTypes_.insert(right);
    binaryRight_.Add(right, result, {left, number});
  }
}

std::string EVALQExpressionVisitor::Catalogue() const {
  TypeRegistry& registry = EngineContext::Current().Registry();
  std::map<std::string, std::string> types;  // listed type -> parent name
  for (const TypeRegistration* type : Registrations<TypeRegistration>(registry.Types())) {
    std::string name = Name(type->name);
    // The world is recorded as an empty operand name and is kept out here, as it has its own list
    // near the end. When several registrations share a name, emplace keeps the parent of the
    // first.
    if (!name.empty() && usedTypes_.count(name)) types.emplace(name, Name(type->parentName));
  }
  std::vector<CatalogueProperty> properties;
  for (const PropertyRegistration* p : Registrations<PropertyRegistration>(registry.Properties())) {
    // The order follows CatalogueProperty's fields, whose names differ from the registration's:
    // indexTypeName fills directObject, and directObjectTypeName fills operand. Swapping them
    // would list properties under their index type.
    properties.push_back({Name(p->singularName), Name(p->pluralName), Name(p->indexTypeName),
                          Name(p->directObjectTypeName), Name(p->resultTypeName)});
  }
  auto casts = Registrations<CastRegistration>(registry.Casts());
  auto unaries = Registrations<UnaryOperatorRegistration>(registry.UnaryOperators());
  auto binaries = Registrations<BinaryOperatorRegistration>(registry.BinaryOperators());
  // A question may have used either form of the phrase, so both are tried. The index type is not
  // recorded, so registrations with the same phrase and operand but different indexes all match
  // together.
  auto propertyUsedOn = [&](const CatalogueProperty& p) {
    return properties_.UsedOn(p.operand, p.singular) || properties_.UsedOn(p.operand, p.plural);
  };

  std::string out = "Types & Derived Types {<typename> [(derives from <basetypename>]}\n";
  std::vector<std::string> lines;
  for (const auto& [name, parent] : types) {
    lines.push_back("\t" + name + (parent.empty() ? "" : " (derives from\t" + parent + ")"));
  }
  out += SortedLines(lines);
  out += "\nCreation techniques & properties of each type:\n";

  for (const auto& [type, parent] : types) {
    out += "\n  Type <" + type + ">" + (parent.empty() ? "" : " (derives from " + parent + ")") + "\n";
    out += "\t  Creation of <" + type + ">: { key phrase, plural keyword, form}\n";
    lines.clear();
    for (const CatalogueProperty& p : properties) {
      if (p.result != type) continue;
      // Creates compares the result type as well as operand and phrase, so a registration with the
      // same phrase but another result type is left out unless that result was recorded too.
      if (!properties_.Creates(type, p.operand, p.singular) && !properties_.Creates(type, p.operand, p.plural)) continue;
      if (p.operand.empty()) {
        lines.push_back("\t\t" + p.singular + p.DirectObjectPart() + ", " + p.plural + ", " + p.Form() + "Global");
      } else {
        lines.push_back("\t\t" + p.singular + p.DirectObjectPart() + " of <" + p.operand + ">, " + p.plural + ", " +
                        p.Form());
      }
    }
    for (const CastRegistration* c : casts) {
      std::string operand = Name(c->operandTypeName), name = Name(c->castName);
      if (Name(c->resultTypeName) == type && casts_.Creates(type, operand, name))
        lines.push_back("\t\t<" + operand + "> as " + name + ", , Cast");
    }
    for (const UnaryOperatorRegistration* u : unaries) {
      std::string operand = Name(u->operandTypeName);
      if (Name(u->resultTypeName) == type && unary_.Creates(type, operand, u->number))
        lines.push_back("\t\t- <" + operand + ">, , UnaryOperator");
    }
    for (const BinaryOperatorRegistration* b : binaries) {
      std::string left = Name(b->leftTypeName), right = Name(b->rightTypeName);
      if (Name(b->resultTypeName) != type) continue;
      if (binaryLeft_.Creates(type, left, {right, b->number}) || binaryRight_.Creates(type, right, {left, b->number}))
        lines.push_back("\t\t<" + left + "> " + OperatorSymbolText(b->number).ToStdString() + " <" + right +
                        ">, , BinaryOperator");
    }
    out += SortedLines(lines);

    out += "\t  Properties of <" + type + ">: { key phrase, plural keyword, form, <result type>}\n";
    lines.clear();
    for (const CatalogueProperty& p : properties) {
      if (p.operand == type && propertyUsedOn(p))
        lines.push_back("\t\t" + p.singular + p.DirectObjectPart() + " of <" + type + ">, " + p.plural + ", " +
                        p.Form() + ", <" + p.result + ">");
    }
    for (const CastRegistration* c : casts) {
      if (Name(c->operandTypeName) == type && casts_.UsedOn(type, Name(c->castName)))
        lines.push_back("\t\t<" + type + "> as " + Name(c->castName) + ", , Cast, <" + Name(c->resultTypeName) + ">");
    }
    for (const UnaryOperatorRegistration* u : unaries) {
      if (Name(u->operandTypeName) == type && unary_.UsedOn(type, u->number))
        lines.push_back("\t\t- <" + type + ">, , UnaryOperator, <" + Name(u->resultTypeName) + ">");
    }
    for (const BinaryOperatorRegistration* b : binaries) {
      std::string left = Name(b->leftTypeName), right = Name(b->rightTypeName);
      // An operator is listed as a property of its left operand's type only; string with integer
      // appears under string and not among integer's properties.
      if (left != type) continue;
      if (binaryLeft_.UsedOn(left, {right, b->number}) || binaryRight_.UsedOn(right, {left, b->number}))
        lines.push_back("\t\t<" + type + "> " + OperatorSymbolText(b->number).ToStdString() + " <" + right +
                        ">, , BinaryOperator, <" + Name(b->resultTypeName) + ">");
    }
    out += SortedLines(lines) + "\n";
  }

  out += "\nProperties of World { key phrase, plural keyword, form, <result type>}:\n";
  lines.clear();
  for (const CatalogueProperty& p : properties) {
    // World phrases are matched by text alone, and the empty operand test keeps out a property of
    // some type that happens to share the phrase.
    if (p.operand.empty() && (worldPhrases_.count(p.singular) || worldPhrases_.count(p.plural)))
      lines.push_back("  " + p.singular + p.DirectObjectPart() + ", " + p.plural + ", " + p.Form() + "Global, <" +
                      p.result + ">");
  }
  out += SortedLines(lines) + "\n";

  out += "\nKeywords { singular, plural, <creates a>, <from a>, form}:\n";
  lines.clear();
  // World properties pass this test too, because RecordProperty files them under the empty operand
  // name. Of the remaining kinds only casts join the keywords; operators have no phrase to list.
  for (const CatalogueProperty& p : properties) {
    if (!propertyUsedOn(p)) continue;
    if (p.operand.empty()) {
      lines.push_back("      " + p.singular + ", " + p.plural + ", <" + p.result + ">, world , " + p.Form() + "Global");
    } else {
      lines.push_back("      " + p.singular + ", " + p.plural + ", <" + p.result + ">, <" + p.operand + ">, " + p.Form());
    }
  }
  for (const CastRegistration* c : casts) {
    std::string operand = Name(c->operandTypeName);
    if (casts_.UsedOn(operand, Name(c->castName)))
      lines.push_back("      as " + Name(c->castName) + ", , <" + Name(c->resultTypeName) + ">, <" + operand + ">, Cast");
  }
  out += SortedLines(lines) + "\n\n";
  return out;
}

// The first visitor destroyed while the sink exists writes the catalogue, from its own records.
// The engine context and its registry must therefore still be alive at that point.
EVALQExpressionVisitor::~EVALQExpressionVisitor() {
  std::unique_ptr<CoutLineReceiver>& sink = DumpSink();
  if (!sink) return;
  try {
    std::string catalogue = Catalogue();
    std::size_t start = 0;
    // Every catalogue line ends in a line feed, so no tail is lost. For "a\n\nb\n" the sink gets
    // "a" and a line end, a line end alone, then "b" and a line end.
    for (std::size_t end; (end = catalogue.find('\n', start)) != std::string::npos; start = end + 1) {
      if (end > start) sink->ReceiveText(UText(catalogue.data() + start, end - start));
      sink->EndOfLine(OffsetRange{});
    }
  } catch (...) {
  }
  // An exception leaving a destructor would end the process, so a failed write is swallowed above;
  // the sink is released either way, and a later visitor finds none.
  sink.reset();
}

bool DumpInspectorsIfRequested(EVALQExpressionVisitor&) {
  // A repeated call stops here; going on would clear the path again under the sink that is already
  // open.
  if (DumpSink()) return true;
  const char* value = std::getenv("EVALQDumpInspectorsFilePath");
  if (!value || !*value) return false;
  // The variable holds text in the local encoding, while the location is built from UTF-8.
  FileLocation location(LocalText::Local8BitToUTF8(UText(value)));
  std::string path = location.NativePath();
  // Clear the location: a file or link is deleted, an empty folder removed.
  struct stat status;
  if (path.empty()) throw InvalidInspectorsDumpFile(path.c_str());
  // lstat looks at a link itself. With stat, a link to a folder would be taken for the folder, and
  // a dangling one would look absent and stay in place.
  if (lstat(path.c_str(), &status) == 0) {
    try {
      FileRetryLog once;
      if (S_ISDIR(status.st_mode))
        ActionPaths::DeleteDirectory(location, once);
      else
        ActionPaths::DeleteFile(location, once);
    } catch (const FileIOError&) {
      throw InvalidInspectorsDumpFile(path.c_str());
    }
  } else if (errno != ENOENT) {
    // Nothing at the path is the ordinary case; other failures, such as a folder on the way that
    // may not be searched, refuse the path.
    throw InvalidInspectorsDumpFile(path.c_str());
  }
  // The sink is stored last, so after an exception in the set-up there is none, and the visitor's
  // destructor writes nothing.
  DumpSink() = std::make_unique<CoutLineReceiver>(location, CoutLineReceiver::regularFileOnly);
  return true;
}
