// JSONValueMaker: the receiver that builds a value tree from the parser's events. The values of
// open containers wait on one value stack, and member names on one key stack, until their
// container ends; the container is then made once, with exactly the room its children need.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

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

  // The last finished value: after a whole document, its root.
  JSONValue::Ptr TopValue() const;
  JSONValue::Ptr PopValue();
  void AddToTree(JSONValue::Ptr value);

 private:
  // An open container: where its children start on the two stacks.
  struct Frame {
    bool object;
    std::size_t firstValue;
    std::size_t firstKey;
  };

  // The collected text keeps its storage from one key or string to the next; each finished
  // text is copied once into its value.
  void BeginText() { pending_.SetEnd(pending_.begin()); }
  void Open(bool object);

  AutoUString<UTF8> pending_;
  std::vector<Frame> frames_;
  std::vector<AutoUString<UTF8>> keys_;
  std::vector<JSONValue::Ptr> values_;
};
