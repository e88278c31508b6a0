// The hashes of an excerpt, computed while the engine writes it: the bytes
// handed on by the engine are gathered into blocks of 2 MiB; each full
// block is hashed on its own by one of a few worker threads, and the whole
// file is hashed, block after block, by a thread of its own. The engine's
// thread only copies the bytes into the next free block buffer; it waits
// only when every buffer is still being hashed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "evidence/sha256.h"
#include "extract/extraction.h"
#include "platform/files.h"

namespace trimora::evidence {

struct ExcerptHashes {
  std::int64_t size = 0;
  std::string sha256;                    // the whole excerpt
  std::vector<std::string> blockSha256;  // [i]: bytes [i * blockSize, min((i + 1) * blockSize, size))
};

class ExcerptHasher : public extract::OutputSink {
 public:
  // workers: the threads hashing single blocks; 0 picks a few by the cores.
  explicit ExcerptHasher(std::int64_t blockSize, int workers = 0);
  ~ExcerptHasher() override;
  ExcerptHasher(const ExcerptHasher&) = delete;
  ExcerptHasher& operator=(const ExcerptHasher&) = delete;

  void Append(std::span<const std::uint8_t> bytes) override;
  // Reads the bytes straight into the block buffers.
  bool AppendFrom(platform::File& file, std::int64_t n) override;
  void Lost() override;

  // Waits for every hash and stops the threads. nullopt, with the reason in
  // *why, when the bytes handed on were not the output's (Lost) or a hash
  // failed. Call it once, after the last Append.
  std::optional<ExcerptHashes> Finish(std::string* why);

 private:
  struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
    std::size_t index = 0;
    int pending = 0;  // hashes still to take it: the whole file's and its block's
  };

  // The block buffer being filled, waiting for a free one.
  Chunk& Current();
  // used more bytes of the current buffer are filled; a full one is submitted.
  void Filled(std::size_t used);
  void Submit(Chunk* chunk);
  void Release(Chunk* chunk);  // with mutex_ held
  // The next chunk of queue, waiting for one; nullptr once closing and empty.
  Chunk* Next(std::deque<Chunk*>& queue);
  void WholeFileLoop();
  void BlockLoop();
  void Stop();

  const std::size_t blockSize_;
  std::vector<std::unique_ptr<Chunk>> pool_;
  Chunk* current_ = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk*> free_, wholeQueue_, blockQueue_;
  std::vector<std::string> blockHex_;
  std::size_t submitted_ = 0;
  std::int64_t size_ = 0;
  bool closing_ = false;
  bool lost_ = false;
  std::string failure_;

  Sha256 whole_;
  std::string wholeHex_;
  std::vector<std::thread> threads_;
};

// The hashes of the file at path as an ExcerptHasher takes them while an
// excerpt is written, the file read through once, in order, its hashes
// taken on other threads meanwhile. Their size is what could be read (less
// than the file's when a read failed). nullopt, with the reason in *why,
// when the file cannot be opened or a hash failed.
std::optional<ExcerptHashes> HashFile(platform::FileSystem& fs, const std::string& path, std::int64_t blockSize,
                                      std::string* why);

}  // namespace trimora::evidence
