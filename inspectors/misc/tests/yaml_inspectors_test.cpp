// Relevance texts over yaml values and keys: loading, type names and conversions, elements,
// keys, paths and the two lists, equality and text forms; documents that would loop or blow up
// through aliases; and the documents of files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "data/tests/scratch_folder.h"
#include "inspectors/misc/yaml_document.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

std::string Constant(const std::string& text) { return StringConstant(text); }
// The parentheses make a cast or comparison that follows apply to the whole yaml value, so rows
// can be joined from pieces such as Yaml("1.5") + " as float".
std::string Yaml(const std::string& text) { return "(yaml of " + Constant(text) + ")"; }

// The position is that of the offending key, not of its map: in "{[1]: 2}" the inner "[" is the
// second character. The error is raised by YamlKeyText while the tree is checked, after parsing,
// so it is not turned into InvalidYAML as the parser's exceptions are.
const char* const kBadConversion = "Error: yaml-cpp: error at line 1, column 2: bad conversion";

// Nested(2, "x") gives "[[x]]". The inner text may be an alias, which makes the resolved tree
// deeper than the brackets written on one line.
std::string Nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

}  // namespace

// The type follows from what the scalar's text converts to: "12" would also read as a float but is
// named an integer, and a text that no other type takes is a string. Quotes make no difference, so
// 'true' is a boolean. The nulls sit inside a sequence because a document that is itself null is
// refused at loading.
TEST(YamlValues, TypeNames) {
  CheckAnswers({
      {"type of " + Yaml("yes"), "string: yaml boolean"},
      {"type of " + Yaml("y"), "string: yaml boolean"},
      {"type of " + Yaml("Off"), "string: yaml boolean"},
      {"type of " + Yaml("12"), "string: yaml integer"},
      {"type of " + Yaml("-7"), "string: yaml integer"},
      {"type of " + Yaml("0x1F"), "string: yaml integer"},
      {"type of " + Yaml("2147483647"), "string: yaml integer"},
      // Integers convert through 32 bits: one beyond reads as a float.
      {"type of " + Yaml("2147483648"), "string: yaml float"},
      {"type of " + Yaml("1.5"), "string: yaml float"},
      {"type of " + Yaml(".inf"), "string: yaml float"},
      {"type of " + Yaml("-.Inf"), "string: yaml float"},
      {"type of " + Yaml(".NaN"), "string: yaml float"},
      // Floats convert through a single-precision float: 1e38 is one, 1e40 fits none.
      {"type of " + Yaml("1e38"), "string: yaml float"},
      {"type of " + Yaml("1e40"), "string: yaml string"},
      {"type of " + Yaml("abc"), "string: yaml string"},
      {"type of " + Yaml("'true'"), "string: yaml boolean"},
      {"type of element 0 of " + Yaml("[~]"), "string: yaml null"},
      {"type of element 0 of " + Yaml("[null]"), "string: yaml null"},
      {"type of " + Yaml("[1]"), "string: yaml sequence"},
      {"type of " + Yaml("{a: 1}"), "string: yaml map"},
  });
}

// Each limit is tried on both sides: 2147483647 and -2147483648 convert, and the next integer
// outwards fails. 1e40 fails because the largest single-precision float is about 3.4e38. Sequences
// and maps convert to no number, but they do have a text, and a sequence keeps the flow or block
// style it was written in.
TEST(YamlValues, Conversions) {
  CheckAnswers({
      {Yaml("2147483647") + " as integer", "integer: 2147483647"},
      {Yaml("2147483648") + " as integer", "Error: InvalidYAMLIntegerConversion"},
      {Yaml("-2147483648") + " as integer", "integer: -2147483648"},
      {Yaml("-2147483649") + " as integer", "Error: InvalidYAMLIntegerConversion"},
      {Yaml("9223372036854775807") + " as integer", "Error: InvalidYAMLIntegerConversion"},
      {Yaml("0x10") + " as integer", "integer: 16"},
      {Yaml("1.5") + " as integer", "Error: InvalidYAMLIntegerConversion"},
      {Yaml("{a: 1}") + " as integer", "Error: InvalidYAMLIntegerConversion"},
      // Single precision, widened: the float nearest to 0.1.
      {Yaml("0.1") + " as float", "floating point: 0.10000000149012"},
      {Yaml("1.5") + " as float", "floating point: 1.50000000000000"},
      {Yaml("1e40") + " as float", "Error: InvalidYAMLFloatConversion"},
      {Yaml("abc") + " as float", "Error: InvalidYAMLFloatConversion"},
      {Yaml("[1.5]") + " as float", "Error: InvalidYAMLFloatConversion"},
      {Yaml("yes") + " as boolean", "boolean: True"},
      {Yaml("y") + " as boolean", "boolean: True"},
      {Yaml("off") + " as boolean", "boolean: False"},
      {Yaml("1") + " as boolean", "Error: InvalidYAMLBooleanConversion"},
      {Yaml("abc") + " as string", "string: abc"},
      {Yaml("a: 1") + " as string", "string: a: 1"},
      {Yaml("[1, [2]]") + " as string", "string: [1, [2]]"},
      {Yaml("- 1\n- x") + " as string", "string: - 1\n- x"},
  });
}

