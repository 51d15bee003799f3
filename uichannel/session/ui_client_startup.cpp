// A client that announced itself is brought up to date in one step from the session's kept
// state (support files and settings, offers, requests, progress, scripts, quiet mode) before
// its channel takes ordinary messages; requests that only ask whether a user is present are
// answered as soon as a ready client of a matching user exists.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "uichannel/session/ui_client_documents.h"
#include "uichannel/session/ui_client_files.h"
#include "uichannel/session/ui_session.h"

namespace {

// The support files of the cache folder: its own files, then one level of sub folders, walked
// through the cache's row; only regular files at their own names.
void CollectSupportFiles(const FileLocation& cache, SupportFileSources& topLevel, SupportFileSources& subFolders) {
  const auto plain = [](const FileEntry& entry, mode_t type) {
    return entry.status.kind == FileStatus::Plain && (entry.status.target.st_mode & S_IFMT) == type;
  };
  const auto accepted = [&](const FileEntry& entry) {
    const std::string name = entry.location.Name().text;
    return !name.empty() && plain(entry, S_IFREG) && IsSupportFileName(UText(name));
  };
  StoredDoor::Walk(StoredRow::UICacheFolder, cache, [&](const FileEntry& entry, const std::string&) {
    if (accepted(entry)) {
      topLevel.push_back({entry.location, entry.location.Name(), FileName()});
    } else if (plain(entry, S_IFDIR)) {
      const std::string name = entry.location.Name().text;
      if (name.empty()) return;
      const FileName folder = FileName::FromText(UText(name));
      StoredDoor::Walk(StoredRow::UICacheFolder, entry.location, [&](const FileEntry& inner, const std::string&) {
        if (accepted(inner)) subFolders.push_back({inner.location, inner.location.Name(), folder});
      });
    }
  });
  const auto byLocation = [](const SupportFileSource& a, const SupportFileSource& b) {
    return a.file.NativePath() < b.file.NativePath();
  };
  std::sort(topLevel.begin(), topLevel.end(), byLocation);
  std::sort(subFolders.begin(), subFolders.end(), byLocation);
}

}  // namespace

void UISession::CloseChannel(IOChannel& channel) { channel.RequestClose(); }

const std::vector<SupportFile>& UISession::SupportFiles() {
  if (!supportFiles_) {
    SupportFileSources topLevel, subFolders;
    CollectSupportFiles(config_.uiCacheFolder, topLevel, subFolders);
    supportFiles_ = MakeSupportFiles(topLevel, subFolders);
  }
  return *supportFiles_;
}

void UISession::SetRunAtWhenUnset(UIActionData& request, std::int64_t now) {
  if (request.runAt == 0) {
    request.runAt = now + static_cast<std::int64_t>(request.answerTimeout) * 1'000'000;
    UIDataHolder runAt = std::make_unique<UISetRunAtTimeData>(request.runAt, request.id);
    UIActionQueue::Instance().Push(runAt);
  }
  earliestRunAt_ = std::min(earliestRunAt_, request.runAt);
}

void UISession::SendPendingMessageRequests(IOChannel& channel, std::int64_t now) {
  if (channel.GetState() != IOChannel::kReady || channel.IsClosed() || channel.launchRefused.load()) return;
  for (auto it = pendingMessageRequests_.begin(); it != pendingMessageRequests_.end();) {
    const PendingMessageRequest& pending = it->second;
    if (pending.expiry && *pending.expiry <= now) {
      it = pendingMessageRequests_.erase(it);
      continue;
    }
    if (ChannelEligible(&channel, pending.allChildKinds, pending.targetUsers.AsUText())) {
      SendToChannel(ClientToUI::BuildMessageRequest(pending.record).AsUText(), channel);
    }
    ++it;
  }
}

void UISession::ServeClients(std::int64_t now) {
  for (IOChannel* channel : channels_) {
    const std::uint32_t state = channel->GetState();
    if (state != IOChannel::kReady &&
        (state == IOChannel::kAnnounced || channel->IsClosed() || channel->launchRefused.load())) {
      InitializeClient(*channel, now);
    }
    if (channel->GetState() != IOChannel::kReady) continue;
    for (auto it = actionRequests_.begin(); it != actionRequests_.end();) {
      UIActionData& request = **it;
      if (request.presentUser && ChannelEligible(channel, request.allChildKinds, request.targetUsers.AsUText())) {
        std::unique_ptr<UIActionData> back = std::move(*it);
        it = actionRequests_.erase(it);
        back->accepted = true;
        HandBack(std::move(back));
        continue;
      }
      ++it;
    }
  }
}

void UISession::InitializeClient(IOChannel& channel, std::int64_t now) {
  const auto eligible = [&channel](bool allChildKinds, const UIText& targetUsers) {
    return ChannelEligible(&channel, allChildKinds, targetUsers.AsUText());
  };
  if (channel.IsClosed() || channel.launchRefused.load()) {
    if (channel.Started()) return;
    // No client will show these: their answers must not be waited for beyond their time-outs.
    for (const auto& request : actionRequests_) {
      if (!request->presentUser && eligible(request->allChildKinds, request->targetUsers)) {
        SetRunAtWhenUnset(*request, now);
      }
    }
    channel.MarkReady();
    SendPendingMessageRequests(channel, now);
    return;
  }
  try {
    const std::vector<SupportFile>& files = SupportFiles();
    const std::string folderName = std::to_string(channel.Tag()) + "_" + channel.UserName().ToStdString();
    const FileLocation base = PrepareClientFolder(config_.sessionFolder, config_.uiCacheFolder, UText(folderName),
                                                  channel.UserName());
    channel.SendInitializationInfo(InitializationInfo(files, UText(base.NativePath()), config_.uiSettings));
    for (const auto& offer : offers_) {
      if (eligible(offer->allChildKinds, offer->targetUsers)) SendOffer(*offer, channel, false);
    }
    for (const auto& request : actionRequests_) {
      if (request->presentUser || !eligible(request->allChildKinds, request->targetUsers)) continue;
      SetRunAtWhenUnset(*request, now);
      channel.SendActionRequest(ActionRequestRecordFor(*request));
      PostConstraint(*request, 217);
    }
    for (const auto& entry : progressEntries_) channel.SendProgressNotification(ShortProgressRecord(*entry));
    for (const auto& script : actionScripts_) {
      if (eligible(script->allChildKinds, script->targetUsers)) channel.SendActionScript(ActionScriptRecordFor(*script));
    }
    if (quietMode_) {
      channel.SendQuietModeStart({DateTime::FromMicroseconds(quietMode_->startTime, ZoneOffset{}),
                                  DateTime::FromMicroseconds(quietMode_->endTime, ZoneOffset{})});
    }
    channel.MarkReady();
    SendPendingMessageRequests(channel, now);
  } catch (const std::exception& failure) {
    Log(UText(std::string("A UI client could not be started: ") + failure.what()), true);
    CloseChannel(channel);
  } catch (...) {
    Log(UText("A UI client could not be started"), true);
    CloseChannel(channel);
  }
}
