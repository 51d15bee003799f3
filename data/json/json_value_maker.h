// JSONValueMaker: the receiver that builds a value tree from the parser's events, in one
// SharingArena. The elements of open arrays wait on one value stack, and the members of open
// objects (each name paired with its value once the value is complete) on one member stack,
// until their container ends; the container is then made once in the arena, with exactly the
// room its children need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "data/json/json_receiver.h"
#include "data/sharing/sharing_arena.h"
#include "text/strings/auto_ustring.h"

// The value stack is empty where a value is needed, or an object member came without a name.
struct NoJSONValue : DebuggableException {};

class JSONValueMaker : public JSONReceiver {
 public:
  JSONValueMaker() = default;
  // Gives up the maker's share of the arena: a tree not handed out is freed here.
  ~JSONValueMaker() override;
  JSONValueMaker(const JSONValueMaker&) = delete;
  JSONValueMaker& operator=(const JSONValueMaker&) = delete;

  // The size of the text about to be parsed, when known: the arena's first chunk is made
  // to fit the tree of a text of that size.
  void ExpectTextSize(std::size_t bytes) { expectedSize_ = bytes; }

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
  void ReceiveKey(UText text) override;
  void ReceiveString(UText text) override;
  void ReceiveInteger(std::int64_t value) override;
  void ReceiveUnsignedInteger(std::uint64_t value) override;
  void ReceiveFloat(const JSONQuad& value) override;
  void ReceiveBool(bool value) override;
  void ReceiveNull() override;

  // The last finished value: after a whole document, its root.
  JSONValue::Ptr TopValue() const;
  JSONValue::Ptr PopValue();

 private:
  // An open container: where its children start on their stack, and for an object how many
  // names wait for their values below it.
  struct Frame {
    bool object;
    std::size_t first;
    std::size_t keys;
  };
  // A member waiting for its object: the name as the member will hold it.
  struct NamedValue {
    const char* name;
    JSONValue* value;
  };

  SharingArena& Arena();
  // Room for a run of `count` children, with its count before it when the run is long.
  template <typename T>
  T* AllocateRun(std::size_t count);
  // The collected text keeps its storage from one key or string to the next; each finished
  // text is copied once into the arena.
  void BeginText() { pending_.SetEnd(pending_.begin()); }
  void Open(bool object);
  void AddToTree(JSONValue* value);

  // The members from `first` on, in key order, the last of equal names kept.
  void SortMembers(std::size_t first);

  // Objects at one depth mostly repeat the names of the one before them, in the same order
  // (records of one shape): each depth keeps the names its last object had at each position,
  // and the order its last sorted object's names took. A key equal to the name expected at
  // its place shares that name's text, so an object whose names are the last one's (the same
  // texts, hence the same pointers) takes that order without a comparison.
  static constexpr std::size_t kShapeDepths = 64;
  static constexpr std::size_t kShapeMembers = 16;
  struct Shape {
    std::uint32_t count = 0;
    std::uint32_t kept = 0;
    const char* names[kShapeMembers];
    std::uint8_t order[kShapeMembers];
  };
  void Expect(std::size_t depth, std::size_t position, const char* name);
  // Sorts small objects through their depth's shape, setting `kept`; false for the others.
  bool ReorderByShape(std::size_t depth, NamedValue* members, std::size_t count, std::size_t& kept);

  SharingArena* arena_ = nullptr;
  JSONValue* true_ = nullptr;
  JSONValue* false_ = nullptr;
  JSONValue* null_ = nullptr;
  std::size_t expectedSize_ = 0;
  AutoUString<UTF8> pending_;
  std::vector<Frame> frames_;
  std::vector<const char*> keys_;
  std::vector<const char*> expected_;  // kShapeMembers per depth
  std::vector<Shape> shapes_;          // one per depth

  std::vector<JSONValue*> values_;
  std::vector<NamedValue> members_;
};
