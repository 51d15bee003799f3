// The tables themselves. Every action is a constant object with static storage, so the
// tables are complete before any static initialiser runs and never change.
#include "relevance/engine/phrase_tables.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "relevance/engine/registration.h"

namespace {

// Builds the lexer's lookup tables entirely at compile time from two sorted lists, one of keyword
// phrases and one of operator tokens. The phrase rows are split into numbered words; those words
// go into a collision-free hash table, and their numbers label the edges of a tree whose nodes
// carry the parsing actions. The operator rows become an array indexed by first byte. Static
// assertions tie the results to the sizes in the header, so a changed phrase that alters the word
// or node count stops the build until those constants are updated. The exported objects at the end
// are copies of these results.
constexpr GuardParsingAction And{AndWord};
constexpr GuardParsingAction As{AsWord};
constexpr GuardParsingAction Else{ElseWord};
constexpr GuardParsingAction Exists{ExistsWord};
constexpr GuardParsingAction NotExists{NotExistsWords};
constexpr GuardParsingAction If{IfWord};
constexpr GuardParsingAction Not{NotWord};
constexpr GuardParsingAction Of{OfWord};
constexpr GuardParsingAction Or{OrWord};
constexpr GuardParsingAction Then{ThenWord};
constexpr GuardParsingAction Whose{WhoseWord};
constexpr GuardItAction It{};

constexpr GuardParsingAction Open{OpenParenthesis};
constexpr GuardParsingAction Close{CloseParenthesis};
constexpr GuardParsingAction Comma{CommaSign};
// Carries no operator index, unlike Plus, and its Apply does nothing, so the token by itself does
// not choose between subtraction and negation.
constexpr GuardParsingAction Minus{MinusSign};
constexpr GuardParsingAction Semicolon{SemicolonSign};
constexpr GuardParsingAction Bar{BarSign};

// The index is a row of OperatorNames. Relations without a row of their own are expressed through
// swap and negate, so twelve operators cover all the phrases.
constexpr GuardOperatorAction Relation(int index, bool swap = false, bool negate = false) {
  return GuardOperatorAction(RelationOperator, index, swap, negate);
}

constexpr GuardOperatorAction Contains = Relation(11);
constexpr GuardOperatorAction DoesNotContain = Relation(11, false, true);
constexpr GuardOperatorAction EndsWith = Relation(10);
constexpr GuardOperatorAction DoesNotEndWith = Relation(10, false, true);
constexpr GuardOperatorAction StartsWith = Relation(9);
constexpr GuardOperatorAction DoesNotStartWith = Relation(9, false, true);
constexpr GuardOperatorAction Equal = Relation(6);
constexpr GuardOperatorAction NotEqual = Relation(6, false, true);
// With the operands swapped, "a is contained by b" is evaluated as "b contains a".
constexpr GuardOperatorAction ContainedBy = Relation(11, true);
constexpr GuardOperatorAction NotContainedBy = Relation(11, true, true);
constexpr GuardOperatorAction Less = Relation(7);
constexpr GuardOperatorAction NotLess = Relation(7, false, true);
constexpr GuardOperatorAction Greater = Relation(7, true);
// Both flags together: "a is not greater than b" becomes the negation of "b < a". It stays
// distinct from LessOrEqual, which uses operator 8 directly.
constexpr GuardOperatorAction NotGreater = Relation(7, true, true);
constexpr GuardOperatorAction LessOrEqual = Relation(8);
constexpr GuardOperatorAction NotLessOrEqual = Relation(8, false, true);
constexpr GuardOperatorAction GreaterOrEqual = Relation(8, true);
constexpr GuardOperatorAction NotGreaterOrEqual = Relation(8, true, true);
constexpr GuardOperatorAction Mod{ProductOperator, 4, false, false};
constexpr GuardOperatorAction Times{ProductOperator, 2, false, false};
constexpr GuardOperatorAction Divide{ProductOperator, 3, false, false};
constexpr GuardOperatorAction Concatenate{ProductOperator, 5, false, false};
// Has a symbol of its own instead of ProductOperator, which lets the grammar rank it apart from
// the products; index 0 is "+".
constexpr GuardOperatorAction Plus{PlusSign, 0, false, false};

struct Row {
  std::string_view text;
  const GuardParsingAction* action;
};

// The keyword phrases, each word followed by one blank, in byte order.
constexpr std::array<Row, 43> Phrases{{
    {"and ", &And},
    {"as ", &As},
    {"contains ", &Contains},
    {"does not contain ", &DoesNotContain},
    {"does not end with ", &DoesNotEndWith},
    {"does not equal ", &NotEqual},
    {"does not start with ", &DoesNotStartWith},
    {"else ", &Else},
    {"ends with ", &EndsWith},
    {"equals ", &Equal},
    {"exist ", &Exists},
    {"exist no ", &NotExists},
    {"exists ", &Exists},
    {"exists no ", &NotExists},
    {"if ", &If},
    {"is ", &Equal},
    {"is contained by ", &ContainedBy},
    {"is equal to ", &Equal},
    {"is greater than ", &Greater},
    {"is greater than or equal to ", &GreaterOrEqual},
    {"is less than ", &Less},
    {"is less than or equal to ", &LessOrEqual},
    {"is not ", &NotEqual},
    {"is not contained by ", &NotContainedBy},
    {"is not equal to ", &NotEqual},
    {"is not greater than ", &NotGreater},
    {"is not greater than or equal to ", &NotGreaterOrEqual},
    {"is not less than ", &NotLess},
    {"is not less than or equal to ", &NotLessOrEqual},
    {"it ", &It},
    {"mod ", &Mod},
    {"not ", &Not},
    {"of ", &Of},
    {"or ", &Or},
    {"starts with ", &StartsWith},
    {"then ", &Then},
    {"there do not exist ", &NotExists},
    {"there does not exist ", &NotExists},
    {"there exist ", &Exists},
    {"there exist no ", &NotExists},
    {"there exists ", &Exists},
    {"there exists no ", &NotExists},
    {"whose ", &Whose},
}};

constexpr std::array<Row, 16> Operators{{
    {"!=", &NotEqual},
    {"&", &Concatenate},
    {"(", &Open},
    {")", &Close},
    {"*", &Times},
    {"+", &Plus},
    {",", &Comma},
    {"-", &Minus},
    {"/", &Divide},
    {";", &Semicolon},
    {"<", &Less},
    {"<=", &LessOrEqual},
    {"=", &Equal},
    {">", &Greater},
    {">=", &GreaterOrEqual},
    {"|", &Bar},
}};

// Strict order also rules out duplicate rows, which would otherwise overwrite one another's
// action. The blank counts: "exist no " sorts before "exists " because a blank is less than "s".
template <std::size_t N>
constexpr bool StrictlySorted(const std::array<Row, N>& rows) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (!(rows[i].text < rows[i + 1].text)) return false;
  }
  return true;
}
static_assert(StrictlySorted(Phrases));
static_assert(StrictlySorted(Operators));

