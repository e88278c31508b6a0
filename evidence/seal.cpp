#include "evidence/seal.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <optional>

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

// The whole of a small file; nullopt when it cannot be read.
std::optional<std::string> ReadSmallFile(platform::FileSystem& fs, const std::string& path) {
  auto f = fs.OpenRead(path);
  if (!f) return std::nullopt;
  const std::int64_t size = f->Size();
  if (size < 0 || size > kMostFileBytes) return std::nullopt;
  std::string s(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  while (got < s.size()) {
    const std::size_t n = f->Read(std::span(reinterpret_cast<std::uint8_t*>(s.data()) + got, s.size() - got));
    if (n == 0) break;
    got += n;
  }
  if (got != s.size()) return std::nullopt;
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

// The private key at keyPath; null with the reason in *why.
Key LoadPrivateKey(platform::FileSystem& fs, const std::string& keyPath, std::string* why) {
  const auto pem = ReadSmallFile(fs, keyPath);
  Key key = pem ? ParseKey(*pem, true) : nullptr;
  if (!key)
    *why = "the private key " + keyPath + (pem ? " is no Ed25519 private key in PEM form" : " cannot be read");
  return key;
}

}  // namespace

std::string CheckPrivateKey(platform::FileSystem& fs, const std::string& keyPath) {
  std::string why;
  LoadPrivateKey(fs, keyPath, &why);
  return why;
}

std::string SignRecordFile(platform::FileSystem& fs, const std::string& keyPath, const std::string& recordPath) {
  std::string why;
  Key key = LoadPrivateKey(fs, keyPath, &why);
  if (!key) return why;
  const auto record = ReadSmallFile(fs, recordPath);
  if (!record) return "the record " + recordPath + " cannot be read";
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  unsigned char sig[kSignatureSize];
  std::size_t sigLen = sizeof sig;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig, &sigLen, reinterpret_cast<const unsigned char*>(record->data()), record->size()) != 1 ||
      sigLen != kSignatureSize)
    return "the record cannot be signed";
  const std::string line = Base64(sig, sigLen) + "\n";
  const std::string sigPath = recordPath + ".sig";
  auto out = fs.CreateExclusive(sigPath);
  if (!out) return fs.Exists(sigPath) ? sigPath + " exists already" : sigPath + " cannot be created";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
  const bool written = out->Write(bytes) == bytes.size() && out->Sync() && out->Close();
  if (!written || !fs.SyncFolder(platform::FolderOf(sigPath))) {
    fs.Remove(sigPath);
    return sigPath + " cannot be written";
  }
  return "";
}

std::string CheckRecordSignature(platform::FileSystem& fs, const std::string& publicKeyPath,
                                 const std::string& recordPath) {
  const auto pem = ReadSmallFile(fs, publicKeyPath);
  if (!pem) return "the public key " + publicKeyPath + " cannot be read";
  Key key = ParseKey(*pem, false);
  if (!key) return "the public key " + publicKeyPath + " is no Ed25519 public key in PEM form";
  const std::string sigPath = recordPath + ".sig";
  if (!fs.Exists(sigPath)) return "the record has no signature (" + sigPath + " is missing)";
  const auto record = ReadSmallFile(fs, recordPath);
  if (!record) return "the record " + recordPath + " cannot be read";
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
                       reinterpret_cast<const unsigned char*>(record->data()), record->size()) != 1)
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
