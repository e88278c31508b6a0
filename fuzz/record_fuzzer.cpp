// libFuzzer target: the export record's parser and writer.
//
// Input: byte 0 even: the rest is the text of a NAME.record.json; a record
// read from it must be written again (RecordText) as a text that reads back
// as the same record. Byte 0 odd: the rest is four names of any bytes,
// split at NUL bytes (source path, excerpt name, host, user), put into a
// record: its text must be JSON and read back with every name byte for
// byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "evidence/record.h"

namespace {

using namespace trimora;

void BrokenPromise(const char* what, int line) {
  std::fprintf(stderr, "record_fuzzer.cpp:%d: check failed: %s\n", line, what);
  std::abort();
}
#define CHECK(ok) ((ok) ? void() : BrokenPromise(#ok, __LINE__))

// The record written and read back; nullopt, with why, when it does not read.
std::optional<evidence::Record> RoundTrip(const evidence::Record& r, std::string* why) {
  return evidence::ParseRecord(evidence::RecordText(r), why);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string why;
  if (data[0] % 2 == 0) {
    const std::optional<evidence::Record> r = evidence::ParseRecord(rest, &why);
    if (!r) {
      CHECK(!why.empty());
      return 0;
    }
    const std::optional<evidence::Record> back = RoundTrip(*r, &why);
    if (!back) std::fprintf(stderr, "%s\n", why.c_str());
    CHECK(back && *back == *r);
    (void)evidence::Sha256Line(*r);
    return 0;
  }
  evidence::Record r;
  std::string* names[] = {&r.sourcePath, &r.excerptName, &r.host, &r.user};
  std::size_t at = 0;
  for (std::string* name : names) {
    const std::size_t end = std::min(rest.find('\0', at), rest.size());
    *name = rest.substr(std::min(at, rest.size()), end - std::min(at, rest.size()));
    at = end + 1;
  }
  r.engine = evidence::kEngineBlockCopy;
  r.firstBlock = r.lastBlock = 1;
  r.excerptSha256 = std::string(64, 'a');
  const std::optional<evidence::Record> back = RoundTrip(r, &why);
  if (!back) std::fprintf(stderr, "%s\n", why.c_str());
  CHECK(back && *back == r);
  return 0;
}
