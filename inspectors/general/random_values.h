// Random numbers from OpenSSL's generator, for the random inspectors and for the callers that
// need key material, markers or jitter without an evaluation context. Every draw that the
// generator refuses raises RAND_bytesFailed; nothing falls back to a weaker source here.
#pragma once

#include <cstdint>
#include <vector>

#include "crypto/openssl/openssl_error.h"

// `size` random bytes; std::length_error for a negative size, before anything is drawn.
std::vector<unsigned char> RandomBytes(std::int32_t size);
std::uint32_t RandomUInt32();
std::uint64_t RandomUInt64();
// 0 to n - 1 from one 32-bit draw scaled by n (slightly uneven for large n); 0 for n = 0.
// Unsigned, so that every n of the 32-bit range gets its whole range of answers.
std::uint32_t RandomBelow(std::uint32_t n);
// Uniform over 0 to n, both included; n must be below 2^64 - 1.
std::uint64_t RandomInRange(std::uint64_t n);
