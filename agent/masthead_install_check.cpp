// The verdict is the agent's own start-up check, after the cryptographic module is up in the
// mode the masthead asks for, as at the agent's start (that makes the built-in certificates the
// check trusts); the reason is found by reading the file again the way the check does, since the
// check itself only reports its verdict as a client status.
#include "agent/masthead_install_check.h"

#include "agent/text_conversions.h"
#include "crypto/crypto_module.h"
#include "crypto/pkcs7_message_set.h"
#include "settings/guard_receiver.h"
#include "sites/masthead.h"

std::string MastheadInstallRefusal(const FileLocation& file) {
  if (!InitializeCryptoModule(file, nullptr, 0)) return "the cryptographic module does not start for it";
  Masthead masthead;
  if (LoadMastheadWithStatus(masthead, file, nullptr)) return "";
  try {
    Masthead again;
    GuardReceiverBase guard;
    again.Parse(file, file, guard);
  } catch (const NoAuthorizedSignature&) {
    return "it is not signed by a registrar whose certificate this build carries (CERTIFICATES names the "
           "deployment's)";
  } catch (...) {
    return "it does not read as a masthead";
  }
  return "it is not the masthead of an action site the agent can gather from";
}
