/*
 * Keeps two process-wide records, each made at first use and guarded by its own lock: the module's
 * start-up flags and the status text with the desired FIPS mode. The flags decide whether
 * cryptography may be used and whether the library is asked about FIPS at all.
 */
#include "crypto/openssl/crypto_module_state.h"

#include <mutex>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace {

struct ModuleState {
  // Reentrant because Lock hands it out: a thread already holding it can still call the functions
  // below, which take it again.
  ReentrantMutex lock;
  bool initialized = false;
  bool pending = false;
};

// Never destroyed: threads still running at exit may ask.
ModuleState& State() {
  static ModuleState* state = new ModuleState;
  return *state;
}

struct Status {
  std::mutex mutex;
  bool desiredFips = false;
  std::string text;
};

Status& TheStatus() {
  static Status* status = new Status;
  return *status;
}

}  // namespace

namespace CryptoModule {

ReentrantMutex& Lock() { return State().lock; }

void MarkInitialized() {
  ReentrantMutexGuard guard(State().lock);
  State().initialized = true;
}

void SetStartUpPending(bool pending) {
  ReentrantMutexGuard guard(State().lock);
  State().pending = pending;
}

bool StartUpPending() {
  ReentrantMutexGuard guard(State().lock);
  return State().pending;
}

}  // namespace CryptoModule

bool IsOpenSSLInitialized() {
  ReentrantMutexGuard guard(State().lock);
  return State().initialized || State().pending;
}

void RequireOpenSSLInitialized() {
  if (!IsOpenSSLInitialized()) throw OpenSSLNotInitialized();
}

bool IsFIPSModeEnabled() {
  ReentrantMutexGuard guard(State().lock);
  // While start-up is pending the answer is false without calling the library, so merely asking
  // does not bring it up.
  if (State().pending) return false;
  return EVP_default_properties_is_fips_enabled(nullptr) == 1;
}

std::string GetOpenSSLVersionText() {
  RequireOpenSSLInitialized();
  return OpenSSL_version(OPENSSL_VERSION);
}

namespace CryptoModuleStatus {

void Set(bool desiredFips, std::string text) {
  Status& status = TheStatus();
  std::lock_guard<std::mutex> lock(status.mutex);
  status.desiredFips = desiredFips;
  status.text = std::move(text);
}

bool FipsModeFlag() {
  Status& status = TheStatus();
  std::lock_guard<std::mutex> lock(status.mutex);
  return status.desiredFips;
}

std::string Text() {
  Status& status = TheStatus();
  std::lock_guard<std::mutex> lock(status.mutex);
  return status.text;
}

// The two sides are read under different locks, one after the other, so they are not a single
// snapshot.
bool FipsModeMatches() { return FipsModeFlag() == IsFIPSModeEnabled(); }

}  // namespace CryptoModuleStatus
