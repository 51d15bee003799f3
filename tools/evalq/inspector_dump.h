// The inspector catalogue dump: when EVALQDumpInspectorsFilePath names a file, an observer of
// the question asker records which types, properties, casts and operators the questions used,
// and writes, when it goes at the end of the mode, a catalogue of them to that file.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/exceptions/debuggable_exception.h"
#include "query/question_guard.h"

class InvalidInspectorsDumpFile : public DebuggableException {
 public:
  // `nativePath` may be null ("NULL" stands in for it).
  explicit InvalidInspectorsDumpFile(const char* nativePath);
  UText GetMessage() const override { return UText(message_); }
  const char* Message() const { return message_.c_str(); }

 private:
  std::string message_;
};

class EVALQExpressionVisitor : public InspectorExpressionVisitor {
 public:
  EVALQExpressionVisitor() = default;
  ~EVALQExpressionVisitor() override;
  EVALQExpressionVisitor(const EVALQExpressionVisitor&) = delete;
  EVALQExpressionVisitor& operator=(const EVALQExpressionVisitor&) = delete;

  void Visit(Expression* root) override;
  void Reset() override { walked_.clear(); }

  // What a question used. An empty operand type name is the world.
  void RecordProperty(const std::string& phrase, const std::string& operand, const std::string& result);
  void RecordCast(const std::string& castName, const std::string& operand, const std::string& result);
  void RecordUnaryOperator(int number, const std::string& operand, const std::string& result);
  void RecordBinaryOperator(int number, const std::string& left, const std::string& right, const std::string& result);

  // The whole catalogue as text, from the current engine context's registrations.
  std::string Catalogue() const;

 private:
  using BinaryKey = std::pair<std::string, int>;  // the other operand's type name, the operator
  template <typename Key>
  struct Index {
    std::map<std::string, std::set<Key>> byOperand;
    std::map<std::string, std::set<std::pair<std::string, Key>>> byResult;
    void Add(const std::string& operand, const std::string& result, const Key& key) {
      byOperand[operand].insert(key);
      byResult[result].insert({operand, key});
    }
    bool UsedOn(const std::string& operand, const Key& key) const {
      auto found = byOperand.find(operand);
      return found != byOperand.end() && found->second.count(key);
    }
    bool Creates(const std::string& result, const std::string& operand, const Key& key) const {
      auto found = byResult.find(result);
      return found != byResult.end() && found->second.count({operand, key});
    }
  };

  std::set<const Expression*> walked_;
  std::set<std::string> usedTypes_;
  Index<std::string> properties_;
  Index<std::string> casts_;
  Index<int> unary_;
  Index<BinaryKey> binaryLeft_;
  Index<BinaryKey> binaryRight_;
  std::set<std::string> worldPhrases_;
};

// Prepares the dump once per run: false when the variable is unset or empty; raises
// InvalidInspectorsDumpFile when what is at the path cannot be cleared.
bool DumpInspectorsIfRequested(EVALQExpressionVisitor& visitor);
