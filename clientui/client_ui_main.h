// The client's entry point and the process-wide state its parts share.
#pragma once

#include "clientui/agent_pipe.h"
#include "clientui/agent_message_queue.h"

// The three queues, made once in this order and never destroyed: the connection's threads
// may still be running when the process ends.
AgentMessageQueue& UICommandQueue();
AgentMessageQueue& OutgoingMessageQueue();
AgentMessageQueue& IncomingMessageQueue();

extern AgentPipe* TheAgentPipe;
// Set by the incoming-message dispatch once the agent's initialisation was processed.
extern bool InitializationReceived;

// Filled by the dispatch and X application once they exist; until then a pass does nothing
// and the application returns at once.
struct ClientUIStages {
  void (*processIncomingMessages)() = nullptr;
  int (*runXApplication)(int argc, char** argv) = nullptr;
};
ClientUIStages& TheClientUIStages();

// Pauses 2 seconds and ends the process with `status`.
[[noreturn]] void ExzoZurevaUI(int status);

int ClientUIMain(int argc, char** argv);
