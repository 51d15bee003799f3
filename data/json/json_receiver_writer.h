// JSONReceiverWriter: the parser's events written straight back as compact text, members in
// the order they came and duplicates kept, since no tree is built on the way.
#pragma once

#include "data/json/json_receiver.h"
#include "data/json/json_parser.h"
#include "data/json/json_writer.h"

class JSONReceiverWriter : public JSONReceiver {
 public:
  explicit JSONReceiverWriter(JSONWriter* writer) : writer_(writer) {}

  void BeginDocument() override { writer_->Start(); }
  void EndDocument() override { writer_->Finish(); }
  void BeginObject() override { writer_->BeginObject(); }
  void EndObject() override { writer_->EndObject(); }
  void BeginArray() override { writer_->BeginArray(); }
  void EndArray() override { writer_->EndArray(); }
  void BeginKey() override { pending_.Reset(); }
  void EndKey() override { writer_->Key(pending_.AsUText()); }
  void BeginString() override { pending_.Reset(); }
  void EndString() override { writer_->WriteString(pending_.AsUText()); }
  void ReceiveText(UText piece) override { pending_.Append(piece); }
  void ReceiveInteger(std::int64_t value) override { writer_->WriteInteger(value); }
  void ReceiveUnsignedInteger(std::uint64_t value) override { writer_->WriteUnsigned(value); }
  void ReceiveFloat(const JSONQuad& value) override { writer_->WriteFloat(value); }
  void ReceiveBool(bool value) override { writer_->WriteBool(value); }
  void ReceiveNull() override { writer_->WriteNull(); }

 private:
  JSONWriter* writer_;
  AutoUString<UTF8> pending_;
};

// The document re-written as compact text; the parser's failures pass through.
AutoUString<UTF8> NormalizeJSONText(UText text);
