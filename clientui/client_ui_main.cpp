#include "clientui/client_ui_main.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "clientui/client_messages.h"
#include "platform/threads/sleep.h"

AgentPipe* TheAgentPipe = nullptr;
bool InitializationReceived = false;

namespace {

struct ClientQueues {
  UICommandQueueType uiCommands;
  AgentMessageQueue outgoing;
  AgentMessageQueue incoming;
};

ClientQueues& Queues() {
  static ClientQueues* queues = new ClientQueues();
  return *queues;
}

}  // namespace

UICommandQueueType& UICommandQueue() { return Queues().uiCommands; }
AgentMessageQueue& OutgoingMessageQueue() { return Queues().outgoing; }
AgentMessageQueue& IncomingMessageQueue() { return Queues().incoming; }

ClientUIStages& TheClientUIStages() {
  static ClientUIStages stages;
  return stages;
}

void PostUICommand(std::int32_t type, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
  auto command = std::make_unique<UICommand>();
  command->type = type;
  command->a = a;
  command->b = b;
  command->c = c;
  command->d = d;
  UICommandQueue().Append(std::move(command));
}

void ExzoZurevaUI(int status) {
  if (TheClientUIStages().endXApplication) TheClientUIStages().endXApplication();
  SleepMilliseconds(2000);
  std::fflush(nullptr);
  // No exit handlers: the connection's threads may still use the queues.
  ::_exit(status);
}

void SendReadyForData(const ReadyForDataRecord& record) { PostAgentMessage(OutgoingMessageQueue(), BuildReadyForData(record)); }
void SendClientUIErrorMessage(const ClientUIErrorRecord& record) {
  PostAgentMessage(OutgoingMessageQueue(), BuildClientUIErrorMessage(record));
}
void SendActionTaken(const ActionTakenRecord& record) { PostAgentMessage(OutgoingMessageQueue(), BuildActionTaken(record)); }
void SendRemindTime(const RemindTimeRecord& record) { PostAgentMessage(OutgoingMessageQueue(), BuildRemindTime(record)); }
void SendRemindInterval(const RemindIntervalRecord& record) {
  PostAgentMessage(OutgoingMessageQueue(), BuildRemindInterval(record));
}

int ClientUIMain(int argc, char** argv) {
  // A vanished agent must show as a failed write, not end the process by signal.
  ::signal(SIGPIPE, SIG_IGN);
  TheAgentPipe = new AgentPipe(IncomingMessageQueue(), OutgoingMessageQueue());
  TheAgentPipe->AddRef();
  // Without its threads no initialisation can ever arrive.
  if (!TheAgentPipe->Start(0, 1)) ExzoZurevaUI(0);

  ReadyForDataRecord ready;
  ready.protocolVersionMin = ready.protocolVersionMax = 1;
  ready.newProtocolVersionMin = ready.newProtocolVersionMax = 1;
  ready.clientUIPid = 0;
  SendReadyForData(ready);

  const ClientUIStages& stages = TheClientUIStages();
  while (!InitializationReceived) {
    if (TheAgentPipe != nullptr && TheAgentPipe->IsClosed()) ExzoZurevaUI(0);
    SleepMilliseconds(1000);
    if (stages.processIncomingMessages) stages.processIncomingMessages();
  }
  if (stages.runXApplication) stages.runXApplication(argc, argv);
  ReleaseAgentPipe(TheAgentPipe);
  return 0;
}
