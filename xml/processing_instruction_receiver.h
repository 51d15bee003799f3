// ProcessingInstructionReceiver: a byte-stream stage that hands the content of each
// processing instruction of a registered name ("<?name content?>") to that name's receiver
// and passes every other byte on unchanged. Only "<?", the name and "?>" are recognised.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/streams/data_receiver.h"
#include "platform/text_range.h"

// The stream ended inside an instruction or its name.
struct UnclosedProcessingInstruction : DebuggableException {};

class ProcessingInstructionReceiver : public DataReceiver {
 public:
  static constexpr std::size_t kMaxNameLength = 64;

  // Instruction names compare ignoring ASCII case.
  struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const { return UTextCompareIgnoringCase(a, b) < 0; }
  };
  using HandlerMap = std::map<std::string, DataReceiver*, NameLess>;

  ProcessingInstructionReceiver() = default;

  // Neither the target nor the handlers are owned. The target is set before Begin.
  void SetTarget(DataReceiver& target) { target_ = &target; }
  // Adds the handler unless a name equal to `name` ignoring case is registered already.
  void Insert(UText name, DataReceiver& handler) { handlers_.emplace(name.ToStdString(), &handler); }

  // Starts a stream: the state, the name and the nesting depth are reset.
  void Begin() override;
  void Receive(UText bytes) override;
  // UnclosedProcessingInstruction inside an instruction; the target's End is then not called.
  void End() override;

 private:
  enum State { Passing, AfterLess, InName, InContent, AfterQuestion };

  void ContentByte(char b);
  void ToHandler(UText bytes) { handler_->Receive(bytes); }

  DataReceiver* target_ = nullptr;
  DataReceiver* handler_ = nullptr;
  int depth_ = 0;
  State state_ = Passing;
  char name_[kMaxNameLength];
  std::size_t nameLength_ = 0;
  HandlerMap handlers_;
};