// ---- the words of the phrases and the tree over them

constexpr std::array<std::string_view, 3> Articles{"a", "an", "the"};

// Calls `each(word)` for the words of a phrase row, in order.
template <typename Each>
constexpr void ForEachWord(std::string_view text, Each&& each) {
  // Relies on the blank after the last word. Without it find would return npos, npos + 1 would
  // wrap to 0, nothing would be removed and the loop would not end.
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    each(text.substr(0, blank));
    text.remove_prefix(blank + 1);
  }
}

struct WordList {
  std::array<std::string_view, 64> words{};  // from 1
  std::size_t count = 0;

  // Entry 0 is left unused so that 0 can mean "not in the list"; words are numbered from 1 to
  // count.
  constexpr std::uint8_t NumberOf(std::string_view word) const {
    for (std::size_t i = 1; i <= count; ++i) {
      if (words[i] == word) return static_cast<std::uint8_t>(i);
    }
    return 0;
  }
};

// Numbers words by first appearance: "and" is 1, "as" 2, "contains" 3, then "does not contain"
// adds 4, 5 and 6. Reordering or adding rows can therefore renumber words, which is harmless as
// the slots and the tree are both built from this list.
constexpr WordList MakeWordList() {
  WordList list;
  for (const Row& row : Phrases) {
    ForEachWord(row.text, [&](std::string_view word) {
      if (!list.NumberOf(word)) list.words[++list.count] = word;
    });
  }
  return list;
}
constexpr WordList Words = MakeWordList();
static_assert(Words.count == PhraseVocabulary::WordCount);

