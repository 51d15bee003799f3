// The records of the agent's documents made from the kept UIData messages: the serialiser
// sends them as the messages arrive, and a starting client receives the same from the kept
// state.
#pragma once

#include "uichannel/messages/ui_data.h"
#include "uichannel/transport/client_to_ui.h"

ClientToUI::ActionRequestRecord ActionRequestRecordFor(const UIActionData& request);
// "Announce" and "Hidden" depend on the user the offer is sent to.
ClientToUI::OfferRecord OfferRecordFor(const UIOfferData& offer, bool announce, bool hidden);
ClientToUI::MessageRecord MessageRecordFor(const UIMessageData& message);
ClientToUI::ActionScriptRecord ActionScriptRecordFor(const UIActionScriptData& script);
// The id with its try count, the offer flag and the status; nothing else.
ClientToUI::ProgressRecord ShortProgressRecord(const UIActionProgressData& progress);
// The short record with the issuer, times (in the local zone), name, flags and sub-actions.
ClientToUI::ProgressRecord FullProgressRecord(const UIActionStartActionProgressData& progress);
