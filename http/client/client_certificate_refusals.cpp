/*
 * Keeps one process-wide count that a refusal raises and a completed exchange or a reset zeroes;
 * relaxed order keeps it atomic but orders no other memory.
 */
#include "http/client/client_certificate_refusals.h"

#include <atomic>

namespace {

std::atomic<std::uint32_t> refusals{0};

}  // namespace

void NoteClientCertificateAnswer(bool refused) {
  if (refused)
    refusals.fetch_add(1, std::memory_order_relaxed);
  else
    refusals.store(0, std::memory_order_relaxed);
}

std::uint32_t ClientCertificateRefusalsInARow() { return refusals.load(std::memory_order_relaxed); }

void ResetClientCertificateRefusals() { refusals.store(0, std::memory_order_relaxed); }
