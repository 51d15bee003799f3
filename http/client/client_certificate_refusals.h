// How many requests in a row the relays turned down the client certificate the agent
// presented: the service loop gives the certificate up and enrols anew once the count says the
// relay will not take it again. Written by the request paths on any thread.
#pragma once

#include <cstdint>

// One TLS exchange that presented the client certificate: refused by the relay's alert, or
// completed (which ends the run of refusals).
void NoteClientCertificateAnswer(bool refused);
std::uint32_t ClientCertificateRefusalsInARow();
void ResetClientCertificateRefusals();
