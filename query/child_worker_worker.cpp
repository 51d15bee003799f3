// Failures found here are raised as the child's; the "reported" ones are first sent to the
// parent as an "error" message, the others end the child silently and the parent sees its pipe
// end.
#include "query/child_worker_worker.h"

#include <cstdint>
#include <exception>
#include <new>

using namespace ChildWorker;

namespace {

constexpr const char* kSourceFile = "c/ChildWorkerWorker";

}  // namespace

ChildWorkerWorker::ChildWorkerWorker() : pipe_(Side::Child), chunk_(kMaxChunkSize) {}

ChildWorkerWorker::ChildWorkerWorker(RequestHandler& handler) : ChildWorkerWorker() {
  handler_ = &handler;
}

template <typename Failure>
void ChildWorkerWorker::Report(const Failure& failure) {
  SendError(failure.File(), failure.Line(), failure.TypeName(), failure.DebugInfo());
  throw failure;
}

template <typename Call>
auto ChildWorkerWorker::Guarded(Call call) -> decltype(call()) {
  std::string text;
  try {
    return call();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    text = failure.what();
  } catch (...) {
    text = "unknown exception";
  }
  Report(RequestHandlerThrew(Side::Child, kSourceFile, __LINE__, text));
}

void ChildWorkerWorker::Write(const char* name) { pipe_.WriteMessage(ChildWorkerMessage(name)); }

void ChildWorkerWorker::SendError(UText file, std::int32_t line, UText typeName, UText debugInfo) {
  ChildWorkerMessage message("error");
  message.AddAttribute("type", typeName);
  message.AddAttribute("file", file);
  message.AddAttribute("line", std::to_string(line));
  message.AddAttribute("debugInfo", debugInfo);
  pipe_.WriteMessage(message);
}

void ChildWorkerWorker::Start(int& readFd, int& writeFd) {
  if (handler_ == nullptr) throw AssertionFailure(Side::Child, kSourceFile, __LINE__);
  pipe_.AdoptDescriptors(readFd, writeFd);
  Write("initSuccess");
  ChildWorkerMessage message;
  pipe_.ReadMessageWithTimeout(message, 0);
  if (message.Name() != "config") {
    throw ProtocolError(Side::Child, kSourceFile, __LINE__, message.Name());
  }
  ReadIdleStatus(message);
  Write("gotConfig");
}

void ChildWorkerWorker::ReadIdleStatus(const ChildWorkerMessage& message) {
  NumberAndFlag status;
  if (status.Read(message, "idleTimeout", "wasIdle", UINT32_MAX) != NumberAndFlag::Result::Read) {
    Report(ProtocolError(Side::Child, kSourceFile, __LINE__, status.offending));
  }
  if (!status.gotFlag || !status.gotNumber) {
    Report(ProtocolError(Side::Child, kSourceFile, __LINE__,
                         SeenText("gotWasIdle", status.gotFlag, "gotIdleTimeout", status.gotNumber)));
  }
  idleTimeoutMs_ = status.number;
  wasIdle_ = status.flag;
}

void ChildWorkerWorker::Run() {
  state_ = State::Idle;
  ChildWorkerMessage message;
  // A child started for a waiting message must not end before that message arrives.
  std::uint32_t timeout = wasIdle_ ? 0 : idleTimeoutMs_;
  for (;;) {
    try {
      pipe_.ReadMessageWithTimeout(message, timeout);
    } catch (const Timeout&) {
      End();
      return;
    }
    if (message.Name() == "die") {
      End();
      return;
    }
    switch (state_) {
      case State::Idle:
        if (message.Name() == "set") {
          ApplySetting(message);
        } else {
          state_ = ReceiveRequestChunk(message);
        }
        break;
      case State::ReceivingRequest:
        state_ = ReceiveRequestChunk(message);
        break;
      case State::RequestComplete:
      case State::SendingResponse:
        state_ = SendResponseChunk(message);
        break;
    }
    timeout = state_ == State::Idle ? idleTimeoutMs_ : 0;
  }
}

