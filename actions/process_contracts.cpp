// The process-contract layer of this platform: no contracts.
#include "actions/process_contracts.h"

#include <atomic>

namespace {

class NoProcessContracts final : public ProcessContracts {
 public:
  int ActivateTemplate() override { return -1; }
  void CloseTemplate(int) override {}
  void AbandonLatest() override {}
};

NoProcessContracts platformContracts;
std::atomic<ProcessContracts*> installed{&platformContracts};

}  // namespace

ProcessContracts& ProcessContracts::Installed() { return *installed.load(); }

void ProcessContracts::Install(ProcessContracts* contracts) {
  installed.store(contracts ? contracts : &platformContracts);
}
