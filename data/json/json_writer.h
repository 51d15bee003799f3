// JSONWriter: compact JSON text (no blanks, no line breaks) written event by event into a
// UTextReceiver<UTF8>. It places the commas itself and escapes every key and string through
// JSONEscaper. A derived writer changes the layout by overriding the three separator points.
#pragma once

#include <cstdint>
#include <string>

#include "data/json/json_value.h"
#include "text/strings/ustring_builder.h"

// A value of a kind the writer does not know.
struct UnknownJSONType : DebuggableException {};

// Escapes the text it receives into an output: runs of plain bytes go through unchanged
// (UTF-8 included); control bytes, the quote, the apostrophe, the slash, the backslash and DEL
// become escapes.
class JSONEscaper : UTextReceiver<UTF8> {
 public:
  explicit JSONEscaper(UTextReceiver<UTF8>* output = nullptr) : output_(output) {}
  void SetOutput(UTextReceiver<UTF8>* output) { output_ = output; }
  UTextReceiver<UTF8>& AsReceiver() { return *this; }

  static void EscapeText(UText text, UTextReceiver<UTF8>& output);

 private:
  void Begin(const UTF8& encoding) override { output_->Begin(encoding); }
  void Receive(UText piece) override { EscapeText(piece, *output_); }
  void End() override { output_->End(); }

  UTextReceiver<UTF8>* output_;
};

// The escaped text, without quotes.
AutoUString<UTF8> EscapeJSONText(UText text);

class JSONWriter {
 public:
  explicit JSONWriter(UTextReceiver<UTF8>* output);
  JSONWriter(const JSONWriter&) = delete;
  JSONWriter& operator=(const JSONWriter&) = delete;
  virtual ~JSONWriter() = default;

  virtual void Start();
  virtual void Finish();
  virtual void BeginObject() { OpenContainer("{"); }
  virtual void EndObject() { CloseContainer("}"); }
  virtual void Key(UText text);
  virtual void BeginArray() { OpenContainer("["); }
  virtual void EndArray() { CloseContainer("]"); }
  virtual void WriteString(UText text);
  // The separator points.
  virtual void BeforeValue();
  virtual void OpenContainer(UText text);
  virtual void CloseContainer(UText text);

  void WriteString(const std::string& text) { WriteString(UText(text)); }
  void WriteString(const AutoUString<UTF8>& text) { WriteString(text.AsUText()); }
  void WriteString(const char* text) { WriteString(UText(text)); }
  void WriteInteger(std::int64_t value);
  void WriteInteger64(const std::int64_t& value) { WriteInteger(value); }
  void WriteUnsigned(std::uint64_t value);
  // The value, or null for a null pointer.
  void WriteOptionalUnsigned32(const std::uint32_t* value);
  void WriteBool(bool value);
  void WriteNull();
  void WriteFloat(JSONQuad value);
  // Formatted only to the place that `precision` justifies.
  void WriteFloat(JSONQuad value, JSONQuad precision);
  // A number text, with "0" put before a point that has no digit in front of it.
  void WriteNumberText(UText text);
  void WriteRaw(UText text);
  // The whole tree; floats with the precision 0.001.
  void WriteValue(const JSONValue::Ptr& value);

  // Opens a string whose pieces the caller streams into the returned receiver (escaped on
  // the way); EndStreamedString closes it.
  UTextReceiver<UTF8>& BeginStreamedString();
  void EndStreamedString();

  // Outside forms of the object calls, for callers that hold a writer through this class.
  void OpenObject() { JSONWriter::BeginObject(); }
  void CloseObject() { JSONWriter::EndObject(); }

 protected:
  UTextReceiver<UTF8>* output_;
  bool valueWritten_ = false;

 private:
  void WriteQuotedString(UText text);

  JSONEscaper escaper_;
  UTextAppender<UTF8> appender_;
};
