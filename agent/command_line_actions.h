// The one-shot actions the TVKClient program runs instead of the daemon when its command line
// names one: "-update-certificate", "-register", "-restart", "-setSettings" and "-encrypt". Each
// writes its messages to standard output and leaves its result in the exit code.
#pragma once

#include <string>

#include "platform/text_range.h"

// False when no action word is present (the exit code untouched); true when one ran.
bool RunCommandLineAction(int argc, char** argv, int& exitCode);

// One line read from the terminal with echo off; the prompt and ": " go to standard error.
std::string PromptWithoutEcho(const std::string& prompt);

// The text and a line break on standard output.
void PrintLine(const char* text);

// The word as UTF-8; its bytes in argv are overwritten at once (other users can read
// /proc/PID/cmdline), so a password given on the command line does not stay there.
std::string TakeSecretWord(char* word);

// The certificate actions (exit code -1 on every failure; on success the process becomes the
// agent's start command).
bool RenewClientCertificate(const std::string& password, const std::string& server, int& exitCode);
bool CollectClientCertificate(const std::string& password, const std::string& server,
                              const std::string& certificateFile, int& exitCode);
// The relay's URL for the key exchange: "http" when it has no scheme, the default port when it
// names none, a final "/".
std::string KeyExchangeRelayUrl(const std::string& relayAddress, unsigned defaultPort);
// The daemon's key exchange of secure registration; writes to the client log.
bool KeyExchangeWithRelay(const std::string& password, const std::string& relayAddress, unsigned defaultPort);

// "/" appended to a given server; else the masthead's scheme and authority.
bool ResolveServerUrl(const std::string& server, std::string& url);
// The stored certificate loads for the id (an expired one counts when `acceptExpired`).
bool HasValidClientCredentials(std::int64_t computerId, bool acceptExpired);
