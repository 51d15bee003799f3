// The agent's client certificate at start-up: the key and certificate kept in the key storage
// folder are loaded for the stored computer id, so that a restarted agent presents the
// certificate it enrolled before; an expired one is refreshed through the current relay, one
// that does not load is tried with the backup masthead and otherwise discarded. Without loaded
// material the CA store that relay connections trust is built from the masthead alone.
#pragma once

class FileLocation;

// False when the certificate has expired and could not be refreshed: the agent must stop.
bool SetUpClientAuthentication(const FileLocation& masthead);

// Registration's key exchange and the mailbox site it makes once material is held.
void InstallClientCertificateHooks();
