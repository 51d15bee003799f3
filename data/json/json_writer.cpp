// Compact JSON writing: separators, escaping of keys and strings, number texts and the
// walk over a value tree.
#include "data/json/json_writer.h"

#include <array>

#include "data/numerals/float_text.h"
#include "data/numerals/numerals.h"

namespace {

// Bytes 0-31, the double quote, the apostrophe, the slash, the backslash and DEL.
constexpr std::array<bool, 256> MakeEscapeSet() {
  // The empty braces set every entry to false, so a byte not named below counts as plain. That
  // includes the bytes from 128 up, which lets UTF-8 sequences through whole.
  std::array<bool, 256> set{};
  for (int b = 0; b < 32; ++b) set[b] = true;
  set['"'] = set['\''] = set['/'] = set['\\'] = set[127] = true;
  return set;
}
constexpr std::array<bool, 256> kEscapeSet = MakeEscapeSet();

}  // namespace

// Alternates between a run of plain bytes, passed on as one piece, and a single escaped byte.
// Nothing is kept between calls and each escape depends on one byte alone, so a text may be split
// anywhere and escaped piece by piece.
void JSONEscaper::EscapeText(UText text, UTextReceiver<UTF8>& output) {
  const char* p = text.begin;
  const char* end = text.end;
  while (p < end) {
    const char* run = p;
    while (p < end && !kEscapeSet[static_cast<unsigned char>(*p)]) ++p;
    if (p > run) output.Receive(UText(run, p));
    if (p == end) return;
    // The cast keeps bytes above 127 from turning negative where char is signed; the table lookup
    // above needs it for the same reason.
    const unsigned char b = static_cast<unsigned char>(*p++);
    switch (b) {
      case '\b': output.Receive("\\b"); break;
      case '\t': output.Receive("\\t"); break;
      case '\n': output.Receive("\\n"); break;
      case '\f': output.Receive("\\f"); break;
      case '\r': output.Receive("\\r"); break;
      case '"': output.Receive("\\\""); break;
      case '\\': output.Receive("\\\\"); break;
      default: {
        output.Receive("\\u00");
        output.Receive(FormatHex32(b, 2));
      }
    }
  }
}

AutoUString<UTF8> EscapeJSONText(UText text) {
  UStringBuilder<UTF8> builder(256);
  // EscapeText sends only pieces, so the builder's Begin and End have to be called around it here.
  builder.AsReceiver().Begin(UTF8());
  JSONEscaper::EscapeText(text, builder.AsReceiver());
  builder.AsReceiver().End();
  return builder.Text().Take();
}

JSONWriter::JSONWriter(UTextReceiver<UTF8>* output) : output_(output), appender_(*output) {}

void JSONWriter::Start() { output_->Begin(UTF8()); }
void JSONWriter::Finish() { output_->End(); }

// A key takes the comma, and clearing the flag afterwards keeps one from landing between the colon
// and the value. In {"a":1,"b":2} the 1 sets the flag, the key b writes the comma, and the 2 finds
// the flag cleared.
void JSONWriter::Key(UText text) {
  BeforeValue();
  WriteQuotedString(text);
  output_->Receive(":");
  valueWritten_ = false;
}

void JSONWriter::WriteString(UText text) {
  BeforeValue();
  WriteQuotedString(text);
}

void JSONWriter::BeforeValue() {
  if (valueWritten_) output_->Receive(",");
  valueWritten_ = true;
}

// Does not go through BeforeValue, since the flag must end up false: the first child gets no
// comma.
void JSONWriter::OpenContainer(UText text) {
  if (valueWritten_) output_->Receive(",");
  output_->Receive(text);
  valueWritten_ = false;
}

// The closed container is itself a finished value of its parent, whatever it held. One flag
// therefore serves every depth, without a stack.
void JSONWriter::CloseContainer(UText text) {
  output_->Receive(text);
  valueWritten_ = true;
}

void JSONWriter::WriteQuotedString(UText text) {
  output_->Receive("\"");
  JSONEscaper::EscapeText(text, *output_);
  output_->Receive("\"");
}

void JSONWriter::WriteInteger(std::int64_t value) {
  BeforeValue();
  output_->Receive(FormatSignedDecimal(value, 1));
}

void JSONWriter::WriteUnsigned(std::uint64_t value) { WriteNumberText(FormatDecimal64(value, 1)); }