// InvalidYAML has two sources here: the parser's exception for malformed text, and the loader's
// refusal of a null root, which is also what an empty or comment-only text yields. A collection as
// a key parses without complaint and fails later, in the check of the maps that will be rebuilt.
TEST(YamlValues, DocumentsThatAreNotLoaded) {
  CheckAnswers({
      {"yaml of \"\"", "Error: InvalidYAML"},
      {"yaml of \"# only a comment\"", "Error: InvalidYAML"},
      {"yaml of \"~\"", "Error: InvalidYAML"},
      {"yaml of \"null\"", "Error: InvalidYAML"},
      {"yaml of \"[1, 2\"", "Error: InvalidYAML"},
      {"yaml of \"{a: 1\"", "Error: InvalidYAML"},
      {"yaml of \"a: b: c\"", "Error: InvalidYAML"},
      // A collection as the key of a map that is rebuilt is yaml-cpp's conversion failure.
      {"yaml of \"{[1]: 2}\"", kBadConversion},
      {"yaml of \"{a: {[1]: 2}}\"", "Error: yaml-cpp: error at line 1, column 6: bad conversion"},
      // Maps below sequences are not rebuilt, so their keys may be anything.
      {"type of " + Yaml("[{[1]: 2}]"), "string: yaml sequence"},
      // Only the first document of a stream is read.
      {Yaml("a\n---\nb") + " as string", "string: a"},
  });
}

// Rebuilding collects the entries in a hash map by key text, where a later duplicate rebinds the
// value of the existing slot: "{a: 1, a: 2}" ends as one entry holding 2. Rebinding matters, since
// assigning to the node would write through to whatever shares it, and "b" below would become 2 as
// well. The expected key orders depend on the standard library's hashing, the insertion order and
// the load factor, so a change to any of these can alter them.
TEST(YamlValues, MapsAreRebuiltWithOneEntryPerKey) {
  CheckAnswers({
      {"number of keys of " + Yaml("{a: 1, a: 2}"), "integer: 1"},
      {"(key \"a\" of " + Yaml("{a: 1, a: 2}") + ") as string", "string: a : 2"},
      {"(key \"a\" of " + Yaml("a: 1\nb: 0\na: [2]") + ") as string", "string: a : [2]"},
      {"number of keys of element 0 of " + Yaml("[{b: 1, b: 2}]"), "integer: 2"},
      {"names of keys of " + Yaml("{~: 1}"), "string: null"},
      // The order in which an unordered hash map of the key texts lists them.
      {"names of keys of " + Yaml("{a: 1, b: 2, c: 3, d: 4, e: 5}"), "string: e; c; b; d; a"},
      {"names of keys of " + Yaml("a: 1\nb: 2\nc: 3\nd: 4\ne: 5"), "string: e; c; b; d; a"},
      // The rebuilt maps reach down through map values, not through sequences.
      {"names of keys of value of key \"x\" of " + Yaml("{x: {a: 1, b: 2, c: 3, d: 4, e: 5}}"),
       "string: e; c; b; d; a"},
      {"names of keys of element 0 of " + Yaml("[{a: 1, b: 2, c: 3, d: 4, e: 5}]"), "string: a; b; c; d; e"},
      // A later duplicate does not change a node that an alias shares with another key.
      {"(key \"b\" of " + Yaml("{a: &x 1, a: 2, b: *x}") + ") as string", "string: b : 1"},
      {"(key \"a\" of " + Yaml("{a: &x 1, a: 2, b: *x}") + ") as string", "string: a : 2"},
      // Rebuilt keys are plain texts: no tag, and no anchor shared with an alias.
      {Yaml("{!!str 1: x}") + " as string", "string: 1: x"},
      {Yaml("{&k a: 1}") + " as string", "string: a: 1"},
      {Yaml("{&k a: 1, b: *k}") + " as string", "string: b: a\na: 1"},
  });
}

