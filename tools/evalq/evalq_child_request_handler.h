// EVALQChildRequestHandler: the query child's request handler. The child-worker protocol hands
// it one request in chunks; it evaluates the query under the request's throttle and time limit
// in the child's evaluation context and keeps the response lines until the protocol fetches
// them, again in chunks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "query/child_query_format.h"
#include "query/child_worker_worker.h"
#include "query/evalq_guard_receiver.h"
#include "query/expression_message_maker.h"
#include "relevance/engine/inspector_blacklist.h"

class EVALQEvalContext;

class EVALQChildRequestHandler : public ChildWorker::RequestHandler {
 public:
  // An interrupted query ran out of its time, or the agent gave up waiting for it.
  class EVALQExpressionMessageMaker : public ExpressionMessageMaker {
   public:
    using ExpressionMessageMaker::ExpressionMessageMaker;

   protected:
    void AppendInterrupted() override { Append("The query running time exceeded the allowed time."); }
  };

  explicit EVALQChildRequestHandler(EVALQEvalContext& context);
  EVALQChildRequestHandler(const EVALQChildRequestHandler&) = delete;
  EVALQChildRequestHandler& operator=(const EVALQChildRequestHandler&) = delete;

  // Collects the chunks; the last one makes it evaluate. A request cut short raises.
  void HandleRequest(const char* bytes, std::size_t length, bool last) override;
  bool PrepareResponseChunk() override;
  const std::vector<char>& ResponseChunk() override { return chunk_; }
  void Finish() override {}

 private:
  class NullInspectorBlacklistLog : public InspectorBlacklistLog {
   public:
    void Report(UText) override {}
  };

  void Evaluate(const ChildQueryRequest& request, std::string& response);
  // Runs `step`; a failure is described by `describe` into the response's "E: " line (false).
  template <typename Step>
  bool Attempt(std::string& response, void (ExpressionMessageMaker::*describe)(), Step step);
  void Compile(UText query);
  void AddError(std::string& response);
  void ApplyBlacklist(const std::string& text);

  EVALQEvalContext* context_;
  char messageBuffer_[256];
  EVALQExpressionMessageMaker messages_{messageBuffer_, messageBuffer_ + sizeof messageBuffer_};
  evalqGuardReceiver guard_;
  std::string pending_;
  std::size_t pendingOffset_ = 0;
  std::vector<char> chunk_;
  std::string request_;
  NullInspectorBlacklistLog blacklistLog_;
  // The text last given to the registry: the same text again needs no rebuild.
  std::string blacklist_;
};
