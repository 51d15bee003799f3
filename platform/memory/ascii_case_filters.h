// The ASCII case filters: bytes pass through the lowering or raising table one by one; only
// A-Z and a-z change. One shared instance of each serves the whole process.
#pragma once

#include "platform/memory/data_filter.h"

namespace Ascii {

class CaseLoweringFilter : public DataFilter {
 public:
  static CaseLoweringFilter& Instance();
  void Filter(UText& input, MutableUText& output) override { CopyFoldingCase(input, output); }
};

class CaseRaisingFilter : public DataFilter {
 public:
  static CaseRaisingFilter& Instance();
  void Filter(UText& input, MutableUText& output) override { CopyRaisingCase(input, output); }
};

}  // namespace Ascii