// On a map, an index is looked up as a key: "{1: b, 0: a}" lists a before b because 0 is asked for
// first, and "{1: b}" has one element, at index 0, for which there is no key. The index 4294967296
// is 2 to the power 32: cut to 32 bits it would become 0 and wrongly find x.
TEST(YamlValues, Elements) {
  CheckAnswers({
      {"exists element 0 of " + Yaml("{a: 1}"), "boolean: False"},
      {"exists element (0 - 1) of " + Yaml("[x]"), "boolean: False"},
      {"exists element 1 of " + Yaml("[x]"), "boolean: False"},
      {"exists element 4294967296 of " + Yaml("[x]"), "boolean: False"},
      {"exists element 9223372036854775807 of " + Yaml("[x]"), "boolean: False"},
      {"element 1 of " + Yaml("[x, y]") + " as string", "string: y"},
      {"exists element 0 of " + Yaml("abc"), "boolean: False"},
      {"elements of " + Yaml("[b, a, c]") + " as string", "string: b; a; c"},
      {"number of elements of " + Yaml("abc"), "integer: 0"},
      {"elements of " + Yaml("{1: b, 0: a}") + " as string", "string: a; b"},
      // A map without the key for an index yields an invalid handle there.
      {"number of elements of " + Yaml("{1: b}"), "integer: 1"},
      {"types of elements of " + Yaml("{1: b}"), "Error: invalid node; first invalid key: \"0\""},
  });
}

// A name missing from a map and a name asked of a sequence both give InvalidYAMLPath, while a
// scalar lets yaml-cpp's own error through. Listing the keys of a sequence fails at its first
// entry, so an empty one merely counts 0. Two keys are equal when both name and value agree; the
// last two rows vary one of them at a time.
TEST(YamlValues, Keys) {
  CheckAnswers({
      {"name of key \"a\" of " + Yaml("{a: 1}"), "string: a"},
      {"key \"b\" of " + Yaml("{a: 1}"), "Error: InvalidYAMLPath"},
      {"key \"a\" of " + Yaml("[a]"), "Error: InvalidYAMLPath"},
      {"key \"a\" of " + Yaml("abc"), "Error: yaml-cpp: error at line 1, column 1: operator[] call on a scalar (key: \"a\")"},
      {"(value of key \"a\" of " + Yaml("{a: [1]}") + ") as string", "string: [1]"},
      {"number of keys of " + Yaml("abc"), "integer: 0"},
      {"keys of " + Yaml("[1]"),
       "Error: invalid node; this may result from using a map iterator as a sequence iterator, or vice-versa"},
      {"number of keys of " + Yaml("[]"), "integer: 0"},
      {"(keys of " + Yaml("{a: 1}") + ") as string", "string: a : 1"},
      // Listed names are normalised; a name given to "key" is kept as it is.
      {"names of keys of " + Yaml("{e\xcc\x81: 1}"), "string: \xc3\xa9"},
      {"name of key \"e\xcc\x81\" of " + Yaml("{e\xcc\x81: 1}") + " = \"e\xcc\x81\"", "boolean: True"},
      {"key \"a\" of " + Yaml("{a: 1}") + " = key \"a\" of " + Yaml("{a: 1, b: 2}"), "boolean: True"},
      {"key \"a\" of " + Yaml("{a: 1}") + " = key \"a\" of " + Yaml("{a: 2}"), "boolean: False"},
      {"key \"a\" of " + Yaml("{a: 1}") + " = key \"b\" of " + Yaml("{b: 1}"), "boolean: False"},
  });
}

