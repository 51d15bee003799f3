// The client's entry point and the process-wide state its parts share.
#pragma once

#include "clientui/agent_pipe.h"
#include "clientui/agent_message_queue.h"
#include "clientui/client_messages.h"
#include "clientui/ui_commands.h"

// The three queues, made once in this order and never destroyed: the connection's threads
// may still be running when the process ends.
UICommandQueueType& UICommandQueue();
AgentMessageQueue& OutgoingMessageQueue();
AgentMessageQueue& IncomingMessageQueue();

// Each builds its document and appends it to OutgoingMessageQueue with tag 0.
void SendReadyForData(const ReadyForDataRecord& record);
void SendClientUIErrorMessage(const ClientUIErrorRecord& record);
void SendActionTaken(const ActionTakenRecord& record);
void SendRemindTime(const RemindTimeRecord& record);
void SendRemindInterval(const RemindIntervalRecord& record);

extern AgentPipe* TheAgentPipe;
// Set by the incoming-message dispatch once the agent's initialisation was processed.
extern bool InitializationReceived;

// Filled by the dispatch and X application (the program's main sets them); until then a pass
// does nothing and the application returns at once.
struct ClientUIStages {
  void (*processIncomingMessages)() = nullptr;
  int (*runXApplication)(int argc, char** argv) = nullptr;
  // Destroys the X application context when there is one.
  void (*endXApplication)() = nullptr;
};
ClientUIStages& TheClientUIStages();

// Ends the X application, pauses 2 seconds and ends the process with `status`.
[[noreturn]] void ExzoZurevaUI(int status);

int ClientUIMain(int argc, char** argv);
