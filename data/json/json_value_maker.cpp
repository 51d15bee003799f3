// Tree building from parser events.
#include "data/json/json_value_maker.h"

#include <iterator>

void JSONValueMaker::Open(bool object) { frames_.push_back({object, values_.size(), keys_.size()}); }
void JSONValueMaker::BeginObject() { Open(true); }
void JSONValueMaker::BeginArray() { Open(false); }

void JSONValueMaker::EndObject() {
  if (frames_.empty() || !frames_.back().object) throw NoJSONValue();
  const Frame frame = frames_.back();
  frames_.pop_back();
  JSONObject::Members members;
  members.reserve(values_.size() - frame.firstValue);
  for (std::size_t i = frame.firstValue, k = frame.firstKey; i < values_.size(); ++i, ++k) {
    members.emplace_back(std::move(keys_[k]), std::move(values_[i]));
  }
  values_.resize(frame.firstValue);
  keys_.resize(frame.firstKey);
  AddToTree(JSONValue::Ptr::Make<JSONObject>(std::move(members)));
}

void JSONValueMaker::EndArray() {
  if (frames_.empty() || frames_.back().object) throw NoJSONValue();
  const Frame frame = frames_.back();
  frames_.pop_back();
  const auto first = values_.begin() + static_cast<std::ptrdiff_t>(frame.firstValue);
  std::vector<JSONValue::Ptr> elements(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
  values_.erase(first, values_.end());
  AddToTree(JSONValue::Ptr::Make<JSONArray>(std::move(elements)));
}

void JSONValueMaker::EndKey() { keys_.emplace_back(pending_.AsUText()); }

void JSONValueMaker::EndString() { AddToTree(JSONValue::Ptr::Make<JSONString>(pending_.AsUText())); }

void JSONValueMaker::ReceiveInteger(std::int64_t value) { AddToTree(JSONValue::Ptr::Make<JSONInteger>(value)); }
void JSONValueMaker::ReceiveUnsignedInteger(std::uint64_t value) {
  AddToTree(JSONValue::Ptr::Make<JSONUnsignedInteger>(value));
}
void JSONValueMaker::ReceiveFloat(const JSONQuad& value) { AddToTree(JSONValue::Ptr::Make<JSONFloat>(value)); }
void JSONValueMaker::ReceiveBool(bool value) { AddToTree(JSONValue::Ptr::Make<JSONBool>(value)); }
void JSONValueMaker::ReceiveNull() { AddToTree(JSONValue::Ptr::Make<JSONNull>()); }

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
  // Inside an object every value needs the name that came before it.
  if (!frames_.empty() && frames_.back().object) {
    const Frame& frame = frames_.back();
    if (keys_.size() - frame.firstKey != values_.size() - frame.firstValue + 1) throw NoJSONValue();
  }
  values_.push_back(std::move(value));
}
