// The seal of an export record: an Ed25519 signature over the record file's
// exact bytes, in NAME.record.json.sig as one line of base64. Keys are PEM
// files: a PKCS#8 private key and a SubjectPublicKeyInfo public key. No key
// is built in.
#pragma once

#include <string>

#include "platform/files.h"

namespace trimora::evidence {

// Writes NAME.record.json.sig for the record file recordPath with the PEM
// private key at keyPath. No error on success, else what failed, with the
// system's answer. The signature is written whole before it takes its
// name, so no part of one is ever left under it.
platform::Error SignRecordFile(platform::FileSystem& fs, const std::string& keyPath, const std::string& recordPath);

// No error when keyPath holds an Ed25519 private key in PEM form, else what
// is wrong with it (as SignRecordFile gives it).
platform::Error CheckPrivateKey(platform::FileSystem& fs, const std::string& keyPath);

// The fingerprint of the key pair whose private key is at keyPath: the
// SHA-256, in hex, of its public key in DER (SubjectPublicKeyInfo), as
// `openssl pkey -pubin -in KEY.pub -outform DER | sha256sum` gives it. ""
// when the key cannot be read.
std::string KeyFingerprint(platform::FileSystem& fs, const std::string& keyPath);

// The words the operator is told for a failure of SignRecordFile or
// CheckPrivateKey ("the private key /k.key cannot be read").
std::string SealProblem(const platform::Error& error);

// Checks recordPath + ".sig" against the record with the PEM public key at
// publicKeyPath. "" when the signature is good, else the reason in words.
std::string CheckRecordSignature(platform::FileSystem& fs, const std::string& publicKeyPath,
                                 const std::string& recordPath);
// The same over the record's bytes as the caller read them, so that the
// signature is checked over exactly the bytes whose claims it checks.
std::string CheckSignatureOf(platform::FileSystem& fs, const std::string& publicKeyPath, const std::string& record,
                             const std::string& sigPath);

// A new Ed25519 key pair as PEM texts. False when OpenSSL fails.
bool MakeKeyPair(std::string* privatePem, std::string* publicPem);

}  // namespace trimora::evidence