TEST(YamlValues, Paths) {
  // Each entry serves one form of path: "c.d" needs a quoted name in brackets, "it's" an escaped
  // quote, the key 1 is reached by an index, and the empty key by the two dots of "$..k". The last
  // row expects column 69, where the value of "s" stands, so a change to the text before it moves
  // that number.
  const std::string doc = Yaml("{a: {b: [{c.d: 1}, 2]}, list: [x, {x: 7}], it's: q, m: {1: one}, s: t, '': {k: e}}");
  CheckAnswers({
      {"path \"$\" of " + doc + " = " + doc, "boolean: True"},
      {"path \"$.\" of " + doc + " = " + doc, "boolean: True"},
      {"path \"$.a.b[0]['c.d']\" of " + doc + " as integer", "integer: 1"},
      {"path \"$a.b[1]\" of " + doc + " as integer", "integer: 2"},
      {"path \"$[ 'it\\'s' ]\" of " + doc + " as string", "string: q"},
      {"path \"$.list[1]x\" of " + doc + " as integer", "integer: 7"},
      {"path \"$.list[1].x\" of " + doc + " as integer", "integer: 7"},
      {"path \"$['list'][0]\" of " + doc + " as string", "string: x"},
      {"path \"$.list[1 and more]\" of " + doc + " as string", "string: {x: 7}"},
      {"path \"$.m[1]\" of " + doc + " as string", "string: one"},
      {"path \"$..k\" of " + doc + " as string", "string: e"},
      {"path \"\" of " + doc, "Error: InvalidYAMLPath"},
      {"path \"a\" of " + doc, "Error: InvalidYAMLPath"},
      {"path \"$.a.\" of " + doc, "Error: InvalidYAMLPath"},
      {"path \"$.list[0].\" of " + doc, "Error: InvalidYAMLPath"},
      {"path \"$[\" of " + doc, "Error: InvalidYAMLPath"},
      {"path \"$[   \" of " + doc, "Error: InvalidYAMLPath"},
      {"path \"$[ ]\" of " + doc, "Error: InvalidYAMLPath"},
      {"path \"$.list[0\" of " + doc, "Error: InvalidYAMLPath"},
      {"path \"$.list[0 \" of " + doc, "Error: InvalidYAMLPath"},
      {"path \"$['a\" of " + doc, "Error: InvalidYAMLPath"},
      {"path \"$['a'\" of " + doc, "Error: InvalidYAMLPath"},
      {"path \"$.list[2]\" of " + doc, "Error: InvalidYAMLPath"},
      {"path \"$.nothing\" of " + doc, "Error: InvalidYAMLPath"},
      {"path \"$.list[x]\" of " + doc, "Error: NotANumeral"},
      {"path \"$.list[-1]\" of " + doc, "Error: NotANumeral"},
      {"path \"$.list[4294967296]\" of " + doc, "Error: NumeralTooLarge"},
      {"path \"$.s.x\" of " + doc, "Error: yaml-cpp: error at line 1, column 69: operator[] call on a scalar (key: \"x\")"},
  });
}

// Maps compare without regard to order, sequences in order, and scalars by their text rather than
// their value: 1 differs from 1.0 and yes from true, yet '1' equals 1. With duplicates, both
// entries of the left map are looked up on the right, where "a" yields 1; a left value of 2
// therefore fails, while the 3 on the right is never met.
TEST(YamlValues, Equality) {
  CheckAnswers({
      {Yaml("{a: 1, b: 2}") + " = " + Yaml("b: 2\na: 1"), "boolean: True"},
      {Yaml("{a: 1}") + " = " + Yaml("{b: 1}"), "boolean: False"},
      {Yaml("{a: 1}") + " = " + Yaml("{a: 1, b: 2}"), "boolean: False"},
      {Yaml("[1, 2]") + " = " + Yaml("[2, 1]"), "boolean: False"},
      {Yaml("[1, [2, {x: y}]]") + " = " + Yaml("- 1\n- - 2\n  - x: y"), "boolean: True"},
      {Yaml("1") + " = " + Yaml("1.0"), "boolean: False"},
      {Yaml("yes") + " = " + Yaml("true"), "boolean: False"},
      {Yaml("'1'") + " = " + Yaml("1"), "boolean: True"},
      {"element 0 of " + Yaml("[~]") + " = element 0 of " + Yaml("[null]"), "boolean: True"},
      {"element 0 of " + Yaml("[~]") + " = element 0 of " + Yaml("['']"), "boolean: False"},
      // Maps below sequences keep duplicate keys; the left map's entries are looked up.
      {"element 0 of " + Yaml("[{a: 1, a: 1}]") + " = element 0 of " + Yaml("[{a: 1, a: 3}]"), "boolean: True"},
      {"element 0 of " + Yaml("[{a: 1, a: 2}]") + " = element 0 of " + Yaml("[{a: 1, a: 3}]"), "boolean: False"},
  });
}