constexpr std::uint32_t LongestWordLength() {
  std::size_t longest = 0;
  for (std::size_t i = 1; i <= Words.count; ++i) longest = std::max(longest, Words.words[i].size());
  for (std::string_view article : Articles) longest = std::max(longest, article.size());
  return static_cast<std::uint32_t>(longest);
}
// WordNumber turns away longer words before looking them up, so a constant set too low would make
// a phrase word unreachable.
static_assert(LongestWordLength() == PhraseVocabulary::LongestWord);

// A word's key as PhraseVocabulary::WordNumber reads it from memory.
constexpr std::uint64_t KeyOf(std::string_view word) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8 && i < word.size(); ++i) {
    const std::uint64_t byte = static_cast<unsigned char>(word[i]);
    // Must give the same integer as copying the bytes from memory and clearing the rest. For "as"
    // that is 0x7361 on a little-endian machine and 0x6173000000000000 on a big-endian one.
    key |= std::endian::native == std::endian::little ? byte << (8 * i) : byte << (56 - 8 * i);
  }
  return key;
}

// Every word of the phrases and every article in a slot of its own.
constexpr bool PlaceWords(std::uint64_t multiplier, PhraseVocabulary::WordSlots& slots) {
  auto place = [&](std::string_view word, std::uint8_t number) {
    const auto length = static_cast<std::uint32_t>(word.size());
    PhraseVocabulary::WordSlot& slot = slots[PhraseVocabulary::SlotIndex(KeyOf(word), length, multiplier)];
    // Length 0 marks a free slot, so any other length means a collision and this multiplier is
    // given up. Two words with equal length and the same first eight bytes would collide under
    // every multiplier, as would an article that also occurred in a phrase.
    if (slot.length != 0) return false;
    slot = {KeyOf(word), length, number, word.data()};
    return true;
  };
  for (std::size_t i = 1; i <= Words.count; ++i) {
    if (!place(Words.words[i], static_cast<std::uint8_t>(i))) return false;
  }
  for (std::string_view article : Articles) {
    if (!place(article, PhraseVocabulary::ArticleWord)) return false;
  }
  return true;
}

// The first odd multiplier of a fixed sequence that gives every word a slot of its own.
constexpr std::uint64_t FindMultiplier() {
  std::uint64_t state = 0x9E3779B97F4A7C15;
  for (int attempt = 0; attempt < 100000; ++attempt) {
    state = state * 6364136223846793005 + 1442695040888963407;
    const std::uint64_t multiplier = state | 1;
    PhraseVocabulary::WordSlots slots{};
    if (PlaceWords(multiplier, slots)) return multiplier;
  }
  return 0;
}
constexpr std::uint64_t Multiplier = FindMultiplier();
static_assert(Multiplier != 0);

constexpr PhraseVocabulary::WordSlots MakeSlots() {
  PhraseVocabulary::WordSlots slots{};
  // The result can be ignored, since Multiplier has already been shown to place all the words.
  PlaceWords(Multiplier, slots);
  return slots;
}

struct Tree {
  std::array<PhraseVocabulary::Node, PhraseVocabulary::NodeCount> nodes{};
  std::size_t count = 1;  // the root
  bool fits = true;
};

