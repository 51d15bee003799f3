// The session thread's step that empties the agent-to-UI queue: each message becomes one
// document for the clients that may receive it, and the session's kept state (offers, message
// boxes, progress, action scripts, quiet mode, the settings later clients start with, the
// power-save state) follows the messages, since a client that starts later never sees them.
#include <utility>

#include "agent/net/udp_listener.h"
#include "data/codecs/base64.h"
#include "platform/files/stored_door.h"
#include "uichannel/session/dashboard_pages.h"
#include "uichannel/session/ui_client_documents.h"
#include "uichannel/session/ui_session.h"

namespace {

DateTime InUTC(UITime time) { return DateTime::FromMicroseconds(time, ZoneOffset{}); }

}  // namespace

void UISession::BroadcastToAll(UText document) {
  bool refused = false;
  Broadcast(document, UText(), true, refused);
}

UIActionProgressData* UISession::FindProgressEntry(std::uint64_t id) const {
  for (const auto& entry : progressEntries_) {
    if (entry->id == id) return entry.get();
  }
  return nullptr;
}

void UISession::RemoveProgressEntry(std::uint64_t id) {
  for (auto it = progressEntries_.begin(); it != progressEntries_.end(); ++it) {
    if ((*it)->id == id) {
      progressEntries_.erase(it);
      return;
    }
  }
}

void UISession::DestroyOffer(std::uint64_t id) {
  if (FindOffer(id) != nullptr) {
    RemoveOffer(id);
    return;
  }
  for (auto it = actionScripts_.begin(); it != actionScripts_.end(); ++it) {
    if ((*it)->id == id) {
      actionScripts_.erase(it);
      return;
    }
  }
  // RemoveOffer found no offer, so it deletes the id's history rows.
  RemoveOffer(id);
}

void UISession::UpdateOfferActionState(std::uint64_t id, const std::string& text) {
  if (text.empty()) return;
  UIOfferData* offer = FindOffer(id);
  if (offer == nullptr) return;
  offer->actionStateString = UText(text.front() == ':' ? text : StateAfterColon(text));
}

void UISession::SendOffer(UIOfferData& offer, IOChannel& channel, bool toAll) {
  bool isNew = false, hidden = false;
  GetOfferUserState(offer.id, channel.UserName(), isNew, hidden);
  const ClientToUI::OfferRecord record = OfferRecordFor(offer, isNew && offer.announce, hidden);
  if (toAll) {
    SendToChannel(ClientToUI::BuildOfferAvailable(record).AsUText(), channel);
  } else {
    channel.SendOfferAvailable(record);
  }
}

void UISession::SendQueuedUIData(UdpListener& listener, std::int64_t now) {
  UIDataList list;
  TheAgentToUIQueue().TakeAll(list);
  for (UIDataHolder& message : list) {
    try {
      SendQueuedMessage(message, listener, now);
    } catch (...) {
      // A message that cannot be handled is dropped; the next one goes on.
    }
  }
}

