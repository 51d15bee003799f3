// A CompiledGuard behind the CompiledRelevance interface. The results come through the
// position-recording iteration, whose four words are the iteration state; the result has
// been converted to "string" before it is evaluated, so each value is a string.
#include "query/guard_relevance_strings.h"

#include <cstring>

#include "query/expression_message_maker.h"
#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/evaluation_path.h"
#include "relevance/engine/inspector_caches.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/inspector_string.h"

namespace {

class GuardRelevance : public CompiledRelevance {
 public:
  GuardRelevance(InspectorContext* inspectors, EngineContext* engine) : inspectors_(inspectors), engine_(engine) {
    Current current(*this);
    guard_.reset(CompiledGuard::Create(inspectors_));
    // A page shows the computer as it is now, whatever the caches held since the last one.
    ExpireInspectorCaches(inspectors_, 0);
  }
  ~GuardRelevance() override {
    Current current(*this);
    guard_.reset();
  }

  void Parse(UText expression) override {
    Current current(*this);
    guard_->Parse(expression);
    guard_->EndParse();
  }
  std::string ResultTypeName() override { return guard_->ResultTypeName().ToStdString(); }
  void ConvertResultTo(const char* type) override {
    Current current(*this);
    guard_->ConvertResultTo(UText(type), UText(type));
  }
  // The flag tells a plural result from a singular one.
  std::uint8_t Root() override { return guard_->IsPlural() ? 1 : 0; }

  bool NextResult(AutoUString<UTF8>& text) override {
    Current current(*this);
    const void* value = started_ ? guard_->NextWithPath(path_) : guard_->FirstWithPath(path_);
    started_ = true;
    if (!value) return false;
    text.AssignUText(static_cast<const inspector_string*>(value)->View());
    return true;
  }
  std::array<std::uint8_t, 16> IterationState() override {
    std::array<std::uint8_t, 16> state{};
    static_assert(sizeof(EvaluationPath) == sizeof(state));
    std::memcpy(state.data(), &path_, sizeof(path_));
    return state;
  }

  std::string DescribeParseFailure() override { return Describe(&ExpressionMessageMaker::DescribeParseFailure); }
  std::string DescribeConversionFailure() override { return Describe(&ExpressionMessageMaker::DescribeError); }
  std::string DescribeEvaluationFailure() override {
    return Describe(&ExpressionMessageMaker::DescribeCurrentException);
  }

 private:
  // The guard's engine and inspector contexts, current for one call.
  struct Current {
    explicit Current(GuardRelevance& r) : engine(r.engine_), inspectors(r.inspectors_) {}
    EngineContextScope engine;
    InspectorContextScope inspectors;
  };

  static std::string Describe(void (ExpressionMessageMaker::*describe)()) {
    char buffer[256];
    ExpressionMessageMaker maker(buffer, buffer + sizeof(buffer));
    (maker.*describe)();
    return maker.Message().ToStdString();
  }

  InspectorContext* inspectors_;
  EngineContext* engine_;
  CompiledGuardPtr guard_;
  EvaluationPath path_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<CompiledRelevance> GuardRelevanceStringContext::Create() {
  return std::make_unique<GuardRelevance>(inspectors_, engine_);
}
