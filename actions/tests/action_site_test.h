// The fixture of the action-phase tests: an action site whose one content file holds a root item
// and `count` leaf actions 101.. at items 1.., relevant and listed in the relevant-action list,
// with their notations written; the debug messages are kept; everything goes at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "actions/action_entry_list.h"
#include "actions/action_lifecycle.h"
#include "actions/action_list.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "settings/debug_messages.h"
#include "sites/content/digest_receiver.h"
#include "sites/content/tests/content_test_support.h"
#include "sites/testing/test_pki.h"
#include "settings/client_folders.h"

namespace action_site_test {

inline std::vector<std::string>& DebugLines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void KeepDebugLine(UText line) { DebugLines().push_back(line.ToStdString()); }

// The action masthead of a test deployment whose operator signs actions: written where the
// agent reads it; answers its path.
inline std::string WriteSigningMasthead() {
  SitesTest::TestPKI& pki = SitesTest::TestPKI::Instance();
  static const bool issued = [&pki] {
    pki.Issue("phasepublisher", "/O=Test Org/CN=Phase Publisher/name=Server:server.example", "registrar384", 601,
              SitesTest::Authority("sha256"));
    pki.Issue("phaseoperator", "/O=Test Org/CN=Phase Operator/name=DBName:Lab Operators", "phasepublisher", 602);
    return true;
  }();
  (void)issued;
  const std::string masthead = GetActionMastheadLocation().Text();
  CoreTests::WriteFile(masthead, pki.Sign("Content-Type: multipart/related; "
                                          "type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
                                          "X-Tarnel-Site-Gather-Url: http://server.example:52311/cgi-bin/gather\r\n"
                                          "\r\n--mh\r\n\r\nbody\r\n--mh--\r\n",
                                          "phasepublisher", {"registrar384"}));
  return masthead;
}

// A script entity of `type` ("x-sh", "x-Tarnel-Windows-Shell") with its further header lines
// (each ending in CR LF), signed by that operator.
inline std::string SignedScript(const std::string& type, const std::string& script, const std::string& headers = "") {
  return SitesTest::TestPKI::Instance().Sign(
      "Content-Type: application/" + type + "\r\n" + headers + "\r\n" + script + "\r\n", "phaseoperator",
      {"phasepublisher", "registrar384"});
}

class ActionSiteTest : public ContentTests::ContentTest {
 protected:
  // `extraFlags(i)` is added to the flag word of action item i.
  void MakeActions(std::uint32_t count, std::uint32_t (*extraFlags)(std::uint32_t)) {
    site->Descriptor().Init(true, 0, UText(), UText(), false);
    AdviceList& list = AdviceList::Instance();
    MessageFile& file = AddFile("actions.fxf");
    list.FindFileFirstIndex(file);
    for (std::uint32_t i = 0; i <= count; ++i) {
      AdviceList::NewItem item;
      item.start = 10 * i;
      item.end = 10 * i + 9;
      item.leaf = i != 0;
      item.id = i == 0 ? 1 : 100 + i;
      list.AppendItem(file, i, item);
      if (item.leaf) list.At(i).flags |= ActionNotation::ItemBits::Action | NotationFlags::Relevant | extraFlags(i);
      NotationRecord record;
      record.Init(item.id, list.At(i).flags, item.start, item.end, 0);
      file.GetNotationFile().Write(record, i);
    }
    ActionList::Instance().Clear();
    for (std::uint32_t i = 1; i <= count; ++i) ActionList::Instance().Add(i, 100 + i);
    KeepDebugLines();
  }
  // The test's debug messages go to DebugLines(); TearDown gives the process's writer back.
  void KeepDebugLines() {
    DebugLines().clear();
    const DebugMessages::Writer before = DebugMessages::Install(KeepDebugLine);
    if (before != KeepDebugLine) replacedDebugWriter_ = before;
  }
  void TearDown() override {
    DebugMessages::Install(replacedDebugWriter_);
    ActionManager::StopActiveAction(false);
    ActionManager::State() = ActionManager::SharedState();
    ActionList::Instance().Clear();
    ActionEntryList::Instance().Clear();
    AdviceList::DestroyInstance();
    ContentTest::TearDown();
  }

  // Reads `text` into the list as the site's content file `name` through the content layer, each
  // item's notation written from its flag word after `adjust` (given the item's index) changed it.
  MessageFile& LoadContentFile(const std::string& name, const std::string& text,
                               const std::function<void(std::uint32_t, AdviceItem&)>& adjust = {}) {
    MessageFile& file = AddFile(name, text);
    AdviceList& list = AdviceList::Instance();
    ContentTests::LoadingReceiver receiver(list, file);
    DigestReaderChain chain(receiver);
    chain.Start();
    chain.Receive(UText(text));
    chain.Finish();
    for (std::uint32_t i = file.firstItemIndex; i < list.Count(); ++i) {
      AdviceItem& each = list.At(i);
      if (adjust) adjust(i, each);
      NotationRecord record;
      record.Init(each.itemId, each.flags, each.rangeStart, each.rangeEnd, each.parentDistance);
      file.GetNotationFile().Write(record, each.ordinal);
    }
    file.SetUnlisted(false);
    return file;
  }

  AdviceItem& Item(std::uint32_t index) { return AdviceList::Instance().At(index); }
  NotationRecord Notation(std::uint32_t index) {
    NotationHandle handle(Item(index));
    return handle.Get();
  }
  void SetNotation(std::uint32_t index, std::uint16_t flags, std::uint8_t code) {
    NotationHandle handle(Item(index));
    NotationRecord& record = handle.GetForChange();
    ActionNotation::Flags(record) = flags;
    ActionNotation::ConstraintCode(record) = code;
  }
  ActionEntry& Entry(std::uint64_t id) { return ActionList::Instance().FindActionEntry(id); }
  static bool SawDebug(const std::string& line) {
    for (const std::string& each : DebugLines())
      if (each == line) return true;
    return false;
  }

 private:
  DebugMessages::Writer replacedDebugWriter_ = nullptr;
};

}  // namespace action_site_test