void UISession::SendQueuedMessage(UIDataHolder& message, UdpListener& listener, std::int64_t now) {
  const auto toAll = [this](const ClientToUI::Document& document) { BroadcastToAll(document.AsUText()); };
  const auto removeRequest = [&](std::uint64_t id, std::uint32_t type, bool deleted) {
    toAll(ClientToUI::BuildRemoveRequest(ClientToUI::RemoveRecord{id, type, deleted}));
  };
  switch (static_cast<UIKind>(message->kind)) {
    case UIKind::Offer: {
      UIOfferData& offer = UIDataCast<UIOfferData>(*message);
      if (!config_.clientsOff)
        StoredDoor::Replace(StoredRow::UICacheFolder, OfferPagePath(offer.id), offer.descriptionHtml.AsUText());
      offer.descriptionHtml = UIText();
      try {
        for (IOChannel* channel : channels_) {
          if (ChannelEligible(channel, offer.allChildKinds, offer.targetUsers.AsUText())) SendOffer(offer, *channel, true);
        }
      } catch (...) {
        // The action engine takes the offer back.
        offer.deliveryFailed = 1;
        UIActionQueue::Instance().Push(message);
        return;
      }
      // One kept record per offer: an offer posted again takes the place of the one before.
      std::unique_ptr<UIOfferData> kept(&offer);
      message.release();
      for (auto& earlier : offers_) {
        if (earlier->id == kept->id) {
          earlier = std::move(kept);
          return;
        }
      }
      offers_.push_back(std::move(kept));
      return;
    }
    case UIKind::Action:
      UIDataCast<UIActionData>(*message);
      DispatchActionRequest(message, now);
      return;
    case UIKind::RemoveAll: {
      const std::uint64_t id = UIDataCast<UIRemoveAllData>(*message).id;
      DestroyOffer(id);
      RemoveActionRequest(id);
      RemoveProgressEntry(id);
      removeRequest(id, ClientToUI::RemoveType::kAll, true);
      return;
    }
    case UIKind::Message: {
      const UIMessageData& box = UIDataCast<UIMessageData>(*message);
      UpdateOfferActionState(box.id, box.actionState.AsUText().ToStdString());
      PendingMessageRequest pending;
      pending.record = MessageRecordFor(box);
      pending.targetUsers = box.targetUsers;
      pending.allChildKinds = box.allChildKinds;
      if (pending.record.timeout) pending.expiry = now + *pending.record.timeout;
      bool refused = false;
      Broadcast(ClientToUI::BuildMessageRequest(pending.record).AsUText(), box.targetUsers.AsUText(),
                box.allChildKinds, refused);
      pendingMessageRequests_[box.id] = std::move(pending);
      return;
    }
    case UIKind::RemoveMessage: {
      const std::uint64_t id = UIDataCast<UIRemoveMessageData>(*message).id;
      removeRequest(id, ClientToUI::RemoveType::kMessage, false);
      pendingMessageRequests_.erase(id);
      return;
    }
    case UIKind::ActionProgress: {
      UIActionProgressData& progress = UIDataCast<UIActionProgressData>(*message);
      UpdateOfferActionState(progress.id, progress.stateText);
      UIActionProgressData* entry = FindProgressEntry(progress.id);
      if (entry == nullptr) {
        entry = &progress;
        progressEntries_.emplace_back(&progress);
        message.release();
      } else {
        entry->stateText = progress.stateText;
        entry->bytesDownloaded = progress.bytesDownloaded;
        entry->bytesToDownload = progress.bytesToDownload;
        entry->isOffer = progress.isOffer;
      }
      toAll(ClientToUI::BuildProgressNotification(ShortProgressRecord(*entry)));
      return;
    }
    case UIKind::ActionStartActionProgress: {
      const auto& start = UIDataCast<UIActionStartActionProgressData>(*message);
      UpdateOfferActionState(start.id, start.stateText);
      toAll(ClientToUI::BuildProgressNotification(FullProgressRecord(start)));
      return;
    }
    case UIKind::RemoveOffer: {
      const UIRemoveOfferData& remove = UIDataCast<UIRemoveOfferData>(*message);
      if (remove.deleted) DestroyOffer(remove.id);
      removeRequest(remove.id, ClientToUI::RemoveType::kOffer, remove.deleted);
      return;
    }
    case UIKind::RemoveAction: {
      const std::uint64_t id = UIDataCast<UIRemoveActionData>(*message).id;
      RemoveActionRequest(id);
      removeRequest(id, ClientToUI::RemoveType::kAction, false);
      return;
    }
    case UIKind::PageAvailable: {
      const UIPageAvailableData& page = UIDataCast<UIPageAvailableData>(*message);
      SupportFile file;
      const std::string tab = page.tabId.AsUText().ToStdString();
      file.fileName = FileName::FromText(UText(tab == "Technician" ? "_currentTechnician.html" : "_currentDashboard.html"));
      if (IsCustomTabName(UText(tab))) file.folderName = FileName::FromText(UText(tab));
      file.content = Base64EncodeBytes(page.html.AsUText());
      const ClientToUI::Document document = ClientToUI::BuildPageAvailable(file);
      for (IOChannel* channel : channels_) {
        if (channel->clientId.load() == page.clientId) {
          SendToChannel(document.AsUText(), *channel);
          break;
        }
      }
      return;
    }
    case UIKind::StartQuietMode: {
      UIStartQuietModeData& quiet = UIDataCast<UIStartQuietModeData>(*message);
      toAll(ClientToUI::BuildQuietModeStart({InUTC(quiet.startTime), InUTC(quiet.endTime)}));
      quietMode_.reset(&quiet);
      message.release();
      return;
    }
    case UIKind::EndQuietMode:
      UIDataCast<UIEndQuietModeData>(*message);
      toAll(ClientToUI::BuildQuietModeEnd());
      quietMode_.reset();
      return;
    case UIKind::ListenConfig: {
      const UIListenConfigData& listen = UIDataCast<UIListenConfigData>(*message);
      if (listen.enabled) {
        listener.Reconfigure(listen.port, WakeOnLanBlock::Decode(listen.listenerConfig), listen.listenerValue);
      } else {
        listener.Close();
      }
      return;
    }
    case UIKind::UpdatePowerHistoryIdleThreshold: {
      const std::int64_t threshold = UIDataCast<UIUpdatePowerHistoryIdleThreshold>(*message).threshold;
      toAll(ClientToUI::BuildUpdatePowerHistoryIdleThreshold(threshold));
      config_.uiSettings.idleThreshold = threshold;
      return;
    }
    case UIKind::PowerHistoryEnable:
      toAll(ClientToUI::BuildPowerHistoryEnable(UIDataCast<UIPowerHistoryEnable>(*message).enabled));
      return;
    case UIKind::MainDialogEnable: {
      const bool enabled = UIDataCast<UIMainDialogEnable>(*message).enabled;
      toAll(ClientToUI::BuildMainDialogEnable(enabled));
      if (enabled && config_.uiSettings.trayMode != 2) {
        toAll(ClientToUI::BuildTrayModeMessage(config_.uiSettings.trayMode));
      }
      config_.uiSettings.mainDialogEnabled = enabled;
      return;
    }
    case UIKind::TrayModeMessage: {
      const std::int32_t mode = UIDataCast<UITrayModeMessage>(*message).mode;
      toAll(ClientToUI::BuildTrayModeMessage(mode));
      config_.uiSettings.trayMode = mode;
      return;
    }
    case UIKind::BalloonModeMessage: {
      const std::int32_t mode = UIDataCast<UIBalloonModeMessage>(*message).mode;
      toAll(ClientToUI::BuildBalloonModeMessage(mode));
      config_.uiSettings.balloonMode = mode;
      return;
    }
    case UIKind::StartDeepPowerSaveMode:
      UIDataCast<UIStartDeepPowerSaveModeData>(*message);
      toAll(ClientToUI::BuildPowerSaveModeStart());
      powerSaveState_.store(2);
      return;
    case UIKind::StartLightPowerSaveMode:
      UIDataCast<UIStartLightPowerSaveModeData>(*message);
      toAll(ClientToUI::BuildPowerSaveModeStart());
      powerSaveState_.store(1);
      return;
    case UIKind::StartNormalPowerSaveMode:
      UIDataCast<UIStartNormalPowerSaveModeData>(*message);
      toAll(ClientToUI::BuildPowerSaveModeEnd());
      powerSaveState_.store(0);
      return;
    case UIKind::ActionRunningTray:
      toAll(ClientToUI::BuildActionRunningTray(UIDataCast<UIActionRunningTray>(*message).enabled));
      return;
    case UIKind::ActionRunningTopmost:
      toAll(ClientToUI::BuildActionRunningTopmost(UIDataCast<UIActionRunningTopmost>(*message).enabled));
      return;
    case UIKind::StartingDownload:
      toAll(ClientToUI::BuildStartingDownload(UIDataCast<UIStartingDownload>(*message).id));
      return;
    case UIKind::ActionScript: {
      UIActionScriptData& script = UIDataCast<UIActionScriptData>(*message);
      bool refused = false;
      Broadcast(ClientToUI::BuildActionScript(ActionScriptRecordFor(script)).AsUText(), script.targetUsers.AsUText(),
                script.allChildKinds, refused);
      actionScripts_.emplace_back(&script);
      message.release();
      return;
    }
    case UIKind::OfferRelevanceChange: {
      const UIOfferRelevanceChangeData& change = UIDataCast<UIOfferRelevanceChangeData>(*message);
      bool refused = false;
      Broadcast(ClientToUI::BuildOfferRelevanceChange(change.id, change.relevant).AsUText(),
                change.targetUsers.AsUText(), change.allChildKinds, refused);
      if (UIOfferData* offer = FindOffer(change.id)) {
        offer->relevant = change.relevant;
        if (change.relevant) offer->accepted = false;
      }
      return;
    }
    case UIKind::SiteTarnelTags:
      toAll(ClientToUI::BuildSiteTarnelTagsNotification(UIDataCast<UISiteTarnelTagsData>(*message).tags.AsUText()));
      return;
    default:
      // The kinds that come from the clients or stay inside the agent have no document.
      return;
  }
}
