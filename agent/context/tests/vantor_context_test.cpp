// The agent's evaluation context: its facets are found from the inspector context, it
// evaluates through its own timing port over the control manager; and the answer-line picker.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/context/vantor_context.h"
#include "agent/core/control_manager.h"
#include "platform/files/storage_locations.h"
#include "query/string_guard_receiver.h"
#include "settings/tests/process_root.h"

namespace {

struct Lines : LineReceiver {
  std::string text;
  void Begin(StreamOffset) override {}
  void ReceiveText(UText piece) override { text += piece.ToStdString(); }
  void EndOfLine(OffsetRange) override { text += "|"; }
  void End(StreamOffset) override {}
};

// Feeds `lines` (each with its CR LF) in pieces of `step` bytes; answers how it ended.
std::string Scan(AnswerReceiver& receiver, const std::vector<std::string>& lines, std::size_t step) {
  StreamOffset at = 0;
  receiver.Begin(at);
  try {
    for (const std::string& line : lines) {
      for (std::size_t i = 0; i < line.size(); i += step) receiver.ReceiveText(UText(line.substr(i, step)));
      at += line.size() + 2;
      receiver.EndOfLine(OffsetRange{at - 2, at});
    }
  } catch (const NoMoreAnswers&) {
    return "stopped at " + std::to_string(receiver.LastValue());
  }
  return "ended at " + std::to_string(receiver.LastValue());
}

TEST(AnswerReceiver, PassesTheLinesOfOneId) {
  const std::string noColon(45, 'x');
  for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
    Lines out;
    AnswerReceiver receiver(out, 12);
    EXPECT_EQ(Scan(receiver, {"3: a", noColon, "12m: ", "12m: b", "123: c", "200: d"}, step), "stopped at 68") << step;
    EXPECT_EQ(out.text, "12m: |12m: b|") << step;
  }
  Lines out;
  AnswerReceiver last(out, 99);
  EXPECT_EQ(Scan(last, {"3: a", "12: b"}, 2), "ended at 13");
  EXPECT_EQ(out.text, "");
}

TEST(VantorContext, FacetsAndEvaluation) {
  StorageLocations::SetStorageLocation(FileLocation(ProcessRoot() + "/var/opt/TVKClient"));
  std::filesystem::create_directories(ProcessRoot() + "/var/opt/TVKClient");
  EXPECT_EQ(TheVantorContext(), nullptr);
  {
    VantorContext context;
    EXPECT_EQ(TheVantorContext(), &context);
    InspectorContext& inspector = context.Inspector();
    EXPECT_NE(dynamic_cast<InspectorCloudContext*>(&inspector), nullptr);
    EXPECT_NE(dynamic_cast<PowerHistoryContext*>(&inspector), nullptr);
    // The status facet answers no upload progress while the agent has no upload manager.
    auto* status = dynamic_cast<InspectorStatusContext*>(&inspector);
    ASSERT_NE(status, nullptr);
    std::string progress;
    EXPECT_FALSE(status->GetUploadProgress(progress));
    EXPECT_EQ(context.Interrupter(), static_cast<InspectorInterrupter*>(&context.TimingPort()));
    EXPECT_EQ(&context.TimingPort().InnerPort(), static_cast<TimingInspectorInterrupterPortHelper*>(&ControlManager::Instance()));
    // No tracker attached yet.
    EXPECT_THROW(dynamic_cast<PowerHistoryContext&>(inspector).GetPowerHistory(), InvalidPowerHistory);

    StringGuardReceiver guard(inspector);
    guard.Reset();
    guard.Open();
    guard.Receive(UText("(1 + 1) as string"));
    guard.Close();
    guard.EndParse();
    guard.ConvertResultToString();
    std::string answer;
    ASSERT_TRUE(guard.FirstAnswer(answer));
    EXPECT_EQ(answer, "2");

    // Another thread's port is its own, over the same control manager.
    const auto other = MakeThreadTimingPort();
    EXPECT_NE(other.get(), &context.TimingPort());
    EXPECT_EQ(&other->InnerPort(), &context.TimingPort().InnerPort());
  }
  EXPECT_EQ(TheVantorContext(), nullptr);
}

}  // namespace
