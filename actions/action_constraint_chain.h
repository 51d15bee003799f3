// The constraint chain of an action or a group: its constraint clauses checked in a fixed order
// (activation, day and time window, start and end time, user presence, reapplication, starts
// from the beginning, lock, client version), the first that does not hold giving the code the
// action waits under.
#pragma once

#include <cstdint>
#include <string>

#include "actions/action_constraint_codes.h"
#include "actions/action_group_headers.h"
#include "settings/guard_receiver.h"

struct ConstraintChainFacts {
  std::uint64_t actionId = 0;
  // The offer manager handles offers, and the action is one (second flag word bit 0x2000).
  bool offerManagerEnabled = false;
  bool isOffer = false;
  // The user accepted the offer: it is not offered again but taken once its constraints hold.
  bool offerAccepted = false;
  // The notation's retry flag lets an offer that ran before go on.
  bool retryFlag = false;
  // User presence from the UI session (a single action, or a group with constraints of its
  // own); otherwise from the "current user" clauses.
  bool userPresenceFromSession = true;
};

struct ConstraintChainResult {
  bool holds = true;
  ActionConstraintCode code = ActionConstraintCode::OfferAwaitingAcceptance;
  std::string failedClause;
};

ConstraintChainResult RunConstraintChain(GuardReceiverBase& guard, ActionGroupHeaders& headers,
                                         const ConstraintChainFacts& facts);