// Maps large enough to be compared through an index of the right map's keys.
TEST(YamlValues, EqualityOfLargeMaps) {
  // Three texts with the same 41 keys: in document order, with the numbered keys reversed, and
  // with one value altered.
  std::string forward = "{", backward = "{", changed = "{";
  for (int i = 0; i < 40; ++i) {
    forward += "k" + std::to_string(i) + ": " + std::to_string(i) + ", ";
    backward += "k" + std::to_string(39 - i) + ": " + std::to_string(39 - i) + ", ";
    // Only k17 differs, 0 instead of 17. Size and key set still match, so the difference can be
    // found only by comparing the values.
    changed += "k" + std::to_string(i) + ": " + std::to_string(i == 17 ? 0 : i) + ", ";
  }
  // A nested value makes the comparison go down through a sequence into a map, beyond the scalars
  // of the numbered keys.
  forward += "z: [{p: q}]}";
  backward += "z: [{p: q}]}";
  changed += "z: [{p: q}]}";
  // The last row sets a map below a sequence, which keeps its document order, against a rebuilt
  // one in hash order.
  CheckAnswers({
      {Yaml(forward) + " = " + Yaml(backward), "boolean: True"},
      {Yaml(forward) + " = " + Yaml(changed), "boolean: False"},
      {"element 0 of " + Yaml("[" + forward + "]") + " = " + Yaml(backward), "boolean: True"},
  });
}

// Documents too long for a string constant are read from files.
class LargeDocuments : public testing::Test {
 protected:
  // Writes the text to a file of its own and returns the expression that loads it. The file is
  // read when the expression is evaluated, not here, so it has to stay unchanged until
  // CheckAnswers is done.
  std::string Of(const std::string& text) {
    const std::string path = folder_.Write("doc" + std::to_string(count_++) + ".yaml", text);
    return "(yaml of file " + Constant(path) + ")";
  }

 private:
  ScratchFolder folder_;
  // Keeps the names apart within one test: with a single name, a second call would replace the
  // text that an earlier expression is still to read.
  int count_ = 0;
};

// Aliases can make a tree that leads back into itself or names one node a vast number of times:
// such documents are refused quickly, and ordinary reuse of anchors still loads.
TEST_F(LargeDocuments, DocumentsThatLoopOrBlowUp) {
  // Both documents stay about thirty collections deep and hold no cycle, so the node budget alone
  // can refuse them.
  std::string maps = "a0: &a0 {x: 1, y: 1}\n";
  std::string sequences = "a0: &a0 [1, 1, 1, 1, 1, 1, 1, 1, 1, 1]\n";
  // Every level names the one before it twice in the maps and four times in the sequences. A walk
  // of a0 in the maps visits 5 nodes and each further level doubles that and adds 3, which makes
  // over eight billion for a30, from a text of about a kilobyte.
  for (int i = 1; i <= 30; ++i) {
    const std::string previous = "*a" + std::to_string(i - 1);
    maps += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " {x: " + previous + ", y: " + previous + "}\n";
    sequences += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + previous + ", " + previous + ", " +
                 previous + ", " + previous + "]\n";
  }
  // Ordinary reuse: the base map costs 8 visits, and 201 uses with their keys and the root come to
  // about 1,800. The budget grants 262,144 before the text's length is even counted.
  std::string reuse = "base: &b {p: 1, q: [1, 2, 3]}\n";
  for (int i = 0; i < 200; ++i) reuse += "use" + std::to_string(i) + ": *b\n";
  // A chain of anchors, each nesting the one before it 450 collections deeper.
  std::string chain = "a0: &a0 " + Nested(450) + "\n";
  // No line nests more than 450 brackets, which the parser accepts, but the aliases add up: a1
  // reaches depth 901 with the root map, and a2 would reach 1351, so the check stops there.
  for (int i = 1; i < 30; ++i) {
    chain += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " " + Nested(450, "*a" + std::to_string(i - 1)) + "\n";
  }
  const std::string used = Of(reuse);
  // A cycle is recognised by meeting a node that is already on the path from the root. In "[&a
  // [1], *a, *a]" the repeated node is a sibling, no longer on the path when it comes again, so
  // the document loads and its text keeps the sharing as anchors and aliases.
  CheckAnswers({
      {"yaml of \"&a {x: *a}\"", "Error: InvalidYAML"},
      {"yaml of \"&a [*a]\"", "Error: InvalidYAML"},
      {"yaml of \"a: &a [b, {c: *a}]\"", "Error: InvalidYAML"},
      {"yaml of \"[&a [1], *a, *a]\" as string", "string: [&1 [1], *1, *1]"},
      {Of(maps), "Error: InvalidYAML"},
      {Of(sequences), "Error: InvalidYAML"},
      {Of(chain), "Error: InvalidYAML"},
      {"number of keys of " + used, "integer: 201"},
      {"(path \"$.use7.q[2]\" of " + used + ") as integer", "integer: 3"},
      {"path \"$.use7\" of " + used + " = path \"$.use199\" of " + used, "boolean: True"},
  });
}

