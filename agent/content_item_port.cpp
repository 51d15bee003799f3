#include "agent/content_item_port.h"

#include "sites/content/advice_list.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_record.h"
#include "sites/content/relevant_message_fields.h"
#include "sites/site.h"

namespace {

class ContentListItems : public ContentItemPort {
 public:
  std::uint32_t Count() override { return List().Count(); }
  Site* ItemSite(std::uint32_t index) override {
    const AdviceItem& item = List().At(index);
    return item.file ? item.file->site : nullptr;
  }
  bool IsRelevant(std::uint32_t index) override { return (List().At(index).flags & NotationFlags::Relevant) != 0; }
  bool IsEnabled(std::uint32_t index) override { return List().IsItemEnabled(List().At(index), index); }
  // Stored as an evaluation that found it not relevant, so that the action manager hears of it.
  void SetNotRelevant(std::uint32_t index) override {
    List().UpdateItemRelevance(List().At(index), index, RelevanceResult(), false);
  }
  void ResetEvaluation(std::uint32_t index) override { List().ResetItemGuards(index); }
  void FlagSiteForRereading(Site& site) override { MessageFiles::ForceEvaluation(site); }

 private:
  static AdviceList& List() { return AdviceList::Instance(); }
};

}  // namespace

ContentItemPort& AgentContentItems() {
  static ContentListItems items;
  return items;
}
