// A JSONReceiver that writes every event as a short word into one text, so that event
// sequences compare as strings. Consecutive text pieces are joined, since where a text is
// split depends on how the input was split.
#pragma once

#include <string>

#include "data/json/json_parser.h"
#include "data/numerals/float_text.h"
#include "data/numerals/numerals.h"

class JSONEventLog : public JSONReceiver {
 public:
  std::string events;

  void BeginDocument() override { Add("doc{"); }
  void EndDocument() override { Add("}doc"); }
  void BeginObject() override { Add("{"); }
  void EndObject() override { Add("}"); }
  void BeginArray() override { Add("["); }
  void EndArray() override { Add("]"); }
  void BeginKey() override { Add("key("); }
  void EndKey() override { Add(")"); }
  void BeginString() override { Add("str("); }
  void EndString() override { Add(")"); }
  void ReceiveText(UText piece) override {
    if (!inText_) Add("'");
    events.append(piece.begin, piece.Length());
    inText_ = true;
  }
  void ReceiveInteger(std::int64_t value) override { Add("i" + FormatSignedDecimal(value, 1).ToStdString()); }
  void ReceiveUnsignedInteger(std::uint64_t value) override { Add("u" + FormatDecimal64(value, 1).ToStdString()); }
  void ReceiveFloat(const JSONQuad& value) override {
    Add("f" + FormatFloatingPointValue(static_cast<double>(value)).ToStdString());
  }
  void ReceiveBool(bool value) override { Add(value ? "true" : "false"); }
  void ReceiveNull() override { Add("null"); }

 private:
  void Add(const std::string& word) {
    if (inText_) events += "'";
    inText_ = false;
    if (!events.empty()) events += ' ';
    events += word;
  }
  bool inText_ = false;
};

// The events of `text` fed in pieces of `step` bytes (0: whole).
inline std::string ParseEvents(const std::string& text, std::size_t step = 0) {
  JSONEventLog log;
  JSONParser parser;
  parser.SetReceiver(&log);
  parser.Begin();
  if (step == 0) {
    parser.Receive(UText(text));
  } else {
    for (std::size_t i = 0; i < text.size(); i += step) {
      parser.Receive(UText(text.data() + i, std::min(step, text.size() - i)));
    }
  }
  parser.End();
  return log.events;
}
