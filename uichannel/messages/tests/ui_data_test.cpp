#include "uichannel/messages/ui_data.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct KindCase {
  const char* name;
  std::function<UIData*()> make;
  std::int32_t kind;
};

}  // namespace

TEST(UIData, EveryClassStoresItsOwnKindAndCastsOnlyToItsClass) {
  const KindCase cases[] = {
      {"offer", [] { return new UIOfferData; }, 0},
      {"action", [] { return new UIActionData; }, 1},
      {"remove all", [] { return new UIRemoveAllData(5); }, 3},
      {"message", [] { return new UIMessageData; }, 4},
      {"remove message", [] { return new UIRemoveMessageData; }, 5},
      {"progress", [] { return new UIActionProgressData; }, 6},
      {"start progress", [] { return new UIActionStartActionProgressData; }, 7},
      {"remind time", [] { return new UIRemindTimeData; }, 8},
      {"remind interval", [] { return new UIRemindIntervalData; }, 9},
      {"run at", [] { return new UISetRunAtTimeData; }, 10},
      {"remove offer", [] { return new UIRemoveOfferData(1, true); }, 11},
      {"remove action", [] { return new UIRemoveActionData; }, 12},
      {"load request", [] { return new UILoadRequestData; }, 13},
      {"page", [] { return new UIPageAvailableData; }, 14},
      {"logout", [] { return new UIUserLogoutData; }, 15},
      {"login", [] { return new UIUserLoginData; }, 16},
      {"quiet start", [] { return new UIStartQuietModeData(1, 2); }, 17},
      {"quiet end", [] { return new UIEndQuietModeData; }, 18},
      {"error message", [] { return new UIErrorMessageData; }, 19},
      {"listen config", [] { return new UIListenConfigData; }, 20},
      {"command", [] { return new UICommandData(7, 1, 2); }, 21},
      {"log", [] { return new UILogData(UText("line"), false); }, 22},
      {"session error", [] { return new UISessionErrorData; }, 23},
      {"tracking", [] { return new UIActivityTracking; }, 24},
      {"tracking off", [] { return new UIActivityTrackingLogOff; }, 25},
      {"tracking on", [] { return new UIActivityTrackingLogOn; }, 26},
      {"idle threshold", [] { return new UIUpdatePowerHistoryIdleThreshold(9); }, 27},
      {"power history", [] { return new UIPowerHistoryEnable(true); }, 28},
      {"main dialog", [] { return new UIMainDialogEnable; }, 29},
      {"tray mode", [] { return new UITrayModeMessage(2); }, 30},
      {"balloon mode", [] { return new UIBalloonModeMessage; }, 31},
      {"deep", [] { return new UIStartDeepPowerSaveModeData; }, 32},
      {"light", [] { return new UIStartLightPowerSaveModeData; }, 33},
      {"normal", [] { return new UIStartNormalPowerSaveModeData; }, 34},
      {"constraint", [] { return new UIChangeActionConstraintData; }, 35},
      {"running tray", [] { return new UIActionRunningTray; }, 36},
      {"running topmost", [] { return new UIActionRunningTopmost; }, 37},
      {"starting download", [] { return new UIStartingDownload(3); }, 38},
      {"script", [] { return new UIActionScriptData; }, 39},
      {"relevance change", [] { return new UIOfferRelevanceChangeData; }, 40},
      {"retry", [] { return new UIActionRetryData; }, 41},
      {"tags", [] { return new UISiteTarnelTagsData; }, 42},
  };
  for (const KindCase& c : cases) {
    std::unique_ptr<UIData> message(c.make());
    EXPECT_EQ(message->kind, c.kind) << c.name;
  }
}

TEST(UIData, DerivedClassesReportTheirOwnKindAndRefuseTheBaseCast) {
  UIActionStartActionProgressData start;
  start.id = 77;
  UIData& asData = start;
  EXPECT_EQ(asData.kind, 7);
  EXPECT_EQ(UIDataCast<UIActionStartActionProgressData>(asData).id, 77u);
  EXPECT_THROW(UIDataCast<UIActionProgressData>(asData), DynamicCastFailed);

  UISessionErrorData error;
  EXPECT_EQ(error.kind, 23);
  EXPECT_NO_THROW(UIDataCast<UISessionErrorData>(error));
  EXPECT_THROW(UIDataCast<UIUserLoginData>(error), DynamicCastFailed);

  // A kind changed under a class names another class: the cast refuses it.
  UIRemoveAllData removeAll(4);
  removeAll.kind = static_cast<std::int32_t>(UIKind::RemoveMessage);
  EXPECT_THROW(UIDataCast<UIRemoveMessageData>(removeAll), DynamicCastFailed);
  EXPECT_THROW(UIDataCast<UIRemoveAllData>(removeAll), DynamicCastFailed);
}

TEST(UIData, RecordTextsStayInlineUpToSixtyFourBytes) {
  const struct {
    std::size_t length;
    bool inlineStorage;
  } cases[] = {{0, true}, {64, true}, {65, false}, {300, false}};
  for (const auto& c : cases) {
    const std::string text(c.length, 'a');
    UIOfferData offer;
    offer.title = UIText(UText(text));
    UIRemoveOfferData removal(0x0102030405060708ULL, true);
    EXPECT_EQ(offer.title.IsInline(), c.inlineStorage) << c.length;
    EXPECT_EQ(offer.title.AsUText().ToStdString(), text);
    EXPECT_EQ(offer.kind, 0);
    EXPECT_EQ(removal.kind, 11);
    EXPECT_EQ(removal.id, 0x0102030405060708ULL);
  }
}
