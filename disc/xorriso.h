// The xorriso runs of the disc program, as argument vectors (xorriso is run
// as a program of its own, never through a shell), and the reading of what
// xorriso prints. Every run stops at the first problem of severity FAILURE
// and ends with a non-zero status on any problem of severity SORRY or worse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trimora::disc {

inline constexpr const char* kXorriso = "xorriso";
inline constexpr const char* kVolumeId = "TRIMORA";

// The xorriso name of a drive's target: the device node of a kernel
// recorder as it is, an image file as "stdio:" + its path.
std::string Target(const std::string& path, bool image);

// Asks the drive target what medium it holds (nothing is written).
std::vector<std::string> MediumQuery(const std::string& target);
// The capacity in bytes that MediumQuery's output reports for a blank
// medium; nothing when the medium is not blank or no space is reported.
std::optional<std::int64_t> BlankCapacity(const std::string& output);

// Writes the files of folder as a new ISO 9660 session with Rock Ridge and
// Joliet names onto target, readable by everyone, every file and the session
// with its MD5; close: no further session can be added.
std::vector<std::string> BurnArguments(const std::string& folder, const std::string& target, bool close);
// Checks the last session of target against its recorded MD5; eject: the
// drive's tray is opened after the check.
std::vector<std::string> VerifyArguments(const std::string& target, bool eject);

// The percentage a progress line of a write ("Writing: ... 42.5% ...") tells.
std::optional<double> WritePercent(const std::string& line);
// The words of a problem line ("xorriso : SORRY : words", also FAILURE,
// FATAL, or libburn / libisofs instead of xorriso); "" for any other line.
std::string Problem(const std::string& line);

}  // namespace trimora::disc
