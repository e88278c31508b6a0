// The seal of an export record: an Ed25519 signature over the record file's
// exact bytes, in NAME.record.json.sig as one line of base64. Keys are PEM
// files: a PKCS#8 private key and a SubjectPublicKeyInfo public key. No key
// is built in.
#pragma once

#include <string>

#include "platform/files.h"

namespace trimora::evidence {

// Writes NAME.record.json.sig for the record file recordPath with the PEM
// private key at keyPath. "" on success, else the reason in words.
std::string SignRecordFile(platform::FileSystem& fs, const std::string& keyPath, const std::string& recordPath);

// "" when keyPath holds an Ed25519 private key in PEM form, else the reason
// in words (as SignRecordFile gives it).
std::string CheckPrivateKey(platform::FileSystem& fs, const std::string& keyPath);

// Checks recordPath + ".sig" against the record with the PEM public key at
// publicKeyPath. "" when the signature is good, else the reason in words.
std::string CheckRecordSignature(platform::FileSystem& fs, const std::string& publicKeyPath,
                                 const std::string& recordPath);

// A new Ed25519 key pair as PEM texts. False when OpenSSL fails.
bool MakeKeyPair(std::string* privatePem, std::string* publicPem);

}  // namespace trimora::evidence
