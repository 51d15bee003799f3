// A secret setting's value as the texts that show a `setting` command carry it: the signed
// command holds it in clear, so its log lines, its failure lines and the stored script show
// "********" in its place.
#pragma once

#include <string>

#include "platform/text_range.h"

namespace SettingCommandMask {

inline constexpr char kMask[] = "********";

// Whether a setting name (percent-encoded as a command carries it) is a secret setting's, any
// letter case.
bool IsSecretName(UText nameToken);
// `arguments` with `valueToken`, a view into it, replaced by the mask (the mask added at the end
// when the view lies elsewhere).
std::string WithValueMasked(UText arguments, UText valueToken);
// The arguments of a `setting` command ("name"="value" on ... for ...), substituted or not, with
// the value masked when the name is a secret setting's or cannot be told before its relevance
// is substituted; a value with relevance still in it may hold quotes of its own, so the mask
// runs to the end. Arguments with no value are given back as they are.
std::string MaskedArguments(UText arguments);
// The value the arguments of a `setting` command give a secret setting, as they carry it (its
// quotes taken off); empty for another setting's, a deletion, or a name with relevance in it.
UText SecretValue(UText arguments);

}  // namespace SettingCommandMask
