// RSA-OAEP encryption of data of any length in key-sized blocks: the plaintext is cut into
// chunks of at most K - 42 bytes (K the modulus size in bytes), each becoming one K-byte block;
// decryption takes the blocks back one by one. OAEP and MGF1 use the library default, SHA-1.
#pragma once

#include <vector>

#include <openssl/evp.h>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

struct NotAnRSAPublicKey : DebuggableException {};
struct NotAnRSAPrivateKey : DebuggableException {};
struct RSAEncryptInputTooLong : DebuggableException {};
struct RSAEncryptOutputTooShort : DebuggableException {};
struct RSADecryptOutputTooShort : DebuggableException {};

// Both append to `output`; an empty input appends nothing and does not look at the key. On a
// failure the blocks already done stay appended.
void RSAEncrypt(UText plaintext, std::vector<unsigned char>& output, EVP_PKEY* publicKey);
void RSADecrypt(UText ciphertext, std::vector<unsigned char>& output, EVP_PKEY* privateKey);
