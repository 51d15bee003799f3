// The argument syntax of the commands that name an action's downloads in full ("prefetch",
// "add prefetch item", "add nohash prefetch item"), the checks of download names, sizes and
// hashes that every download command shares, and the test that two downloads of one action
// do not contradict each other.
#pragma once

#include <cstdint>

#include "actions/script/action_syntax_error.h"
#include "crypto/signing_digest_settings.h"
#include "platform/text_range.h"

class DownloadList;

TVK_ACTION_SYNTAX_ERROR(DownloadNameError,
                        "Download name is invalid.  Name must only be composed of ASCII characters a-z, A-Z, 0-9, "
                        "-, _, and non-leading periods.");
TVK_ACTION_SYNTAX_ERROR(PrefetchCommandSyntaxError, "Prefetch command syntax error.");
TVK_ACTION_SYNTAX_ERROR(DownloadAttributesConflictError, "Download attributes of same-named files conflict.");
TVK_ACTION_SYNTAX_ERROR(URLArgumentMissing, "Missing required argument url=.");
TVK_ACTION_SYNTAX_ERROR(SizeArgumentMissing, "Missing required argument size=.");
TVK_ACTION_SYNTAX_ERROR(HashArgumentMissing, "Missing required argument <hashalgorithm>=.");
TVK_ACTION_SYNTAX_ERROR(HashArgumentNotAllowed, "Argument not allowed <hashalgorithm>=.");
TVK_ACTION_SYNTAX_ERROR(ArgumentUnrecognized, "Argument is not recognized.");
TVK_ACTION_SYNTAX_ERROR(HashArgumentInvalid, "Hash argument is invalid.");
TVK_ACTION_SYNTAX_ERROR(ActionSyntaxIllegalFileNameError, "Invalid filename.");
TVK_ACTION_SYNTAX_ERROR(NonSpecificSyntaxError, "Non-specific syntax error.");

// Reads the next "key", "key=value" or "key = value" from `cursor` (blanks and TABs separate);
// false when only separators remain. `value` is untouched when the key has no "=".
bool NextKeyValuePair(UText& cursor, UText& key, UText& value, bool& hasEquals);

// The accepted download digests of one walk, in the order of preference (most preferred
// first), and the choice among several hashes of one download.
class DownloadHashChoice {
 public:
  DownloadHashChoice(DigestAlgorithmList accepted, bool preferFirstAlgorithm);
  // Starts the choice anew, for the next download.
  void Restart();
  // Whether "algorithm[:digest]" names an accepted algorithm that beats the one taken so far;
  // when it does, it becomes the one taken.
  bool Accepts(UText hashText);
  // Whether the text names any accepted algorithm, without touching the choice.
  bool AcceptsAny(UText hashText) const;
  const DigestAlgorithmList& Accepted() const { return accepted_; }

 private:
  DigestAlgorithmList accepted_;
  bool preferListOrder_;
  unsigned chosen_ = 0;
};

void ValidateDownloadName(std::uint16_t line, UText name);
void ValidateSizeArgument(std::uint16_t line, UText size);
void ValidateHashArgument(UText hash, std::uint16_t line);
void ValidateHashAlgorithm(std::uint16_t line, const DownloadHashChoice& choice, UText hash);
void CheckDownloadConflicts(std::uint16_t line, const DownloadList& list, UText name, UText size, UText hash, UText url,
                            bool active);

// "add nohash prefetch item name=... size=... url=...".
void ParseNoHashPrefetchItem(std::uint16_t line, UText text, DownloadList& list, bool active, bool assumeTrue);
// "add prefetch item" with one or more items separated by ";".
void ParsePrefetchItems(std::uint16_t line, DownloadHashChoice& choice, UText text, DownloadList& list, bool active,
                        bool numbered, bool assumeTrue);
// "prefetch name [sha1:digest] size url [hash...]": appended numbered at once.
void ParsePrefetchCommand(std::uint16_t line, DownloadHashChoice& choice, UText text, DownloadList& list, bool active,
                          bool assumeTrue);
