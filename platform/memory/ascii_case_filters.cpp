/*
 * Each filter's shared instance is built on first request, once even when several threads ask
 * together.
 */
#include "platform/memory/ascii_case_filters.h"

namespace Ascii {

CaseLoweringFilter& CaseLoweringFilter::Instance() {
  static CaseLoweringFilter instance;
  return instance;
}

CaseRaisingFilter& CaseRaisingFilter::Instance() {
  static CaseRaisingFilter instance;
  return instance;
}

}  // namespace Ascii