void JSONWriter::WriteOptionalUnsigned32(const std::uint32_t* value) {
  // Every 32-bit unsigned value fits the signed 64-bit parameter, so the sign cannot change.
  if (value) {
    WriteInteger(*value);
  } else {
    WriteNull();
  }
}

void JSONWriter::WriteBool(bool value) {
  BeforeValue();
  output_->Receive(value ? "true" : "false");
}

void JSONWriter::WriteNull() {
  BeforeValue();
  output_->Receive("null");
}

// The value is narrowed to double before formatting, so digits beyond a double's precision are not
// written.
void JSONWriter::WriteFloat(JSONQuad value) {
  WriteNumberText(FormatFloatingPointValue(static_cast<double>(value)));
}

void JSONWriter::WriteFloat(JSONQuad value, JSONQuad precision) {
  WriteNumberText(FormatDouble(static_cast<double>(value), static_cast<double>(precision)));
}

void JSONWriter::WriteNumberText(UText text) {
  BeforeValue();
  if (text.IsEmpty()) return;
  const char* point = text.begin;
  while (point < text.end && *point != '.') ++point;
  // The text starts with its point: ".5" becomes "0.5".
  if (point == text.begin) {
    output_->Receive("0");
    output_->Receive(text);
    return;
  }
  output_->Receive(UText(text.begin, point));
  if (point == text.end) return;
  // There is at least one character before the point here, so looking back is within the text. A
  // sign alone needs the zero after it: "-.5" is written as "-", "0", ".5".
  if (point[-1] < '0' || point[-1] > '9') output_->Receive("0");
  output_->Receive(UText(point, text.end));
}

// Neither places a comma nor touches the flag, so the caller accounts for the separators around
// the raw text.
void JSONWriter::WriteRaw(UText text) { output_->Receive(text); }

// The receiver returned is the writer's own escaper: it lives as long as the writer and serves one
// string at a time. Close the string before writing anything else, or the other output lands
// inside the quotes.
UTextReceiver<UTF8>& JSONWriter::BeginStreamedString() {
  BeforeValue();
  output_->Receive("\"");
  escaper_.SetOutput(&appender_.AsReceiver());
  return escaper_.AsReceiver();
}

// The flag was already set by BeforeValue at the opening, so only the quote is left to write.
void JSONWriter::EndStreamedString() { output_->Receive("\""); }

namespace {

class TreeWriter : public JSONValueVisitor {
 public:
  explicit TreeWriter(JSONWriter& writer) : writer_(writer) {}

  // Accept reports nothing back, so the flag tells whether one of the overrides below ran. Nested
  // calls share it without harm: each child's Write either leaves it true or throws, so it is
  // still true when the enclosing container's check comes.
  void Write(const JSONValue& value) {
    visited_ = false;
    value.Accept(*this);
    if (!visited_) throw UnknownJSONType();
  }

  void VisitString(const JSONString& v) override {
    Mark();
    writer_.WriteString(v.AsUText());
  }
  void VisitInteger(const JSONInteger& v) override {
    Mark();
    writer_.WriteInteger(v.Value());
  }
  void VisitUnsignedInteger(const JSONUnsignedInteger& v) override {
    Mark();
    writer_.WriteUnsigned(v.Value());
  }
  void VisitFloat(const JSONFloat& v) override {
    Mark();
    writer_.WriteFloat(v.Value(), 0.001);
  }
  void VisitBool(const JSONBool& v) override {
    Mark();
    writer_.WriteBool(v.Value());
  }
  void VisitNull(const JSONNull&) override {
    Mark();
    writer_.WriteNull();
  }
  void VisitArray(const JSONArray& v) override {
    // Marking comes before the children, so an empty array counts as visited too.
    Mark();
    writer_.BeginArray();
    for (const auto& element : v.Elements()) Write(*element);
    writer_.EndArray();
  }
  void VisitObject(const JSONObject& v) override {
    Mark();
    writer_.BeginObject();
    for (const auto& [key, member] : v.AllMembers()) {
      writer_.Key(key.AsUText());
      Write(*member);
    }
    writer_.EndObject();
  }

 private:
  void Mark() { visited_ = true; }

  JSONWriter& writer_;
  bool visited_ = false;
};

}  // namespace

// The pointer must hold a value, as it is dereferenced at once. The tree continues from the
// writer's current state, so it can be an element of an array already open or follow a key.
void JSONWriter::WriteValue(const JSONValue::Ptr& value) {
  TreeWriter walker(*this);
  walker.Write(*value);
}
