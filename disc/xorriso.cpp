#include "disc/xorriso.h"

#include <cstdlib>
#include <regex>

namespace trimora::disc {
namespace {

// Every run: stop at a FAILURE, report progress, exit non-zero from SORRY on.
std::vector<std::string> Start() {
  return {kXorriso, "-abort_on", "FAILURE", "-return_with", "SORRY", "32", "-report_about", "UPDATE"};
}

}  // namespace

std::string Target(const std::string& path, bool image) { return image ? "stdio:" + path : path; }

std::vector<std::string> MediumQuery(const std::string& target) {
  std::vector<std::string> a = Start();
  a.insert(a.end(), {"-outdev", target, "-tell_media_space", "-end"});
  return a;
}

std::optional<std::int64_t> BlankCapacity(const std::string& output) {
  static const std::regex blank(R"(^Media status : is blank)", std::regex::multiline);
  static const std::regex space(R"(^Media space\s*:\s*([0-9]+)s)", std::regex::multiline);
  std::smatch m;
  if (!std::regex_search(output, blank) || !std::regex_search(output, m, space)) return std::nullopt;
  return std::stoll(m[1].str()) * 2048;
}

std::vector<std::string> BurnArguments(const std::string& folder, const std::string& target, bool close) {
  std::vector<std::string> a = Start();
  // -stdio_sync end: an image file is flushed to its disk once, when it is
  // complete (instead of every 16 MiB), so it is on disk before the check
  // and before the folder is emptied. Real drives are not affected.
  a.insert(a.end(), {"-md5", "on", "-stdio_sync", "end", "-outdev", target, "-joliet", "on", "-rockridge", "on", "-volid", kVolumeId,
                     "-map", folder, "/",
                     // Readable on any computer: every file for everyone, every folder open.
                     "-chmod_r", "a+r", "/", "--", "-find", "/", "-type", "d", "-exec", "chmod", "a+x", "--",
                     "-close", close ? "on" : "off", "-commit", "-end"});
  return a;
}

std::vector<std::string> VerifyArguments(const std::string& target, bool eject) {
  std::vector<std::string> a = Start();
  a.insert(a.end(), {"-md5", "on", "-indev", target, "-check_md5", "FAILURE", "--"});
  if (eject) a.insert(a.end(), {"-eject", "all"});
  a.push_back("-end");
  return a;
}

std::optional<double> WritePercent(const std::string& line) {
  static const std::regex writing(R"(Writing:\s+[0-9]+s\s+([0-9]+(\.[0-9]+)?)%)");
  std::smatch m;
  if (!std::regex_search(line, m, writing)) return std::nullopt;
  return std::strtod(m[1].str().c_str(), nullptr);
}

std::string Problem(const std::string& line) {
  static const std::regex problem(R"(^(xorriso|libburn|libisofs|libisoburn) : (SORRY|FAILURE|FATAL|ABORT) : (.*)$)");
  std::smatch m;
  if (!std::regex_match(line, m, problem)) return "";
  return m[3].str();
}

}  // namespace trimora::disc
