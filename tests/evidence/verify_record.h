// Writes the export record of an excerpt for the checker's tests, by the
// record format: the hashes of the excerpt (whole and per 2 MiB block) and,
// for a block copy, of the source's blocks first..last; the range's times
// from the source's directories.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/codecs.h"
#include "capture/format.h"
#include "tests/common/temp_dir.h"

namespace trimora::testing {

inline std::string Sha256Hex(const std::uint8_t* bytes, std::size_t n) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(bytes, n, d, &len, EVP_sha256(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < len; ++i) s += {digits[d[i] >> 4], digits[d[i] & 15]};
  return s;
}

struct RecordFacts {
  std::string engine;  // "block-copy" or "camera-filter"
  std::int32_t first = 0, last = 0;
  std::vector<int> cameras;
};

// EXCERPT.record.json for excerpt, cut from source as facts say.
inline void WriteRecord(const std::string& excerpt, const std::string& source, const RecordFacts& facts) {
  constexpr std::size_t kBlock = 2097152;
  const std::vector<std::uint8_t> ex = ReadAll(excerpt), src = ReadAll(source);
  nlohmann::ordered_json j;
  j["format"] = "trimora-export-record/1";
  j["program"] = {{"name", "Trimora"}, {"version", "4.0.0"}};
  j["exported"] = {{"local_time", "2026-12-18T15:04:05+01:00"}, {"host", "dvr-desk"}, {"user", "operator"}};
  j["source"] = {{"path", source}, {"size", src.size()}, {"modified", "2026-12-17T09:00:00+01:00"}};
  // The recorder time of a directory's time stamp at offset at of block.
  auto time = [&](std::int32_t block, std::int32_t at) {
    const auto& g = capture::Geometry(capture::IsKind20D(source));
    const auto dir = std::span(src).subspan((block - 1) * kBlock + g.directoryOffset);
    std::string t = capture::IsoDateTimeText(capture::SecondsToDateTime(capture::ReadBigEndian(dir, at, 4)));
    t[10] = ' ';
    return t;
  };
  j["range"] = {{"first_block", facts.first},
                {"last_block", facts.last},
                {"start", time(facts.first, capture::DirStartSeconds)},
                {"end", time(facts.last, capture::DirEndSeconds)}};
  j["engine"] = facts.engine;
  j["cameras"] = facts.cameras;
  nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
  for (std::size_t at = 0; at < ex.size(); at += kBlock)
    blocks.push_back(Sha256Hex(ex.data() + at, std::min(kBlock, ex.size() - at)));
  const std::string name = excerpt.substr(excerpt.rfind('/') + 1);
  j["excerpt"] = {{"name", name},
                  {"size", ex.size()},
                  {"sha256", Sha256Hex(ex.data(), ex.size())},
                  {"block_size", kBlock},
                  {"block_sha256", blocks}};
  if (facts.engine == "block-copy")
    j["source_range_sha256"] = Sha256Hex(src.data() + (facts.first - 1) * kBlock, (facts.last - facts.first + 1) * kBlock);
  else
    j["source_range_sha256"] = nullptr;
  j["damaged_images"] = 0;
  j["damaged_blocks"] = 0;
  j["read_errors"] = 0;
  j["unread_images"] = 0;
  const std::string text = j.dump(2) + "\n";
  WriteAll(excerpt + ".record.json", std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace trimora::testing
