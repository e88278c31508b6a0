// The hashes of an excerpt, computed while the engine writes it: the bytes
// handed on by the engine are gathered into blocks of 2 MiB; each full
// block is hashed on its own by one of a few worker threads, and the whole
// file is hashed, block after block, by a thread of its own. A whole block
// the engine wrote around the hasher (a kernel copy) is only noted where
// it lies: the worker that hashes it takes a block buffer and reads it
// back from the file, so the engine's thread never waits for a buffer for
// such a block, only when it runs so far ahead of the hashes that what it
// wrote might leave the page cache before it is read back. The bytes the
// engine writes itself it copies into the next free block buffer; it waits
// only when every buffer is still being read or hashed.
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
  // workers: the threads hashing single blocks; 0 picks a few by the cores
  // the process may run on.
  explicit ExcerptHasher(std::int64_t blockSize, int workers = 0);
  ~ExcerptHasher() override;
  ExcerptHasher(const ExcerptHasher&) = delete;
  ExcerptHasher& operator=(const ExcerptHasher&) = delete;

  void Append(std::span<const std::uint8_t> bytes) override;
  // Reads the bytes straight into the block buffers: whole blocks later, by
  // the workers, where the file reads at offsets (File::ReadsAt); the rest
  // at once.
  bool AppendFrom(platform::File& file, std::int64_t at, std::int64_t n) override;
  bool Settle() override;
  void Lost() override;

  // Waits for every hash and stops the threads. nullopt, with the reason in
  // *why, when the bytes handed on were not the output's (Lost), could not
  // all be read back, or a hash failed. With readable, bytes that could not
  // be read back are no failure: *readable is how many could be read, in
  // order (the hashes are then of fewer bytes than were handed on). Call it
  // once, after the last Append.
  std::optional<ExcerptHashes> Finish(std::string* why, std::int64_t* readable = nullptr);

  // The threads hashing single blocks.
  int Workers() const { return static_cast<int>(threads_.size()) - 1; }

 private:
  using Buffer = std::vector<std::uint8_t>;
  // One block of the excerpt on its way through the hashes.
  struct Chunk {
    // Its block buffer; none yet for a block still to be read back, until
    // its worker takes it.
    Buffer* bytes = nullptr;
    std::size_t used = 0;
    std::size_t index = 0;
    int pending = 0;  // hashes still to take it: the whole file's and its block's
    // Where its bytes are still to be read from by its block's worker;
    // ready once they are in bytes.
    platform::File* from = nullptr;
    std::int64_t at = 0;
    bool ready = false;
  };

  // The block being filled, waiting for a free buffer (given out in the
  // order of the blocks: none before every block submitted has one).
  Chunk& Current();
  // Submits the whole block of file at offset at, to be read back by its
  // worker.
  void SubmitRead(platform::File& file, std::int64_t at);
  // used more bytes of the current buffer are filled; a full one is submitted.
  void Filled(std::size_t used);
  void Submit(Chunk* chunk);
  void Release(Chunk* chunk);  // with mutex_ held
  // The next block for the whole file's hash, waiting until its bytes are
  // in; nullptr once closing and none is left.
  Chunk* NextWhole();
  // The next block for a worker, with a buffer to read it into; nullptr
  // once closing and none is left.
  Chunk* NextBlock();
  // Reads a chunk's bytes in, on a worker.
  void ReadIn(Chunk& chunk);
  // A read back ended at offset at, short of what was asked.
  void ShortRead(std::int64_t at);  // with mutex_ held
  void WholeFileLoop();
  void BlockLoop();
  void Stop();

  const std::size_t blockSize_;
  std::vector<Buffer> pool_;
  Chunk* current_ = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Buffer*> free_;
  std::deque<Chunk*> wholeQueue_, blockQueue_;
  std::vector<std::string> blockHex_;
  std::size_t submitted_ = 0;
  int unread_ = 0;      // chunks whose bytes are still to be read in
  int unbuffered_ = 0;  // chunks submitted that have no buffer yet
  std::int64_t size_ = 0;
  std::int64_t readable_ = -1;  // where the first read back came up short; -1: none did
  bool closing_ = false;
  bool lost_ = false;
  std::string failure_;

  Sha256 whole_;
  std::string wholeHex_;
  std::vector<std::thread> threads_;
};

// The hashes of the file at path as an ExcerptHasher takes them while an
// excerpt is written, the file read once, each block by the thread that
// hashes it. Their size is what could be read (less than the file's when a
// read failed). nullopt, with the reason in *why,
// when the file cannot be opened or a hash failed.
std::optional<ExcerptHashes> HashFile(platform::FileSystem& fs, const std::string& path, std::int64_t blockSize,
                                      std::string* why);

}  // namespace trimora::evidence
