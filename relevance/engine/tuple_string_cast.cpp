// One process-wide evaluator for the tuple types' "string" casts.
#include "relevance/engine/tuple_string_cast.h"

#include <atomic>

namespace {

std::atomic<CastCallback> evaluator{nullptr};

}  // namespace

void SetTupleStringEvaluator(CastCallback evaluate) { evaluator.store(evaluate); }

CastCallback TupleStringEvaluator() { return evaluator.load(); }
