// One on-demand query from the server: what the signed question message says (issuer,
// applicability clauses, questions, context flag), the answers once evaluated, and where its
// evaluation stands. The message reader fills it; evaluation and the query report read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One answer of a question expression; `text` is already percent-encoded.
struct QueryAnswer {
  bool error = false;
  std::string text;
};

using QueryAnswerList = std::vector<QueryAnswer>;

struct FastQuery {
  enum State : std::int32_t { ApplicabilityPending = 0, QuestionPending = 1, Completed = 2 };

  // The id of the notification that announced the query; the message must carry the same.
  std::uint32_t id = 0;
  std::string issuerName;
  // "1" when the issuer is a master operator.
  std::string issuerIsMasterOperator;
  // One relevance clause per "x-applicable-when" header, in message order.
  std::vector<std::string> applicability;
  // The question expressions, lines joined with CR LF, in message order.
  std::vector<std::string> questions;
  // One list per question, in order.
  std::vector<QueryAnswerList> answers;
  // "1" when the query is evaluated in the agent's own context.
  std::string clientContext;
  std::int32_t state = ApplicabilityPending;
};
