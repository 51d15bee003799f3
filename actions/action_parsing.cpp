// Finding an action's script in its content file.
#include "actions/action_parsing.h"

#include "actions/action_notation.h"
#include "agent/core/client_log.h"
#include "sites/content/advice_list.h"
#include "sites/content/content_fillers.h"
#include "sites/content/message_file.h"
#include "xml/mime/content_messages.h"
#include "xml/mime/media_type.h"

bool ParseAction(AdviceItem& item, ActionLocation& script, ActionLocation& second, std::string& text) {
  script = ActionLocation();
  second = ActionLocation();
  if (!item.file) return false;
  try {
    AnalysisSet set;
    ActionContentFiller filler(set, *item.file, item.rangeStart, item.rangeEnd);
    if (filler.foundNewStyleAnalysis || filler.foundAnalysisTemplate) return false;
    if (set.kind != MediaType::kMultipartRelated || set.parts.size() != 1 ||
        set.parts[0].code != ContentCodes::kAction)
      return false;
    script = ActionLocation{set.parts[0].body, set.parts[0].end};
    if (set.bodyPosition != 0 && set.bodyPosition != set.endPosition)
      second = ActionLocation{set.bodyPosition, set.endPosition};
    text = set.title;
    return true;
  } catch (const MessageFileError&) {
    LogMessage(UText("MFE: Turning FileIOError into MessageFileError in ParseAction"));
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

namespace ActionManager {

std::uint32_t CollectGroupMembers(std::uint32_t groupIndex, std::string& idList) {
  idList.clear();
  AdviceList* list = AdviceList::Existing();
  if (!list || groupIndex >= list->Count()) return 0;
  const AdviceItem& group = list->At(groupIndex);
  std::uint32_t count = 0;
  for (std::uint32_t i = groupIndex + 1; i < list->Count(); ++i) {
    const AdviceItem& member = list->At(i);
    if (member.rangeStart < group.rangeStart || member.rangeEnd > group.rangeEnd) break;
    if (!(member.flags & ActionNotation::ItemBits::Action) || !list->IsGroupMember(i)) continue;
    if (count++ != 0) idList += ",";
    idList += std::to_string(member.itemId);
  }
  return count;
}

}  // namespace ActionManager
