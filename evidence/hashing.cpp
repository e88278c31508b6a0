#include "evidence/hashing.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <sched.h>

namespace trimora::evidence {

namespace {

// Block buffers: enough that the single-block workers and the whole-file
// thread each have work while the engine fills the next one.
constexpr int kBuffers = 8;
// Blocks written around the hasher that may wait to be read back: a bound
// well inside the page cache, so that they are read back from memory.
constexpr int kReadBackAhead = 64;

// The processors this process may run on (its affinity, as taskset or a
// container sets it), not the machine's.
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

int WorkerCount(int asked) {
  if (asked > 0) return asked;
  return std::clamp(UsableCores() - 2, 1, 4);
}

}  // namespace

ExcerptHasher::ExcerptHasher(std::int64_t blockSize, int workers)
    : blockSize_(static_cast<std::size_t>(blockSize)), pool_(kBuffers, Buffer(blockSize_)) {
  for (Buffer& b : pool_) free_.push_back(&b);
  threads_.emplace_back([this] { WholeFileLoop(); });
  for (int i = WorkerCount(workers); i > 0; --i) threads_.emplace_back([this] { BlockLoop(); });
}

ExcerptHasher::~ExcerptHasher() {
  Stop();
  delete current_;
}

ExcerptHasher::Chunk& ExcerptHasher::Current() {
  if (!current_) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty() && unbuffered_ == 0; });
    current_ = new Chunk;
    current_->bytes = free_.front();
    free_.pop_front();
  }
  return *current_;
}

void ExcerptHasher::Filled(std::size_t used) {
  current_->used += used;
  size_ += static_cast<std::int64_t>(used);
  if (current_->used == blockSize_) {
    Submit(current_);
    current_ = nullptr;
  }
}

void ExcerptHasher::Append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    Chunk& chunk = Current();
    const std::size_t n = std::min(bytes.size(), blockSize_ - chunk.used);
    std::memcpy(chunk.bytes->data() + chunk.used, bytes.data(), n);
    bytes = bytes.subspan(n);
    Filled(n);
  }
}

void ExcerptHasher::SubmitRead(platform::File& file, std::int64_t at) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return unread_ < kReadBackAhead; });
  }
  auto* chunk = new Chunk;
  chunk->from = &file;
  chunk->at = at;
  chunk->used = blockSize_;
  size_ += static_cast<std::int64_t>(blockSize_);
  Submit(chunk);
}

bool ExcerptHasher::AppendFrom(platform::File& file, std::int64_t at, std::int64_t n) {
  if (n > 0 && !file.ReadsAt() && !file.Seek(at)) return false;
  const auto block = static_cast<std::int64_t>(blockSize_);
  while (n > 0) {
    if ((!current_ || current_->used == 0) && n >= block && file.ReadsAt()) {
      // A whole block: its worker reads it in.
      SubmitRead(file, at);
      at += block;
      n -= block;
      continue;
    }
    Chunk& chunk = Current();
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(blockSize_ - chunk.used)));
    const std::span<std::uint8_t> into = std::span(*chunk.bytes).subspan(chunk.used, want);
    const std::size_t got = file.ReadsAt() ? file.ReadAt(at, into) : file.Read(into);
    Filled(got);
    if (got < want) {
      std::lock_guard lock(mutex_);
      ShortRead(at + static_cast<std::int64_t>(got));
      return false;
    }
    at += static_cast<std::int64_t>(got);
    n -= static_cast<std::int64_t>(got);
  }
  return true;
}

bool ExcerptHasher::Settle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return unread_ == 0; });
  return readable_ < 0;
}

void ExcerptHasher::Lost() {
  std::lock_guard lock(mutex_);
  lost_ = true;
}

void ExcerptHasher::ShortRead(std::int64_t at) {
  if (readable_ < 0 || at < readable_) readable_ = at;
}

void ExcerptHasher::Submit(Chunk* chunk) {
  std::lock_guard lock(mutex_);
  chunk->index = submitted_++;
  chunk->pending = 2;
  chunk->ready = chunk->from == nullptr;
  if (!chunk->ready) ++unread_;
  if (!chunk->bytes) ++unbuffered_;
  blockHex_.resize(submitted_);
  wholeQueue_.push_back(chunk);
  blockQueue_.push_back(chunk);
  changed_.notify_all();
}

