// JSONValueMaker: the receiver that builds a value tree from the parser's events. Containers
// stay on the value stack while they are open and join their parent when they end; member
// names wait on the key stack for their values.
#pragma once

#include <deque>
#include <utility>

#include "data/json/json_receiver.h"
#include "text/strings/auto_ustring.h"

// The value stack is empty where a value is needed, or an object member came without a name.
struct NoJSONValue : DebuggableException {};

class JSONValueMaker : public JSONReceiver {
 public:
  void BeginDocument() override {}
  void EndDocument() override {}
  void BeginObject() override;
  void EndObject() override;
  void BeginArray() override;
  void EndArray() override;
  void BeginKey() override { BeginText(); }
  void EndKey() override;
  void BeginString() override { BeginText(); }
  void EndString() override;
  void ReceiveText(UText piece) override { pending_.Append(piece); }
  void ReceiveInteger(std::int64_t value) override;
  void ReceiveUnsignedInteger(std::uint64_t value) override;
  void ReceiveFloat(const JSONQuad& value) override;
  void ReceiveBool(bool value) override;
  void ReceiveNull() override;

  // The top of the value stack: after a whole document, its root.
  JSONValue::Ptr TopValue() const;
  JSONValue::Ptr PopValue();
  void PushValue(JSONValue::Ptr value) { values_.push_back(std::move(value)); }
  void AddToTree(JSONValue::Ptr value);

 private:
  // The collected text keeps its storage from one key or string to the next; each finished
  // text is copied once into its value.
  void BeginText() { pending_.SetEnd(pending_.begin()); }

  AutoUString<UTF8> pending_;
  std::deque<AutoUString<UTF8>> keys_;
  std::deque<JSONValue::Ptr> values_;
};
