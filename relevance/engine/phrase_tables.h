// The fixed vocabulary of the relevance language: the grammar's terminal symbols, the static
// parsing actions that keyword phrases and operator tokens carry, the keyword words and the
// phrase tree over them, the operator tokens the lexer matches, and the twelve binary operators.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/text_range.h"

// Terminal symbols delivered by the lexer; the parser numbers its own symbols from 22 up.
enum GuardSymbol : int {
  OpenParenthesis = 0,
  CloseParenthesis = 1,
  NotWord = 2,
  BarSign = 3,
  ProductOperator = 4,
  PlusSign = 5,
  RelationOperator = 6,
  AndWord = 7,
  OrWord = 8,
  CommaSign = 9,
  SemicolonSign = 10,
  MinusSign = 11,
  NameWords = 12,
  OfWord = 13,
  WhoseWord = 14,
  AsWord = 15,
  ExistsWord = 16,
  NotExistsWords = 17,
  IfWord = 18,
  ThenWord = 19,
  ElseWord = 20,
  Primary = 21,
};

class GuardOperatorAction;

// What the parse actions of the phrases and operators call; the automaton implements it.
class GuardParsingSemantics {
 public:
  virtual ~GuardParsingSemantics() = default;
  virtual void OperatorAction(const GuardOperatorAction& action) = 0;
  virtual void ItAction() = 0;
};

// The actions are constant objects of static storage, never deleted, so they need no
// virtual destructor.
class GuardParsingAction {
 public:
  constexpr explicit GuardParsingAction(int s) : symbol(s) {}
  virtual void Apply(GuardParsingSemantics& semantics) const { (void)semantics; }

  int symbol;
};

// A binary operator by index; swap hands the operands over in reverse order, negate negates
// the operator's result.
class GuardOperatorAction : public GuardParsingAction {
 public:
  constexpr GuardOperatorAction(int s, int index, bool swapOperands, bool negateResult)
      : GuardParsingAction(s), operatorIndex(index), swap(swapOperands), negate(negateResult) {}
  void Apply(GuardParsingSemantics& semantics) const override { semantics.OperatorAction(*this); }

  int operatorIndex;
  bool swap;
  bool negate;
};

class GuardItAction : public GuardParsingAction {
 public:
  constexpr GuardItAction() : GuardParsingAction(Primary) {}
  void Apply(GuardParsingSemantics& semantics) const override { semantics.ItAction(); }
};

// The keyword phrases word by word. A lowered word has a number among the words of the
// phrases (from 1; 0 for any other word, ArticleWord for "a", "an" and "the", which phrases
// and names leave out), and the phrases form a tree over those numbers from node 0.
namespace PhraseVocabulary {

inline constexpr std::size_t WordCount = 33;
inline constexpr std::size_t NodeCount = 71;
inline constexpr std::uint32_t LongestWord = 9;  // "contained"
inline constexpr std::uint8_t ArticleWord = 0xFF;

// A word's first eight bytes, as a word shorter than that leaves them zero, and its length.
struct WordSlot {
  std::uint64_t key = 0;
  std::uint32_t length = 0;  // 0 in an empty slot
  std::uint8_t number = 0;
  const char* text = nullptr;
};
inline constexpr unsigned SlotBits = 7;
using WordSlots = std::array<WordSlot, std::size_t{1} << SlotBits>;
extern const WordSlots Slots;
extern const std::uint64_t SlotMultiplier;

struct Node {
  const GuardParsingAction* action = nullptr;      // the phrase that ends here
  bool goesOn = false;                             // whether a longer phrase goes on from here
  std::array<std::uint8_t, WordCount + 1> next{};  // by word number; 0 where no phrase goes on
};
extern const std::array<Node, NodeCount> Nodes;

constexpr std::uint64_t SlotIndex(std::uint64_t key, std::uint32_t length, std::uint64_t multiplier) {
  return ((key + length) * multiplier) >> (64 - SlotBits);
}

// `word` must have eight readable bytes from its start, however short it is.
inline std::uint8_t WordNumber(const char* word, std::uint32_t length) {
  if (length > LongestWord) return 0;
  std::uint64_t key;
  std::memcpy(&key, word, sizeof key);
  if (length < 8) {
    const std::uint64_t kept = (std::uint64_t{1} << (8 * length)) - 1;
    key &= std::endian::native == std::endian::little ? kept : ~(~std::uint64_t{0} >> (8 * length));
  }
  const WordSlot& slot = Slots[SlotIndex(key, length, SlotMultiplier)];
  if (slot.key != key || slot.length != length) return 0;
  if (length > 8 && std::memcmp(slot.text + 8, word + 8, length - 8) != 0) return 0;
  return slot.number;
}

}  // namespace PhraseVocabulary

// The operator tokens by first byte: the token the byte makes alone (null for "!"), and the
// one it makes with the second byte that may follow it. No token is longer than two bytes.
struct GuardOperatorStart {
  const GuardParsingAction* alone = nullptr;
  const GuardParsingAction* paired = nullptr;
  unsigned char second = 0;
};
extern const std::array<GuardOperatorStart, 256> OperatorStarts;

inline constexpr int BinaryOperatorCount = 12;
// Name and symbol of binary operator `index` (0 to 11), e.g. "less than or equal" and "<=".
UText OperatorNameText(int index);
UText OperatorSymbolText(int index);
// The one unary operator.
UText MinusOperatorName(int index);
UText MinusSymbolText(int index);
