// The process-wide state of the cryptographic module: whether OpenSSL has been brought up
// (nothing cryptographic may be made before), whether FIPS mode is in force, and the status
// the last start-up recorded (the FIPS mode it wants and a text), which inspectors show.
#pragma once

#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/threads/reentrant_mutex.h"

// Cryptography was asked for before the module was initialised.
struct OpenSSLNotInitialized : DebuggableException {};

namespace CryptoModule {
// Guards the initialised flag, the loaded providers and the library's default properties.
ReentrantMutex& Lock();
// Set once the library's mode has been switched; never cleared.
void MarkInitialized();
// Ordinary mode was chosen and the library is brought up at its first use: until then the
// module counts as initialised, not in FIPS mode, without the library being asked.
void SetStartUpPending(bool pending);
bool StartUpPending();
}  // namespace CryptoModule

bool IsOpenSSLInitialized();
// Raises OpenSSLNotInitialized unless the module is initialised.
void RequireOpenSSLInitialized();
template <typename T>
T RequireOpenSSLInitialized(T value) {
  RequireOpenSSLInitialized();
  return value;
}
// Whether the default properties of the default library context select FIPS.
bool IsFIPSModeEnabled();
// OpenSSL's version text; OpenSSLNotInitialized before start-up.
std::string GetOpenSSLVersionText();

namespace CryptoModuleStatus {
void Set(bool desiredFips, std::string text);
bool FipsModeFlag();
std::string Text();
// The desired FIPS mode is the one in force: no restart is pending.
bool FipsModeMatches();
}  // namespace CryptoModuleStatus
