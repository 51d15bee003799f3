// Shared pieces of the client's in-process tests: the client's state put back to its start,
// the messages it queued for the agent, and windows that record what they were asked.
#pragma once

#include <string>
#include <vector>

#include "clientui/client_state.h"
#include "clientui/client_ui_main.h"
#include "clientui/incoming_dispatch.h"
#include "clientui/text_overrides.h"

// Swapping the pending list out empties the queue, so a second call returns only what was queued
// since. The texts keep their queue order.
inline std::vector<std::string> TakeOutgoing() {
  AgentMessageList list;
  OutgoingMessageQueue().SwapPending(list);
  std::vector<std::string> texts;
  for (const AgentMessage& message : list) texts.emplace_back(message.text.AsUText().View());
  return texts;
}

// The commands are taken off the queue and not run here; only their type numbers are returned, in
// queue order.
inline std::vector<std::int32_t> TakeCommandTypes() {
  UICommandList list;
  UICommandQueue().TakeAll(list);
  std::vector<std::int32_t> types;
  for (const auto& command : list) types.push_back(command->type);
  return types;
}

// Puts a text where ProcessIncomingMessages finds it. Nothing is dispatched until a test calls
// that.
inline void QueueIncoming(const std::string& text) {
  AgentMessage message;
  message.text = AgentMessageText(UText(text));
  IncomingMessageQueue().Enqueue(message);
}

// State, queues, clock and windows are shared by the whole process, so what one test leaves would
// reach the next. The taken lists are dropped here, as only the emptying matters.
inline void ResetClient() {
  TheClientUIState() = ClientUIState{};
  InitializationReceived = false;
  DiscardKeptMessages();
  RemoveTextOverrides();
  TakeOutgoing();
  TakeCommandTypes();
  AgentMessageList incoming;
  IncomingMessageQueue().SwapPending(incoming);
  SetClientClock(nullptr);
  SetClientWindows(nullptr);
}

// Adds one entry to `calls` for each change it is asked for, so a test can compare a whole
// sequence. `open` is the test's answer to ActionRequestsOpen, which records nothing.
class RecordingWindows : public ClientWindows {
 public:
  void ShowActionRequests(std::int64_t, std::int64_t, bool) override { calls.push_back("show"); }
  void RefreshActionRequests() override { calls.push_back("refresh"); }
  bool ActionRequestsOpen() override { return open; }
  void DisableActionRequests() override { calls.push_back("disable"); }
  void EnableActionRequests() override { calls.push_back("enable"); }
  void ShowMessage(const MessageRequestRecord& record, bool hideDismiss, bool topmost) override {
    // Record 6 with both flags set gives "message 6 hide top"; with neither it gives "message 6".
    calls.push_back("message " + std::to_string(record.id) + (hideDismiss ? " hide" : "") + (topmost ? " top" : ""));
  }
  void CloseMessage(std::uint64_t id) override { calls.push_back("close " + std::to_string(id)); }
  void ShowQuietMode(const DateTime&, const DateTime&) override { calls.push_back("quiet"); }
  void DestroyQuietMode() override { calls.push_back("unquiet"); }

  bool open = false;
  std::vector<std::string> calls;
};

// A document of the agent's messages: "ClientToUI" around the given request elements.
inline std::string AgentDocument(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ClientToUI>" + body + "</ClientToUI>";
}

// `more` goes in as raw XML after the title, so a test can add elements with values the client
// must refuse.
inline std::string ActionRequestElement(std::uint64_t id, const std::string& more = "") {
  return "<ActionRequest><ID>" + std::to_string(id) + "</ID><Title>T" + std::to_string(id) + "</Title>" + more +
         "</ActionRequest>";
}
