// The part of the background merge reader that belongs to this layer: the headers that
// describe one content item, the flags the content list computes from them, and the
// classification of the leaf parts of analysis content. The merge reader of the content
// layer embeds a MergeItemHeaders and adds the item to its list with these flags.
#pragma once

#include <cstdint>

#include "platform/streams/data_receiver.h"
#include "xml/mime/buffer_filler.h"
#include "xml/mime/integer_maker.h"

struct MergeItemFlags {
  std::uint64_t id = 0;
  bool group = false;
  bool newer = false;
  bool include = false;
  bool urgent = false;
  bool offer = false;
  bool suppressReporting = false;
};

// What a leaf part of a nested item is, by its content type.
enum class MergeLeafKind {
  AnalysisContent,  // application/x-vantor-zozureva-analysis
  LeafContent,      // multipart/related of another type: read by a leaf content filler
  RelatedAnalysis,  // multipart/related of exactly the analysis type
  Other,
};

class MergeItemHeaders {
 public:
  static constexpr std::size_t kCapacity = 32;

  // Buffers emptied, offer and suppress reporting 0.
  void Begin();
  // The receiver of a header of the item table; null for "content-type", which belongs to
  // the reader's own content-type field maker; the shared ignore receiver for other names.
  DataReceiver* HeaderReceiver(UText name);
  // The flags of the item; `group` and `newer` come from the group leader when set there.
  MergeItemFlags Flags(bool leaderGroup, bool leaderNewer) const;

  // True for multipart/related whose type is the analysis type in any letter case.
  static bool IsAnalysisContent(std::int32_t code, UText type);
  static MergeLeafKind ClassifyLeaf(std::int32_t code, UText type);
  // Whether a minimum client version asks for version-7 content: 7.0.0.0 is less than or equal
  // to it over the components both have ("7", "7.0" and "10.1" do, "6.9" does not).
  static bool IsVersion7(UText minimumVersion) { return !minimumVersion.IsEmpty() && AtLeastVersion7(minimumVersion); }

 private:
  static bool AtLeastVersion7(UText text);

  InlineBuffer<kCapacity> tarnelId_, componentType_, urgent_, minimumVersion_, include_;
  std::uint32_t offer_ = 0;
  std::uint32_t suppressReporting_ = 0;
  BufferFiller filler_;
  IntegerMaker integers_;
};
