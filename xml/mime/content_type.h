// ContentTypeReceiver: reads a Content-Type value, through a StructuredFieldMaker, into a
// content-type code and the parameters boundary, type, charset, micalg and protocol; and
// HashAlgorithmReceiver, which reads the micalg list into a set of digest algorithm numbers.
#pragma once

#include <cstdint>
#include <set>

#include "xml/mime/buffer_filler.h"
#include "xml/mime/structured_field.h"

class HashAlgorithmReceiver : public DataReceiver {
 public:
  void SetTarget(std::set<std::int32_t>& target) { target_ = &target; }

  void Begin() override;
  // DataOverflow for a name longer than 20 bytes.
  void Receive(UText bytes) override;
  void End() override { FinishName(); }

 private:
  void FinishName();

  InlineBuffer<20> name_;
  std::set<std::int32_t>* target_ = nullptr;
};

class ContentTypeReceiver : public StructuredFieldReceiver {
 public:
  ContentTypeReceiver();

  // Back to `code` (the code a body has when no Content-Type comes), parameters empty.
  void Reset(std::int32_t code);

  void Begin() override { Reset(0); }
  void Delimiter(char c) override;
  // InvalidMIMEData for a token after a delimiter other than blank, "/", ";" or "=".
  DataReceiver& TokenReceiver() override;
  void End() override { FinishToken(); }
  DataReceiver& ParameterReceiver(UText name);

  std::int32_t MajorType() const { return majorType_; }
  std::int32_t Code() const { return code_; }
  UText Boundary() const { return boundary_.Text(); }
  UText Type() const { return type_.Text(); }
  UText Protocol() const { return protocol_.Text(); }
  // The charset in lower case, or "iso-8859-1" when none was given.
  UText Charset() const;
  const std::set<std::int32_t>& Micalg() const { return micalg_; }

 private:
  void FinishToken();

  std::int32_t majorType_ = 0;
  std::int32_t code_ = 0;
  InlineBuffer<80> token_;
  char lastDelimiter_ = ' ';
  InlineBuffer<80> boundary_;
  InlineBuffer<80> type_;
  InlineBuffer<40> charset_;
  InlineBuffer<80> protocol_;
  std::set<std::int32_t> micalg_;
  BufferFiller filler_;
  HashAlgorithmReceiver micalgReader_;
};
