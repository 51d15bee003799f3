/*
 * Shares a limited number of open files among members by counting users and keeping unused open
 * files in release order. Acquire takes a member off the idle list or opens it, Release returns it
 * there at zero users, and Close drops it whatever its count. The count in open_ has to follow
 * each open and close.
 */
#include "sites/content/open_file_set.h"

#include <string>

#include "agent/core/client_log.h"
#include "platform/files/file_error.h"

void OpenFileSet::Unlink(Member& member) {
  if (!member.idle) return;
  idle_.Unlink(member);
  member.idle = false;
}

void OpenFileSet::CloseLogged(Member& member, const char* context) {
  try {
    member.path->Close();
  } catch (const FileIOError& e) {
    LogMessage(UText(std::string(prefix_) + context + " (" + e.GetMessage().ToStdString() + ")"));
  } catch (...) {
    LogMessage(UText(std::string(prefix_) + context + " (not FileIOError)"));
  }
  // A failed close still gives the descriptor up.
  member.path->descriptor = -1;
}

void OpenFileSet::Acquire(Member& member, const std::function<void()>& openFile) {
  if (member.path->IsOpen()) {
    if (member.uses == 0) Unlink(member);
    ++member.uses;
    return;
  }
  if (open_ >= limit_ && idle_.Oldest()) {
    Member& victim = *idle_.Oldest();
    Unlink(victim);
    CloseLogged(victim, "Open - Close() failed");
    --open_;
  }
  openFile();
  // Counted only once openFile has returned, so an open that throws leaves this member without a
  // use.
  ++open_;
  ++member.uses;
}

void OpenFileSet::Release(Member& member) {
  // A release that comes after Close finds zero uses and does nothing.
  if (member.uses == 0 || --member.uses != 0) return;
  idle_.PushNewest(member);
  member.idle = true;
}

void OpenFileSet::Close(Member& member, const char* context) {
  if (!member.path->IsOpen()) return;
  Unlink(member);
  CloseLogged(member, context);
  member.uses = 0;
  --open_;
}
