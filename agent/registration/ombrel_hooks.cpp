#include "agent/registration/ombrel_hooks.h"

#include "agent/peers/ombrel.h"
#include "agent/registration/listener_configuration.h"
#include "agent/registration/registration_hooks.h"

namespace {

class OmbrelInterfaceSelection final : public RegistrationInterfaceSelection {
 public:
  void OnRegistrationLocalAddress(const std::string& address) override { TheOmbrel().SelectInterface(UText(address)); }
};

}  // namespace

void InstallOmbrelHooks() {
  static OmbrelInterfaceSelection selection;
  TheRegistrationHooks().interfaceSelection = &selection;
  TheListenerHooks().ombrelServedByListener = [](bool served) { TheOmbrel().SetListenerEnabled(served); };
  InstallOmbrelCommandHook();
}