void ExcerptHasher::Release(Chunk* chunk) {
  if (--chunk->pending > 0) return;
  free_.push_back(chunk->bytes);
  delete chunk;
  changed_.notify_all();
}

ExcerptHasher::Chunk* ExcerptHasher::NextWhole() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !wholeQueue_.empty() || closing_; });
  if (wholeQueue_.empty()) return nullptr;
  Chunk* chunk = wholeQueue_.front();
  wholeQueue_.pop_front();
  changed_.wait(lock, [&] { return chunk->ready; });
  return chunk;
}

ExcerptHasher::Chunk* ExcerptHasher::NextBlock() {
  std::unique_lock lock(mutex_);
  // Buffers go to the blocks in their order, so that the block the whole
  // file's hash waits for always gets one.
  changed_.wait(lock, [&] {
    return blockQueue_.empty() ? closing_ : blockQueue_.front()->bytes != nullptr || !free_.empty();
  });
  if (blockQueue_.empty()) return nullptr;
  Chunk* chunk = blockQueue_.front();
  blockQueue_.pop_front();
  if (!chunk->bytes) {
    chunk->bytes = free_.front();
    free_.pop_front();
    --unbuffered_;
    changed_.notify_all();
  }
  return chunk;
}

void ExcerptHasher::ReadIn(Chunk& chunk) {
  const std::size_t got = chunk.from->ReadAt(chunk.at, std::span(*chunk.bytes).first(chunk.used));
  std::lock_guard lock(mutex_);
  if (got < chunk.used) {
    ShortRead(chunk.at + static_cast<std::int64_t>(got));
    chunk.used = got;
  }
  chunk.ready = true;
  --unread_;
  changed_.notify_all();
}

void ExcerptHasher::WholeFileLoop() {
  while (Chunk* chunk = NextWhole()) {
    // Only this thread touches the running hash, in the order of the blocks.
    whole_.Update(std::span<const std::uint8_t>(chunk->bytes->data(), chunk->used));
    std::lock_guard lock(mutex_);
    Release(chunk);
  }
  wholeHex_ = HexText(whole_.Final());
}

void ExcerptHasher::BlockLoop() {
  while (Chunk* chunk = NextBlock()) {
    if (!chunk->ready) ReadIn(*chunk);
    std::string hex;
    std::string failed;
    try {
      hex = HexText(Sha256Of(std::span<const std::uint8_t>(chunk->bytes->data(), chunk->used)));
    } catch (const std::exception& e) {
      failed = e.what();
    }
    std::lock_guard lock(mutex_);
    blockHex_[chunk->index] = std::move(hex);
    if (!failed.empty() && failure_.empty()) failure_ = failed;
    Release(chunk);
  }
}

void ExcerptHasher::Stop() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

std::optional<ExcerptHashes> ExcerptHasher::Finish(std::string* why, std::int64_t* readable) {
  // The short last block, if any, goes like the others.
  if (current_ && current_->used > 0) Submit(current_);
  else delete current_;
  current_ = nullptr;
  Stop();
  if (lost_) {
    *why = "the excerpt was written again where it had been hashed already";
    return std::nullopt;
  }
  if (!failure_.empty()) {
    *why = failure_;
    return std::nullopt;
  }
  if (readable) {
    *readable = readable_ < 0 ? size_ : readable_;
  } else if (readable_ >= 0) {
    *why = "the excerpt could not be read back after byte " + std::to_string(readable_);
    return std::nullopt;
  }
  ExcerptHashes h;
  h.size = size_;
  h.sha256 = wholeHex_;
  h.blockSha256 = std::move(blockHex_);
  return h;
}

std::optional<ExcerptHashes> HashFile(platform::FileSystem& fs, const std::string& path, std::int64_t blockSize,
                                      std::string* why) {
  std::unique_ptr<platform::File> file = fs.OpenRead(path);
  const std::int64_t size = file ? file->Size() : -1;
  if (size < 0) {
    *why = "it cannot be read";
    return std::nullopt;
  }
  ExcerptHasher hasher(blockSize);
  hasher.AppendFrom(*file, 0, size);
  std::int64_t readable = 0;
  std::optional<ExcerptHashes> h = hasher.Finish(why, &readable);
  if (h) h->size = readable;
  return h;
}

}  // namespace trimora::evidence
