// trimora-cli keygen PREFIX: an Ed25519 key pair for sealing records,
// PREFIX.key (private, mode 0600) and PREFIX.pub (0644). Neither file is
// overwritten: when either exists already, nothing is written and the exit
// status is 1, and a key file that cannot be written whole is removed again.
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <span>
#include <string>

#include "cli/commands.h"
#include "evidence/seal.h"
#include "platform/posix/posix_files.h"
#include "platform/utf8.h"

namespace trimora::cli {
namespace {

// Writes text to the new file path with exactly the permissions mode,
// flushed; a file written partly is removed again. The failure, if any.
platform::Error WriteNewFile(platform::FileSystem& fs, const std::string& path, const std::string& text,
                             unsigned mode) {
  std::unique_ptr<platform::File> out = fs.CreateExclusiveWithMode(path, mode);
  if (!out) return fs.LastError() ? fs.LastError() : platform::Error{"create", path, 0};
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  platform::Error failed;
  if (out->Write(bytes) != bytes.size() || !out->Sync()) failed = out->LastError();
  if (!out->Close() && !failed) failed = out->LastError();
  out.reset();
  if (failed) fs.Remove(path);
  return failed;
}

// The words for a key file that could not be written: the system's reason
// when it could not be made, else that it could not be written.
std::string KeyFileProblem(const std::string& path, const platform::Error& e) {
  return e.operation == "create" ? path + ": " + std::strerror(e.code) : path + " cannot be written";
}

int RunKeygen(const std::string& prefix) {
  const std::string keyPath = prefix + ".key", pubPath = prefix + ".pub";
  platform::PosixFileSystem fs;
  for (const auto& p : {keyPath, pubPath})
    if (fs.Exists(p)) {
      std::cerr << "trimora-cli keygen: " << platform::Utf8Escaped(p) << " exists already\n";
      return 1;
    }
  std::string privatePem, publicPem;
  if (!evidence::MakeKeyPair(&privatePem, &publicPem)) {
    std::cerr << "trimora-cli keygen: no key pair could be made\n";
    return 1;
  }
  std::string why;
  if (const platform::Error e = WriteNewFile(fs, keyPath, privatePem, 0600)) {
    why = KeyFileProblem(keyPath, e);
  } else if (const platform::Error p = WriteNewFile(fs, pubPath, publicPem, 0644)) {
    why = KeyFileProblem(pubPath, p);
    fs.Remove(keyPath);
  }
  if (why.empty() && !fs.SyncFolder(platform::FolderOf(keyPath))) why = "the folder of " + keyPath + " cannot be flushed";
  if (!why.empty()) {
    std::cerr << "trimora-cli keygen: " << platform::Utf8Escaped(why) << "\n";
    return 1;
  }
  std::cout << "Private key: " << platform::Utf8Escaped(keyPath) << " (keep it secret)\nPublic key:  " << platform::Utf8Escaped(pubPath)
            << " (give it to whoever checks your excerpts)\n";
  return 0;
}

}  // namespace

void AddKeygenCommand(CLI::App& app, int& status) {
  auto prefix = std::make_shared<std::string>();
  auto* sub = app.add_subcommand("keygen", "Make an Ed25519 key pair PREFIX.key (private) and PREFIX.pub");
  sub->add_option("PREFIX", *prefix, "Names of the key files, without .key or .pub")->required();
  sub->callback([prefix, &status] { status = RunKeygen(*prefix); });
}

}  // namespace trimora::cli
