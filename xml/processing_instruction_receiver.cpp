// The filter's byte machine: instructions nest, so only the "?>" that brings the depth back
// to zero ends one, and the inner instructions reach the outer handler verbatim.
#include "xml/processing_instruction_receiver.h"

namespace {

bool EndsName(char b) { return b == '?' || b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

}  // namespace

void ProcessingInstructionReceiver::Begin() {
  state_ = Passing;
  nameLength_ = 0;
  depth_ = 0;
  handler_ = nullptr;
  target_->Begin();
}

void ProcessingInstructionReceiver::Receive(UText bytes) {
  const char* run = nullptr;  // the start of the bytes to pass through in one piece
  for (const char* p = bytes.begin; p < bytes.end; ++p) {
    char b = *p;
    if (state_ == Passing) {
      if (b != '<') {
        if (!run) run = p;
        continue;
      }
      if (run) target_->Receive(UText(run, p));
      run = nullptr;
      state_ = AfterLess;
      continue;
    }
    switch (state_) {
      case Passing:
        break;
      case AfterLess: {
        const char pair[2] = {'<', b};
        if (depth_ == 0) {
          if (b == '?') {
            depth_ = 1;
            nameLength_ = 0;
            state_ = InName;
          } else {
            target_->Receive(UText(pair, 2));
            state_ = Passing;
          }
        } else {
          if (b == '?') ++depth_;
          ToHandler(UText(pair, 2));
          state_ = InContent;
        }
        break;
      }
      case InName:
        if (EndsName(b)) {
          auto found = handlers_.find(std::string(name_, nameLength_));
          if (found != handlers_.end()) {
            handler_ = found->second;
            handler_->Begin();
            state_ = b == '?' ? AfterQuestion : InContent;
          } else {
            target_->Receive("<?");
            target_->Receive(UText(name_, nameLength_));
            target_->Receive(UText(p, 1));
            --depth_;
            state_ = Passing;
          }
        } else {
          if (nameLength_ == kMaxNameLength) throw DataOverflow();
          name_[nameLength_++] = b;
        }
        break;
      case InContent:
        ContentByte(b);
        break;
      case AfterQuestion:
        if (b == '>') {
          if (--depth_ == 0) {
            DataReceiver* handler = handler_;
            handler_ = nullptr;
            state_ = Passing;
            handler->End();
          } else {
            ToHandler("?>");
            state_ = InContent;
          }
        } else {
          ToHandler("?");
          state_ = InContent;
          ContentByte(b);
        }
        break;
    }
  }
  if (run) target_->Receive(UText(run, bytes.end));
}

void ProcessingInstructionReceiver::ContentByte(char b) {
  if (b == '?')
    state_ = AfterQuestion;
  else if (b == '<')
    state_ = AfterLess;
  else
    ToHandler(UText(&b, 1));
}

void ProcessingInstructionReceiver::End() {
  if (state_ == AfterLess && depth_ == 0) {
    target_->Receive("<");
    state_ = Passing;
  }
  if (state_ != Passing) throw UnclosedProcessingInstruction();
  target_->End();
}
