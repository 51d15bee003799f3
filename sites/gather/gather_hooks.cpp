#include "sites/gather/gather_hooks.h"

GatherHooks& TheGatherHooks() {
  static GatherHooks hooks;
  return hooks;
}
