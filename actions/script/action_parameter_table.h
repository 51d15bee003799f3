// ActionParameterTable: an action's named parameters, read from the parameter lines of its
// headers and parameter blocks ("name" = "value", or "name" = secure "value" for a value the
// operator encrypted for this computer). Names compare without regard to case and the first
// one wins. Secure values stay encrypted until the action's evaluation decrypts them, once.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "actions/script/action_syntax_error.h"
#include "crypto/symmetric_cipher.h"
#include "platform/text_range.h"
#include "query/relevance_substitution.h"

// Carries no line: the failure belongs to the action, not to one of its script lines.
struct ActionParameterDecryptionFailure : ActionSyntaxError {
  ActionParameterDecryptionFailure() : ActionSyntaxError(0, "Action Parameter Decryption Failure.") {}
};

// The process-wide transcoders, set once at start-up: UTF-8 to the local encoding (kept for
// the action code that needs it), UTF-8 to the content character set, and back.
void SetActionCallbacks(TextTranscoder utf8ToLocal, TextTranscoder utf8ToContent, TextTranscoder contentToUTF8);
// The first of them; null until set.
TextTranscoder ActionLocalTranscoder();
// The third: the content character set to UTF-8; null until set.
TextTranscoder ActionContentToUTF8Transcoder();

struct ActionParameter {
  std::string name;
  std::string value;
  // Stays set after decryption: the value came encrypted.
  bool secure = false;
};

enum class ActionParameterAddResult : std::uint32_t {
  Added = 0,
  NotAParameterLine = 1,
  NameExists = 2,
  TranscodingFailed = 3,
};

enum class ActionParameterDecryption : std::int32_t { Pending = 0, Started = 1, Decrypted = 2 };

class ActionParameterTable {
 public:
  // Reads one parameter line. With `decodeValue`, "%XX" escapes of the value are decoded as
  // bytes of the content character set.
  ActionParameterAddResult Add(UText line, bool decodeValue);
  // The first parameter whose name equals `name` ignoring case.
  bool Lookup(UText name, UText& value, bool& secure) const;
  bool HasSecure() const;

  // Parameters added after SetMark are dropped again, newest first, by TruncateToMark.
  void SetMark() { mark_ = parameters_.size(); }
  void TruncateToMark();
  // Every parameter of `other`, in order, in place of this table's; the decryption state
  // stays this table's.
  void Assign(const ActionParameterTable& other);

  // Replaces every secure value by its plain text, once: the values are Base64 of the
  // AES-256-CBC encryption (key and IV from `cipherSpec`, which must be of the encrypting
  // kind) of a zlib stream of text in the content character set. Any failure, and every call
  // after one, throws ActionParameterDecryptionFailure; values decrypted before it stay plain.
  void DecryptSecureActionParameters(const SymmetricCipherSpec& cipherSpec);

  ActionParameterDecryption DecryptionState() const { return decryption_; }
  std::size_t Size() const { return parameters_.size(); }
  const ActionParameter& At(std::size_t index) const { return parameters_[index]; }

 private:
  const ActionParameter* Find(UText name) const;

  // A deque: records never move as the table grows.
  std::deque<ActionParameter> parameters_;
  std::size_t mark_ = 0;
  ActionParameterDecryption decryption_ = ActionParameterDecryption::Pending;
};
