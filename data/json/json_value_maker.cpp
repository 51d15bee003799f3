// Tree building from parser events.
#include "data/json/json_value_maker.h"

void JSONValueMaker::BeginObject() { PushValue(JSONValue::Ptr(new JSONObject)); }
void JSONValueMaker::BeginArray() { PushValue(JSONValue::Ptr(new JSONArray)); }
void JSONValueMaker::EndObject() {
  JSONValue::Ptr object = PopValue();
  if (auto* members = dynamic_cast<JSONObject*>(object.Get())) members->Seal();
  AddToTree(std::move(object));
}
void JSONValueMaker::EndArray() { AddToTree(PopValue()); }

void JSONValueMaker::EndKey() {
  keys_.emplace_back(pending_.AsUText());
}

void JSONValueMaker::EndString() {
  AddToTree(JSONValue::Ptr(new JSONString(pending_.AsUText())));
}

void JSONValueMaker::ReceiveInteger(std::int64_t value) { AddToTree(JSONValue::Ptr(new JSONInteger(value))); }
void JSONValueMaker::ReceiveUnsignedInteger(std::uint64_t value) {
  AddToTree(JSONValue::Ptr(new JSONUnsignedInteger(value)));
}
void JSONValueMaker::ReceiveFloat(const JSONQuad& value) { AddToTree(JSONValue::Ptr(new JSONFloat(value))); }
void JSONValueMaker::ReceiveBool(bool value) { AddToTree(JSONValue::Ptr(new JSONBool(value))); }
void JSONValueMaker::ReceiveNull() { AddToTree(JSONValue::Ptr(new JSONNull)); }

JSONValue::Ptr JSONValueMaker::TopValue() const {
  if (values_.empty()) throw NoJSONValue();
  return values_.back();
}

JSONValue::Ptr JSONValueMaker::PopValue() {
  if (values_.empty()) throw NoJSONValue();
  JSONValue::Ptr top = std::move(values_.back());
  values_.pop_back();
  return top;
}

void JSONValueMaker::AddToTree(JSONValue::Ptr value) {
  if (values_.empty()) {
    PushValue(std::move(value));
    return;
  }
  JSONValue& top = *values_.back();
  if (!top.IsObject()) {
    top.AddValue(std::move(value));
    return;
  }
  if (keys_.empty()) throw NoJSONValue();
  if (auto* object = dynamic_cast<JSONObject*>(&top)) {
    object->AppendMember(std::move(keys_.back()), std::move(value));
  } else {
    top.AddPair(CopiedUString<UTF8>(keys_.back().AsUText()), std::move(value));
  }
  keys_.pop_back();
}
