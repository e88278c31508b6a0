#include "evidence/seal.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "evidence/sha256.h"
#include "evidence/sums.h"
#include "platform/whole_file.h"

namespace trimora::evidence {
namespace {

constexpr std::size_t kSignatureSize = 64;
constexpr std::int64_t kMostFileBytes = std::int64_t{1} << 24;  // keys, records and signatures are small

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

constexpr const char* kNoPrivateKeyDetail = "no Ed25519 private key in PEM form";

// The whole of a small file; nullopt when it cannot be read, with the
// system's answer in *answer when one is asked for.
std::optional<std::string> ReadSmallFile(platform::FileSystem& fs, const std::string& path,
                                         platform::Error* answer = nullptr) {
  auto failed = [&](platform::Error e) {
    if (answer) *answer = std::move(e);
    return std::nullopt;
  };
  auto f = fs.OpenRead(path);
  if (!f) return failed(fs.LastError());
  const std::int64_t size = f->Size();
  if (size < 0) return failed(f->LastError());
  if (size > kMostFileBytes) return failed({"read", path, EFBIG});
  std::string s(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  while (got < s.size()) {
    const std::size_t n = f->Read(std::span(reinterpret_cast<std::uint8_t*>(s.data()) + got, s.size() - got));
    if (n == 0) break;
    got += n;
  }
  if (got != s.size()) return failed(f->LastError());
  return s;
}

// An Ed25519 key from PEM text: private or public.
Key ParseKey(const std::string& pem, bool isPrivate) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  Key key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                    : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

std::string Base64(const unsigned char* bytes, std::size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n));
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// Decodes standard base64 with padding; nullopt when it is not.
std::optional<std::string> FromBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0 ||
      text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") != std::string::npos)
    return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int len = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (len < 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
  out.resize(static_cast<std::size_t>(len) - pad);
  return out;
}

// The private key at keyPath; null with what is wrong in *error.
Key LoadPrivateKey(platform::FileSystem& fs, const std::string& keyPath, platform::Error* error) {
  platform::Error answer;
  const auto pem = ReadSmallFile(fs, keyPath, &answer);
  Key key = pem ? ParseKey(*pem, true) : nullptr;
  if (!key) *error = pem ? platform::Error{"read the private key", keyPath, 0, kNoPrivateKeyDetail}
                         : platform::Failed("read the private key", keyPath, answer);
  return key;
}

}  // namespace

platform::Error CheckPrivateKey(platform::FileSystem& fs, const std::string& keyPath) {
  platform::Error error;
  LoadPrivateKey(fs, keyPath, &error);
  return error;
}

std::string KeyFingerprint(platform::FileSystem& fs, const std::string& keyPath) {
  platform::Error error;
  Key key = LoadPrivateKey(fs, keyPath, &error);
  if (!key) return "";
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key.get(), &der);
  if (length <= 0) return "";
  const std::string fingerprint = HexText(Sha256Of({der, static_cast<std::size_t>(length)}));
  OPENSSL_free(der);
  return fingerprint;
}

platform::Error SignRecordFile(platform::FileSystem& fs, const std::string& keyPath, const std::string& recordPath) {
  platform::Error error;
  Key key = LoadPrivateKey(fs, keyPath, &error);
  if (!key) return error;
  platform::Error answer;
  const auto record = ReadSmallFile(fs, recordPath, &answer);
  if (!record) return platform::Failed("read the record", recordPath, answer);
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  unsigned char sig[kSignatureSize];
  std::size_t sigLen = sizeof sig;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig, &sigLen, reinterpret_cast<const unsigned char*>(record->data()), record->size()) != 1 ||
      sigLen != kSignatureSize)
    return {"sign", recordPath, 0, "OpenSSL gave no Ed25519 signature"};
  const std::string line = Base64(sig, sigLen) + "\n";
  const std::string sigPath = recordPath + ".sig";
  platform::Error e = platform::PublishWholeFile(fs, sigPath, line, false, WorkingPrefixOf(sigPath));
  if (e) {
    e.operation = e.operation == "create" ? "create the seal" : "write the seal";
    return e;
  }
  if (!fs.SyncFolder(platform::FolderOf(sigPath))) {
    e = platform::Failed("flush the folder of the seal", sigPath, fs.LastError());
    fs.Remove(sigPath);
  }
  return e;
}

std::string SealProblem(const platform::Error& e) {
  if (!e) return "";
  if (e.operation == "read the private key")
    return "the private key " + e.path + (e.code == 0 && e.detail == kNoPrivateKeyDetail ? " is " + e.detail : " cannot be read");
  if (e.operation == "read the record") return "the record " + e.path + " cannot be read";
  if (e.operation == "sign") return "the record cannot be signed";
  if (e.operation == "create the seal") return e.path + (e.code == EEXIST ? " exists already" : " cannot be created");
  return e.path + " cannot be written";
}

std::string CheckRecordSignature(platform::FileSystem& fs, const std::string& publicKeyPath,
                                 const std::string& recordPath) {
  const auto record = ReadSmallFile(fs, recordPath);
  if (!record) return "the record " + recordPath + " cannot be read";
  return CheckSignatureOf(fs, publicKeyPath, *record, recordPath + ".sig");
}

std::string CheckSignatureOf(platform::FileSystem& fs, const std::string& publicKeyPath, const std::string& record,
                             const std::string& sigPath) {
  const auto pem = ReadSmallFile(fs, publicKeyPath);
  if (!pem) return "the public key " + publicKeyPath + " cannot be read";
  Key key = ParseKey(*pem, false);
  if (!key) return "the public key " + publicKeyPath + " is no Ed25519 public key in PEM form";
  if (!fs.Exists(sigPath)) return "the record has no signature (" + sigPath + " is missing)";
  const auto text = ReadSmallFile(fs, sigPath);
  if (!text) return "the signature " + sigPath + " cannot be read";
  std::string line = *text;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  const auto sig = FromBase64(line);
  if (!sig || sig->size() != kSignatureSize) return "the signature file holds no Ed25519 signature";
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return "the signature cannot be checked";
  if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                       reinterpret_cast<const unsigned char*>(record.data()), record.size()) != 1)
    return "the signature does not match the record and this key";
  return "";
}

bool MakeKeyPair(std::string* privatePem, std::string* publicPem) {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) return false;
  auto toText = [&](bool isPrivate, std::string* out) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio) return false;
    const int ok = isPrivate ? PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
                             : PEM_write_bio_PUBKEY(bio.get(), key.get());
    if (ok != 1) return false;
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    out->assign(data, static_cast<std::size_t>(n));
    return true;
  };
  return toText(true, privatePem) && toText(false, publicPem);
}

}  // namespace trimora::evidence
