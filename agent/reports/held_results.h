// The action results the relay took whose ".qid" takes no write (immutable, on a read-only
// mount): their answers are held here, by the ".qid" they stand for, as they were sent, so that
// the same answers are no change to report again; each acknowledgement tries to put them in place.
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/files/file_location.h"

namespace HeldResults {

void Hold(const FileLocation& acknowledged, std::string bytes);
// The answers held for the ".qid", when any.
std::optional<std::string> Held(const FileLocation& acknowledged);
void Forget(const FileLocation& acknowledged);
// Writes each held answer to its ".qid"; what is written is held no more.
void WriteHeld();
// Whether the ".qtp" holds exactly the answers held for its ".qid": then it is no change, and it
// goes.
bool DropWhenSent(const FileLocation& answers, const FileLocation& acknowledged);

}  // namespace HeldResults