// The parser refuses collections nested about 500 deep; aliases can nest deeper, up to a limit.
TEST_F(LargeDocuments, NestingDepth) {
  const std::string deep = Of(Nested(450));
  // The root map, 450 sequences of a1 and 450 of a0 make a depth of 901, within the limit.
  const std::string twice = Of("a0: &a0 " + Nested(450) + "\na1: " + Nested(450, "*a0") + "\n");
  // One more link gives 1 + 3 * 450 = 1351, beyond the limit.
  const std::string thrice =
      Of("a0: &a0 " + Nested(450) + "\na1: &a1 " + Nested(450, "*a0") + "\na2: " + Nested(450, "*a1") + "\n");
  // Ties the two documents above to the limit: if it moves out of this range, they no longer lie
  // on either side of it and the build stops instead of the test losing its point.
  static_assert(YamlLimits::kMaxDepth > 901 && YamlLimits::kMaxDepth < 1351);
  // Loading, writing out as text and comparing are all tried at depth, since each walks the whole
  // tree. Nested(600) is below the depth limit of 1000, so its refusal comes from the parser.
  CheckAnswers({
      {"type of " + deep, "string: yaml sequence"},
      {"yaml of (" + deep + " as string) = " + deep, "boolean: True"},
      {deep + " = " + deep, "boolean: True"},
      {Of(Nested(600)), "Error: InvalidYAML"},
      {"path \"$.a1\" of " + twice + " = path \"$.a1\" of " + twice, "boolean: True"},
      {"(path \"$.a1\" of " + twice + " as string) starts with \"[[[\"", "boolean: True"},
      {thrice, "Error: InvalidYAML"},
  });
}

// The loader's failures are told apart from the file layer's: unusable contents give InvalidYAML,
// a missing file gives ArgumentDoesNotExist.
TEST(YamlFiles, DocumentsOfFiles) {
  ScratchFolder folder;
  const std::string doc = folder.Write("doc.yaml", "# settings\nname: agent\nports:\n  - 52311\n  - 52312\n");
  const std::string comment = folder.Write("comment.yaml", "# nothing but a comment\n");
  const std::string empty = folder.Write("empty.yaml", "");
  const std::string broken = folder.Write("broken.yaml", "a: [1, 2\n");
  // Beyond the size that is loaded: refused before it is read.
  const std::string large = folder.Path() + "/large.yaml";
  const int fd = ::open(large.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // Extending the empty file sets its size to one byte over the limit without writing 16 MiB of
  // data. The size alone must lead to the refusal.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(YamlLimits::kMaxDocumentBytes) + 1), 0);
  ::close(fd);
  auto of = [](const std::string& path) { return "(yaml of file " + Constant(path) + ")"; };
  // The equality row compares block style in a file with flow style in a constant, with the keys
  // in another order.
  CheckAnswers({
      {"path \"$.ports[1]\" of " + of(doc) + " as integer", "integer: 52312"},
      {"(key \"name\" of " + of(doc) + ") as string", "string: name : agent"},
      {of(doc) + " = " + Yaml("{ports: [52311, 52312], name: agent}"), "boolean: True"},
      {"yaml of file " + Constant(comment), "Error: InvalidYAML"},
      {"yaml of file " + Constant(empty), "Error: InvalidYAML"},
      {"yaml of file " + Constant(broken), "Error: InvalidYAML"},
      {"yaml of file " + Constant(large), "Error: InvalidYAML"},
      {"yaml of file " + Constant(folder.Path() + "/missing.yaml"), "Error: ArgumentDoesNotExist"},
  });
}

// A file whose size the reader cannot tell beforehand is read up to the limit and no further.
TEST(YamlFiles, SourcesWithoutASize) {
  // Linux reports a size of zero for files under /proc, although reading them yields text. Going
  // by that size would give an empty document and InvalidYAML. The lines of the form "Name: value"
  // parse as a map, and finding Name shows that the contents did arrive.
  CheckAnswers({
      {"type of yaml of file \"/proc/self/status\"", "string: yaml map"},
      {"exists path \"$.Name\" of yaml of file \"/proc/self/status\"", "boolean: True"},
  });
}
