// SHA256SUMS at the root of a disc: one sha256sum line for every regular
// file below the root, by its path relative to the root with "/" between
// folders, sorted by that path byte by byte, so that
// `cd ROOT && sha256sum -c SHA256SUMS` checks the whole disc.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/files.h"

namespace trimora::evidence {

inline constexpr const char* kSumsFileName = "SHA256SUMS";

// The line sha256sum prints for a file: the hash, two blanks, the path. A
// path holding a backslash, a newline or a carriage return has them written
// as "\\", "\n" and "\r", and the line starts with a backslash.
std::string SumsLine(const std::string& sha256, const std::string& path);

// The start of the working name under which a proof file (NAME.sha256,
// NAME.record.json, its .sig, SHA256SUMS) is written until it is whole and
// takes its name (platform::PublishWholeFile): one for each kind, so that a
// writer's leftovers are told apart from another kind's.
std::string WorkingPrefixOf(const std::string& path);

// Writes root/SHA256SUMS covering every regular file below root but itself;
// folders are walked, links and other entries left out. Each file is read
// and hashed, except those in known (relative path -> hash already taken
// while it was written). Written whole before it takes its name (which it
// never takes from another file) and flushed, the root flushed after it.
// No error on success, else what failed, with the system's answer; nothing
// of it is left under its name then.
platform::Error WriteSumsFile(platform::FileSystem& fs, const std::string& root,
                              const std::map<std::string, std::string>& known);

// The lines of a SHA256SUMS text as relative path -> hash, escapes undone;
// nullopt when a line is not one WriteSumsFile writes, or a path comes
// twice, with the line's number in *badLine.
std::optional<std::map<std::string, std::string>> ParseSums(const std::string& text, std::size_t* badLine);

// The SHA-256 of the regular file path, read to its end through one
// descriptor; nullopt when it cannot be, with the system's answer in
// *answer.
std::optional<std::string> HashOfFile(platform::FileSystem& fs, const std::string& path, platform::Error* answer);

// The words the operator is told for a failure of WriteSumsFile
// ("'/disc/SHA256SUMS' could not be written").
std::string SumsProblem(const platform::Error& error);

}  // namespace trimora::evidence