ChildWorkerWorker::State ChildWorkerWorker::ReceiveRequestChunk(const ChildWorkerMessage& message) {
  if (message.Name() != "requestMsgChunk") {
    throw ProtocolError(Side::Child, kSourceFile, __LINE__, message.Name());
  }
  NumberAndFlag chunk;
  if (chunk.Read(message, "size", "last", kMaxChunkSize) != NumberAndFlag::Result::Read) {
    Report(ProtocolError(Side::Child, kSourceFile, __LINE__, chunk.offending));
  }
  if (!chunk.gotNumber || !chunk.gotFlag) {
    Report(ProtocolError(Side::Child, kSourceFile, __LINE__, SeenText("gotSize", chunk.gotNumber, "gotLast", chunk.gotFlag)));
  }
  const std::uint32_t size = chunk.number;
  const bool last = chunk.flag;
  Write(last ? "waitingForLastChunk" : "waitingForChunk");
  // Bytes that never arrived are not handed on as if they had.
  if (pipe_.ReadExactly(size, chunk_.data(), false, 0) < size) {
    throw NoMoreData(Side::Child, kSourceFile, __LINE__);
  }
  Guarded([&] { handler_->HandleRequest(chunk_.data(), size, last); });
  Write(last ? "gotLastChunk" : "gotChunk");
  return last ? State::RequestComplete : State::ReceivingRequest;
}

ChildWorkerWorker::State ChildWorkerWorker::SendResponseChunk(const ChildWorkerMessage& message) {
  if (message.Name() != "fetchResponse") {
    throw ProtocolError(Side::Child, kSourceFile, __LINE__, message.Name());
  }
  const bool last = Guarded([&] { return handler_->PrepareResponseChunk(); });
  const std::vector<char>& chunk = Guarded([&]() -> const std::vector<char>& {
    return handler_->ResponseChunk();
  });
  ChildWorkerMessage ready("responseReady");
  ready.AddAttribute("size", std::to_string(chunk.size()));
  ready.AddAttribute("last", BooleanText(last));
  pipe_.WriteMessage(ready);
  // The parent takes an empty last chunk as the end of the response and asks for no bytes.
  if (chunk.empty() && last) return State::Idle;
  ChildWorkerMessage request;
  pipe_.ReadMessageWithTimeout(request, 0);
  if (request.Name() != "sendResponseChunk") {
    throw ProtocolError(Side::Child, kSourceFile, __LINE__, request.Name());
  }
  pipe_.WritePayload(chunk.size(), chunk.data());
  return last ? State::Idle : State::SendingResponse;
}

void ChildWorkerWorker::ApplySetting(const ChildWorkerMessage& message) {
  bool gotName = false;
  bool gotValue = false;
  std::string name;
  std::string value;
  for (const auto& attribute : message.Attributes()) {
    if (attribute.name == "name") {
      name = attribute.value;
      gotName = true;
    } else if (attribute.name == "value") {
      value = attribute.value;
      gotValue = true;
    } else {
      Report(ProtocolError(Side::Child, kSourceFile, __LINE__, attribute.name));
    }
  }
  if (!gotName || !gotValue) {
    Report(ProtocolError(Side::Child, kSourceFile, __LINE__,
                         SeenText("gotName", gotName, "gotValue", gotValue)));
  }
  if (name != "idleTimeout") Report(BadChildSettingName(Side::Child, kSourceFile, __LINE__, name));
  std::uint32_t timeout = 0;
  if (!ParseNumber(value, timeout)) {
    Report(BadChildSettingValue(Side::Child, kSourceFile, __LINE__, value));
  }
  idleTimeoutMs_ = timeout;
  Write("setOK");
}

void ChildWorkerWorker::End() {
  Guarded([&] { handler_->Finish(); });
  Write("bye");
}
