// The CSV writer's quoting and separators.
#include "settings/csv_writer.h"

#include "data/numerals/float_text.h"
#include "data/numerals/numerals.h"
#include "text/strings/text_range_utilities.h"

namespace {

constexpr char kLineBreak[] = "\r\n";
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

}  // namespace

void CSVWriter::Begin(bool withoutByteOrderMark) {
  state_ = State::Nothing;
  receiver_.Begin(UTF8());
  if (!withoutByteOrderMark) receiver_.Receive(UText(kByteOrderMark));
}

void CSVWriter::NewLine() {
  if (state_ != State::Nothing) receiver_.Receive(UText(kLineBreak));
  state_ = State::LineStarted;
}

void CSVWriter::BeginField() {
  if (state_ == State::InLine) receiver_.Receive(UText(","));
  state_ = State::InLine;
}

void CSVWriter::WriteTextField(UText text) {
  BeginField();
  WriteText(text);
}

void CSVWriter::WriteLinesField(const std::vector<std::string>& lines) {
  BeginField();
  const AutoUString<UTF8> joined = JoinUTexts(lines, UText(kLineBreak));
  WriteText(joined.AsUText());
}

bool CSVWriter::NeedsQuoting(UText text) {
  if (text.IsEmpty()) return false;
  const auto edge = [](char c) { return c == ' ' || c == '\t'; };
  if (edge(text.begin[0]) || edge(text.end[-1])) return true;
  for (const char c : text.View()) {
    if (c == '"' || c == '\r' || c == '\n' || c == ',') return true;
  }
  return false;
}

void CSVWriter::WriteText(UText text) {
  if (!NeedsQuoting(text)) {
    receiver_.Receive(text);
    return;
  }
  receiver_.Receive(UText("\""));
  // Runs up to each quotation mark go out whole; the mark itself is doubled.
  const char* run = text.begin;
  for (const char* p = text.begin; p != text.end; ++p) {
    if (*p != '"') continue;
    receiver_.Receive(UText(run, p + 1));
    run = p;
  }
  receiver_.Receive(UText(run, text.end));
  receiver_.Receive(UText("\""));
}

void CSVWriter::WriteInteger(std::int64_t value) {
  BeginField();
  receiver_.Receive(FormatSignedDecimal(value, 1).Text());
}

void CSVWriter::WriteFloat(long double value) {
  BeginField();
  receiver_.Receive(FormatFloatingPointValue(static_cast<double>(value)).Text());
}

void CSVWriter::WriteFloatWithResolution(long double value, long double resolution) {
  BeginField();
  receiver_.Receive(FormatDouble(static_cast<double>(value), static_cast<double>(resolution)).Text());
}

void CSVWriter::End(bool withoutFinalLineBreak) {
  if (state_ == State::InLine && !withoutFinalLineBreak) receiver_.Receive(UText(kLineBreak));
  receiver_.End();
}