// Rows share the nodes of their common beginning. After "does not contain" has made nodes 4, 5 and
// 6, "does not end with" reuses 4 and 5 and adds 7 and 8.
constexpr Tree MakeTree() {
  Tree tree;
  for (const Row& row : Phrases) {
    std::size_t node = 0;
    ForEachWord(row.text, [&](std::string_view word) {
      if (!tree.fits) return;
      std::uint8_t& next = tree.nodes[node].next[Words.NumberOf(word)];
      // 0 can stand for "no child" because the root is never the child of another node.
      if (next == 0) {
        if (tree.count == tree.nodes.size()) {
          tree.fits = false;
          return;
        }
        tree.nodes[node].goesOn = true;
        next = static_cast<std::uint8_t>(tree.count++);
      }
      node = next;
    });
    // The action belongs to the node of the last word, which may also go on: "is" carries Equal
    // and still leads to "is not" and "is less than".
    tree.nodes[node].action = row.action;
  }
  return tree;
}
constexpr Tree PhraseTree = MakeTree();
// The count has to match exactly: too few nodes would cut phrases off, and spare ones would leave
// the header's constant wrong.
static_assert(PhraseTree.fits && PhraseTree.count == PhraseVocabulary::NodeCount);

// ---- operator tokens by first byte

constexpr bool OperatorsFit() {
  std::array<int, 256> pairs{};
  for (const Row& row : Operators) {
    if (row.text.empty() || row.text.size() > 2) return false;
    // GuardOperatorStart has room for one second byte, so a first byte may begin only one two-byte
    // token. "<=" is fine beside "<", but adding "<>" would fail here.
    if (row.text.size() == 2 && ++pairs[static_cast<unsigned char>(row.text[0])] > 1) return false;
  }
  return true;
}
static_assert(OperatorsFit());

constexpr std::array<GuardOperatorStart, 256> MakeOperatorStarts() {
  std::array<GuardOperatorStart, 256> starts{};
  for (const Row& row : Operators) {
    // The cast keeps a byte above 127 from becoming a negative index where char is signed. For "<"
    // the entry ends up with Less alone and LessOrEqual paired with "="; a byte that starts no
    // token keeps two null actions.
    GuardOperatorStart& start = starts[static_cast<unsigned char>(row.text[0])];
    if (row.text.size() == 1) {
      start.alone = row.action;
    } else {
      start.paired = row.action;
      start.second = static_cast<unsigned char>(row.text[1]);
    }
  }
  return starts;
}

struct OperatorName {
  std::string_view symbol;
  std::string_view name;
};

// The row position is the operator index used by the actions above and by the registrations, so
// rows must not be reordered. "%" is a symbol here but not a token of the lexer, where the
// operator is written "mod".
constexpr std::array<OperatorName, BinaryOperatorCount> OperatorNames{{
    {"+", "plus"},
    {"-", "minus"},
    {"*", "times"},
    {"/", "divide"},
    {"%", "mod"},
    {"&", "concatenate"},
    {"=", "equal"},
    {"<", "less than"},
    {"<=", "less than or equal"},
    {"starts with", "starts with"},
    {"ends with", "ends with"},
    {"contains", "contains"},
}};

// The registration numbers name these rows.
static_assert(OperatorNames[BinaryOperator::Plus].symbol == "+" && OperatorNames[BinaryOperator::Equal].symbol == "=" &&
              OperatorNames[BinaryOperator::LessThan].symbol == "<" &&
              OperatorNames[BinaryOperator::LessThanOrEqual].symbol == "<=" &&
              OperatorNames[BinaryOperator::Contains].name == "contains");

}  // namespace

namespace PhraseVocabulary {

// A constexpr object at namespace scope would normally be local to its source file; the extern
// declarations in the included header give these external linkage.
constexpr WordSlots Slots = MakeSlots();
constexpr std::uint64_t SlotMultiplier = Multiplier;
constexpr std::array<Node, NodeCount> Nodes = PhraseTree.nodes;

}  // namespace PhraseVocabulary

constexpr std::array<GuardOperatorStart, 256> OperatorStarts = MakeOperatorStarts();

// The index is not checked, so callers must keep it between 0 and 11.
UText OperatorNameText(int index) { return UText(OperatorNames[static_cast<std::size_t>(index)].name); }
UText OperatorSymbolText(int index) { return UText(OperatorNames[static_cast<std::size_t>(index)].symbol); }
// The index is ignored because there is just one unary operator; the parameter gives the function
// the same signature as OperatorNameText.
UText MinusOperatorName(int) { return UText("minus", 5); }
UText MinusSymbolText(int) { return UText("-", 1); }
