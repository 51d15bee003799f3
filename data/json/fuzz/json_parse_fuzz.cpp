// Feeds arbitrary bytes to the JSON parser and tree builder, whole and then in pieces cut
// where the input chooses, and checks that both give the same tree or both refuse it, and
// that every object's members are in strict key order and each is found by its name:
//   cmake --preset fuzz && cmake --build --preset fuzz --target json_parse_fuzz
//   build/fuzz/data/json/json_parse_fuzz -max_total_time=60 SCRATCH data/json/fuzz/corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "data/json/json_parse.h"
#include "data/json/json_parser.h"
#include "data/json/json_value.h"
#include "data/json/json_value_maker.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

void CheckShape(const JSONValue::Ptr& value) {
  if (const JSONArray* array = value->As<JSONArray>()) {
    for (const auto& element : array->Elements()) CheckShape(element);
    return;
  }
  const JSONObject* object = value->As<JSONObject>();
  if (!object) return;
  const JSONObject::Members members = object->AllMembers();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const UText name = members[i].first.AsUText();
    if (i > 0) Check(UTextLess::Less(members[i - 1].first.AsUText(), name));
    const JSONValue::Ptr* found = object->Find(name);
    Check(found && found->Get() == members[i].second.Get());
    CheckShape(members[i].second);
  }
}

std::optional<JSONValue::Ptr> Whole(UText text) {
  try {
    return ParseJSONText(text);
  } catch (const InvalidJSON&) {
    return std::nullopt;
  }
}

// Pieces of 1 to 16 bytes, their lengths taken in turn from `cuts`.
std::optional<JSONValue::Ptr> InPieces(UText text, UText cuts) {
  JSONValueMaker maker;
  JSONParser parser;
  parser.SetReceiver(&maker);
  try {
    parser.Begin();
    std::size_t turn = 0;
    for (const char* p = text.begin; p < text.end;) {
      std::size_t length = cuts.Length() ? 1 + static_cast<unsigned char>(cuts.begin[turn++ % cuts.Length()]) % 16 : 1;
      if (length > static_cast<std::size_t>(text.end - p)) length = static_cast<std::size_t>(text.end - p);
      parser.Receive(UText(p, length));
      p += length;
    }
    parser.End();
  } catch (const InvalidJSON&) {
    return std::nullopt;
  }
  return maker.TopValue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first bytes, up to the first NUL, choose the cuts; the rest is the text.
  const char* bytes = reinterpret_cast<const char*>(data);
  std::size_t split = 0;
  while (split < size && split < 16 && bytes[split] != '\0') ++split;
  const UText cuts(bytes, split);
  const UText text(bytes + (split < size ? split + 1 : size), bytes + size);
  const std::optional<JSONValue::Ptr> whole = Whole(text);
  const std::optional<JSONValue::Ptr> pieces = InPieces(text, cuts);
  Check(whole.has_value() == pieces.has_value());
  if (!whole) return 0;
  Check(JSONValue::Equals(*whole, *pieces));
  CheckShape(*whole);
  return 0;
}
