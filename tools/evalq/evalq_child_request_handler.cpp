// One query per request: compile, require the answers as text, produce them. Every failure of
// the query itself becomes the response's "E: " line; only a request that cannot be read
// leaves the handler, and the worker reports that to the agent.
#include "tools/evalq/evalq_child_request_handler.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "query/tool_app_usage.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/inspector_caches.h"
#include "tools/evalq/evalq_driver.h"
#include "tools/evalq/evalq_eval_context.h"

EVALQChildRequestHandler::EVALQChildRequestHandler(EVALQEvalContext& context)
    : context_(&context), guard_(context, true) {}

void EVALQChildRequestHandler::HandleRequest(const char* bytes, std::size_t length, bool last) {
  request_.append(bytes, length);
  if (!last) return;
  const std::string collected = std::move(request_);
  request_.clear();
  const ChildQueryRequest request = ChildQueryRequest::Read(UText(collected));

  if (!request.blacklist.empty()) ApplyBlacklist(request.blacklist);
  const auto stepLimitMs = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      std::uint64_t{request.interruptionIntervalSeconds} * 1000, std::numeric_limits<std::uint32_t>::max()));
  EvaluationThrottle::Configure(*context_, request.sleepTimeMs, request.workTimeMs, stepLimitMs, 0, true);
  EvaluationTimer::Start(*context_, std::int64_t{request.timeLimitSeconds} * 1000000);
  ToolAppUsage::MarkForRefresh();
  context_->BeginQuery();
  // The child lives for many queries: each answers from the machine as it is now.
  ExpireInspectorCaches(context_, 0);
  context_->ResetTimer();

  std::string response(ChildQueryResponse::kLineBreak);
  Evaluate(request, response);
  guard_.Reset();
  pending_ = std::move(response);
  pendingOffset_ = 0;
}

void EVALQChildRequestHandler::ApplyBlacklist(const std::string& text) {
  if (text == blacklist_) return;
  EngineContext::Default().SetBlacklistText(UText(text), &blacklistLog_);
  blacklist_ = text;
}

void EVALQChildRequestHandler::AddError(std::string& response) {
  ChildQueryResponse::AppendLine(response, "E: ", messages_.Message());
}

void EVALQChildRequestHandler::Compile(UText query) {
  guard_.Open();
  guard_.ReceiveEncoded(query);
  guard_.Close();
}

template <typename Step>
bool EVALQChildRequestHandler::Attempt(std::string& response, void (ExpressionMessageMaker::*describe)(), Step step) {
  try {
    step();
    return true;
  } catch (...) {
    (messages_.*describe)();
    AddError(response);
    return false;
  }
}

void EVALQChildRequestHandler::Evaluate(const ChildQueryRequest& request, std::string& response) {
  using Maker = ExpressionMessageMaker;
  const bool compiled = Attempt(response, &Maker::DescribeParseFailure, [&] {
    try {
      Compile(UText(request.query));
    } catch (...) {
      // A failure that left the parse intact finishes it before it is described.
      if (guard_.ParseOk()) {
        try {
          guard_.EndParse();
        } catch (...) {
        }
      }
      throw;
    }
  });
  if (!compiled) return;
  if (!guard_.ParseOk()) {
    AddError(response);
    return;
  }
  if (!Attempt(response, &Maker::DescribeParseFailure, [&] { guard_.EndParse(); })) return;
  if (!Attempt(response, &Maker::DescribeError, [&] { guard_.ConvertResultToString(); })) return;
  if (!guard_.Opened()) return;
  // Answers already produced stay in front of the failure's line.
  Attempt(response, &Maker::DescribeCurrentException, [&] {
    std::string answer;
    for (bool more = guard_.FirstAnswer(answer); more; more = guard_.NextAnswer(answer)) {
      ChildQueryResponse::AppendLine(response, "A: ", UText(answer));
    }
  });
}

bool EVALQChildRequestHandler::PrepareResponseChunk() {
  const std::size_t count = std::min(pending_.size() - pendingOffset_, ChildWorker::kMaxChunkSize);
  chunk_.assign(pending_.begin() + static_cast<std::ptrdiff_t>(pendingOffset_),
                pending_.begin() + static_cast<std::ptrdiff_t>(pendingOffset_ + count));
  pendingOffset_ += count;
  if (pendingOffset_ < pending_.size()) return false;
  std::string().swap(pending_);
  pendingOffset_ = 0;
  return true;
}

void EvalqDriver::RunChildWorker(EVALQEvalContext& context) {
  ToolAppUsage::Start();
  EVALQChildRequestHandler handler(context);
  ChildWorkerWorker worker(handler);
  int readFd = 0;
  int writeFd = 1;
  try {
    worker.Start(readFd, writeFd);
    worker.Run();
  } catch (...) {
    // The worker has told the agent what it could; the tool itself says nothing.
  }
}
