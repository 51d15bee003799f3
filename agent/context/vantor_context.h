// VantorContext: the agent's evaluation context. It extends the query tools' context with the
// facets only the running agent fills: the timing port (its inner port the control manager),
// the content items of the content list, the system, identity, relay and wake-on-LAN facts of
// the agent core, pending restarts, authentication, the upload status, the evaluation
// manager's figures, the encodings, the power history and the cloud metadata. The facets of
// later layers (actions, the analysis and the item whose properties are evaluated, the lock
// controller, banned plug-ins) are entries that their owners fill once the context is made
// (AgentEvaluationContext::Take). AnswerReceiver, which picks one question's stored answer
// lines out of a results stream, lives here too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "agent/context/agent_identity_contexts.h"
#include "agent/context/client_cloud_context.h"
#include "agent/context/client_pending_restart_context.h"
#include "agent/context/client_status_context.h"
#include "agent/context/client_wake_on_lan_context.h"
#include "agent/context/power_history.h"
#include "crypto/client/client_authentication_context.h"
#include "data/streams/line_receiver.h"
#include "inspectors/agent/action_context.h"
#include "inspectors/agent/analysis_context.h"
#include "inspectors/agent/client_context.h"
#include "inspectors/agent/evaluation_manager_context.h"
#include "inspectors/agent/system_context.h"
#include "platform/exceptions/debuggable_exception.h"
#include "query/eval_context.h"
#include "query/timing_interrupter_port.h"
#include "text/charset/client_transcode.h"

// What the action lists' context holder keeps of the evaluation context: the inspector context
// to evaluate in and its timing port.
class EvaluationContext {
 public:
  virtual ~EvaluationContext() = default;
  virtual InspectorContext& Inspector() = 0;
  // The port of the main thread; other evaluating threads make their own (MakeThreadTimingPort).
  virtual TimingInspectorInterrupterPort& TimingPort() = 0;
};

// The timing port comes first so that it is built before the context that uses it.
class VantorContext : public TimingInspectorInterrupterPort,
                      public EvalContext,
                      public InspectorActionContext,
                      public InspectorAnalysisContext,
                      public InspectorSystemContext,
                      public TVKAgentHostSelectorContext,
                      public ClientPendingRestartContext,
                      public ClientAuthenticationContext,
                      public ClientWakeOnLanContext,
                      public ClientPowerHistoryContext,
                      public ClientInspectorStatusContext,
                      public InspectorEvaluationManagerContext,
                      public ClientTranscodeContext,
                      public InspectorCharacterSetContext,
                      public InspectorPluginBlackListContext,
                      public ClientCloudContext,
                      public ClientIdentityContext,
                      public EvaluationContext {
 public:
  // The action code fills the action facet of every context made after this (and of the
  // current one); until then its look-ups are empty.
  using ActionFacetFiller = void (*)(InspectorActionContext&);
  static void InstallActionFacetFiller(ActionFacetFiller filler);

  // Becomes the process's agent context.
  VantorContext();
  ~VantorContext() override;
  VantorContext(const VantorContext&) = delete;
  VantorContext& operator=(const VantorContext&) = delete;

  InspectorContext& Inspector() override { return *this; }
  TimingInspectorInterrupterPort& TimingPort() override { return *this; }
};

// The process's agent context, or null before one exists.
VantorContext* TheVantorContext();

// A timing port of its own for a thread other than the main one, over the control manager.
std::unique_ptr<TimingInspectorInterrupterPort> MakeThreadTimingPort();

// Ends the reading of a results stream once the wanted question's lines are past.
struct NoMoreAnswers : DebuggableException {};

// Passes on the lines of one question id of a stream ordered by id; raises NoMoreAnswers at
// the first line of a larger id.
class AnswerReceiver : public LineReceiver {
 public:
  static constexpr std::size_t kPrefixCapacity = 40;

  AnswerReceiver(LineReceiver& downstream, std::uint64_t questionId);
  // Just past the last line break seen.
  StreamOffset LastValue() const { return last_; }

  void Begin(StreamOffset start) override;
  void ReceiveText(UText piece) override;
  void EndOfLine(OffsetRange lineBreak) override;
  void End(StreamOffset) override {}

 private:
  LineReceiver& downstream_;
  std::uint64_t id_;
  std::string idText_;
  StreamOffset last_ = 0;
  char prefix_[kPrefixCapacity];
  std::size_t filled_ = 0;
  bool copying_ = false, skipping_ = false;
};
