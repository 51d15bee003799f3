// How many requests in a row the relays turned down the client certificate the agent
// presented (by the TLS alert for a bad or unknown certificate): a registration so refused makes
// the agent give the certificate up and enrol anew. Written by the request paths on any thread.
#pragma once

#include <cstdint>

// One TLS exchange that presented the client certificate: refused by the relay's alert, or
// completed (which ends the run of refusals).
void NoteClientCertificateAnswer(bool refused);
std::uint32_t ClientCertificateRefusalsInARow();
void ResetClientCertificateRefusals();
