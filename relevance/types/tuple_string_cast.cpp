// The evaluator of the tuple types' "string" casts: the first component's text as one item of
// the tuple text form, then ", " and the rest's own tuple text; the result is normalised.
#include <cstddef>
#include <memory>
#include <string>

#include "data/unicode/nfc_normalization.h"
#include "relevance/engine/tuple_string_cast.h"
#include "relevance/engine/tuple_text.h"
#include "relevance/engine/tuple_types.h"
#include "relevance/engine/type_info.h"
#include "relevance/types/string_value_access.h"

namespace {

// A component cast's string result, destroyed when the text has been used.
class CastText {
 public:
  CastText(const CastRecord& cast, void* operand) : type_(cast.resultType) {
    void* cell = inline_;
    if (type_->valueSize > sizeof(inline_)) {
      heap_.reset(new std::max_align_t[(type_->valueSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)]);
      cell = heap_.get();
    }
    cast.evaluate(cell, operand, cast.userData);
    value_ = cell;
  }
  ~CastText() {
    if (type_->destroy) type_->destroy(value_);
  }
  CastText(const CastText&) = delete;
  CastText& operator=(const CastText&) = delete;

  UText Bytes() const { return StringValueBytes(value_); }

 private:
  const TypeInfo* type_;
  void* value_ = nullptr;
  std::unique_ptr<std::max_align_t[]> heap_;
  alignas(std::max_align_t) unsigned char inline_[160];
};

void TupleTypeAsString(void* result, void* operand, void* userData) {
  const auto& cast = *static_cast<const TupleStringCast*>(userData);
  const auto& tuple = *static_cast<const TupleValue*>(operand);
  TupleTextWriter writer;
  writer.Append(CastText(*cast.first, tuple.first).Bytes());
  std::string text = writer.Text();
  if (cast.rest) {
    text += ", ";
    text += CastText(*cast.rest, tuple.rest).Bytes().View();
  }
  MakeStringValue(result, NormalizeUTF8(UText(text)).AsUText());
}

struct TupleStringCastFile {
  TupleStringCastFile() { SetTupleStringEvaluator(TupleTypeAsString); }
};

const TupleStringCastFile tupleStringCastFile;

}  // namespace
