// Fills one short header field as the header reader does, for the tests that build headers.
#pragma once

#include <string>

#include "actions/action_group_headers.h"

inline void Set(ActionGroupHeaders::ShortValue& field, const std::string& text) {
  BufferFiller filler;
  filler.Bind(field, BufferFiller::PlainCopy());
  filler.Begin();
  filler.Receive(UText(text));
  filler.End();
}
