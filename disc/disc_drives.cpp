#include "disc/disc_drives.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <sys/random.h>

#include "capture/directory_reader.h"
#include "platform/posix/identity.h"
#include "platform/utf8.h"
#include "platform/user_folders.h"

namespace trimora::disc {

using platform::CdRecorder;
using platform::EntryKind;
using platform::File;
using platform::FileSystem;
using platform::FolderEntry;
using platform::LastPathPart;
using platform::SettingsRoot;
using platform::SettingsStore;
using platform::SettingType;
using platform::SettingValue;
using platform::System;

namespace {

constexpr std::int64_t kSector = 2048;
constexpr const char* kMediumLine = "trimora-disc medium\n";
constexpr const char* kClosingLine = "trimora-disc closing\n";

// The plain text value of the settings, cut at its first NUL; "" when it is
// missing or of another type.
std::string Text(SettingsStore& settings, SettingsRoot root, const std::string& key, const std::string& value) {
  const std::optional<SettingValue> v = settings.Query(root, key, value);
  if (!v || v->type != SettingType::String) return "";
  return v->data.substr(0, v->data.find('\0'));
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A whole number of MB from its text; nothing unless it is all digits and
// greater than 0.
std::optional<std::int64_t> SizeMB(const std::string& text) {
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const std::int64_t mb = std::stoll(text);
  if (mb <= 0) return std::nullopt;
  return mb;
}

// The image recorder declared under key; a relative Image or Folder is taken
// inside folder ("" keeps them as they are).
CdRecorder ImageRecorder(SettingsStore& settings, SettingsRoot root, const std::string& key, const std::string& image,
                         const std::string& folder) {
  auto inside = [&](const std::string& path) {
    return folder.empty() || path.empty() || path[0] == '/' ? path : WithoutTrailingSlash(folder) + "/" + path;
  };
  CdRecorder r;
  r.image = true;
  r.device = inside(image);
  r.name = Text(settings, root, key, "Name");
  if (r.name.empty()) r.name = LastPathPart(image);
  r.discFolder = inside(WithoutTrailingSlash(Text(settings, root, key, "Folder")));
  if (r.discFolder.empty()) r.discFolder = r.device + ".disc";
  r.imageCapacity = SizeMB(Text(settings, root, key, "SizeMB")).value_or(kDefaultImageSizeMB) * 1048576;
  return r;
}

void AddImageRecorders(SettingsStore& settings, SettingsRoot root, std::vector<CdRecorder>* drives) {
  for (int n = 1;; ++n) {
    const std::string key = kImageRecorderKey + std::to_string(n);
    const std::string image = Text(settings, root, key, "Image");
    if (image.empty()) {
      if (!settings.Query(root, key, "Image") && !settings.Query(root, key, "Name")) return;  // the first gap
      continue;
    }
    drives->push_back(ImageRecorder(settings, root, key, image, ""));
  }
}

// The names a recorder writes or removes besides its folder's files: its
// image (an image recorder's) and its folder's marks.
std::vector<std::string> MarksAndImage(const CdRecorder& d) {
  std::vector<std::string> names = {MediumFile(d.discFolder), BurningFile(d.discFolder), ClosingFile(d.discFolder)};
  if (d.image) names.push_back(d.device);
  return names;
}

std::string Described(const CdRecorder& d) {
  return "\"" + d.name + "\" (Image \"" + d.device + "\", Folder \"" + d.discFolder + "\")";
}

bool IsCaptureName(const std::string& path) {
  const std::string name = LastPathPart(path);
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".60D" || ext == ".20D";
}

}  // namespace

std::string RecorderRefusal(FileSystem& fs, const CdRecorder& drive) {
  if (!drive.image || drive.discFolder.empty()) return "";
  const std::string& folder = drive.discFolder;
  const std::string& image = drive.device;
  const char* why = nullptr;
  if (!platform::IsUtf8(folder) || !platform::IsUtf8(image))
    why = "its Image or Folder has a name that is not UTF-8, which xorriso would be handed changed";
  else if (platform::Within(folder, image))
    why = "its Image lies inside its Folder, which is emptied when a disc is formatted or burned";
  else if (platform::SameName(image, MediumFile(folder)))
    why = "its Image is the medium file of its Folder";
  else if (platform::SameName(image, BurningFile(folder)) || platform::SameName(image, ClosingFile(folder)))
    why = "its Image is the name its Folder's medium file takes while a disc is burned and closed";
  else if (platform::Within(image, folder))
    why = "its Folder lies inside its Image";
  else if (IsCaptureName(image))
    why = "its Image is named as a capture file, which a burn would replace with a disc image";
  else if (capture::HoldsCaptureBlocks(fs, image))
    why = "its Image is a capture file (it holds a recording's blocks), which a burn would replace with a disc image";
  if (!why) return "";
  return "The image recorder \"" + drive.name + "\" of the settings (Image \"" + drive.device + "\", Folder \"" +
         drive.discFolder + "\") is refused: " + why + ". Give it an Image outside its Folder.";
}

std::string SharedRefusal(const std::vector<CdRecorder>& drives, const CdRecorder& drive) {
  for (const CdRecorder& other : drives) {
    if (&other == &drive || other.discFolder.empty() || drive.discFolder.empty()) continue;
    const char* why = nullptr;
    if (platform::Within(other.discFolder, drive.discFolder) || platform::Within(drive.discFolder, other.discFolder))
      why = "their Folders are one, or one lies inside the other";
    for (const std::string& mine : MarksAndImage(drive)) {
      if (!why && platform::Within(other.discFolder, mine))
        why = "the Image or a mark of one lies inside the Folder of the other";
      for (const std::string& theirs : MarksAndImage(other))
        if (!why && platform::SameName(mine, theirs)) why = "they share an Image or a medium file";
    }
    if (why)
      return "The recorders " + Described(drive) + " and " + Described(other) + " of the settings are refused: " +
             why + ". Give each recorder an Image, a Folder and a medium file of its own.";
  }
  return "";
}

int BurnSilenceSeconds(SettingsStore& settings) {
  for (const SettingsRoot root : {SettingsRoot::CurrentUser, SettingsRoot::LocalMachine}) {
    const std::string text = Text(settings, root, kDiscDrivesKey, "BurnSilenceSeconds");
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) continue;
    if (const int seconds = std::stoi(text); seconds > 0) return seconds;
  }
  return kDefaultBurnSilenceSeconds;
}

std::string DiscFolderRoot() {
  if (const char* dir = std::getenv("TRIMORA_DISC_DIR"); dir && *dir) return WithoutTrailingSlash(dir);
  const std::string state = platform::UserFolder("XDG_STATE_HOME", ".local/state");
  return state.empty() ? "" : WithoutTrailingSlash(state) + "/trimora/discs";
}

std::vector<CdRecorder> DiscDrives(System& system, SettingsStore& settings, const std::string& discFolderRoot) {
  std::vector<CdRecorder> drives;
  if (!discFolderRoot.empty()) {
    drives = system.CdRecorders();
    for (CdRecorder& d : drives) d.discFolder = WithoutTrailingSlash(discFolderRoot) + "/" + d.name;
  }
  AddImageRecorders(settings, SettingsRoot::LocalMachine, &drives);
  AddImageRecorders(settings, SettingsRoot::CurrentUser, &drives);
  const std::string image = Text(settings, SettingsRoot::LocalMachine, kDefaultImageRecorderKey, "Image");
  if (drives.empty() && !image.empty() && !discFolderRoot.empty())
    drives.push_back(ImageRecorder(settings, SettingsRoot::LocalMachine, kDefaultImageRecorderKey, image, discFolderRoot));
  return drives;
}

bool SameDrive(const CdRecorder& a, const CdRecorder& b) {
  return a.image == b.image && platform::SameName(a.device, b.device) &&
         (a.discFolder.empty() ? b.discFolder.empty() : !b.discFolder.empty() && platform::SameName(a.discFolder, b.discFolder));
}

const CdRecorder* DriveOfPath(const std::vector<CdRecorder>& drives, const std::string& path) {
  const std::string p = WithoutTrailingSlash(path);
  for (const CdRecorder& d : drives)
    if (!d.discFolder.empty() && platform::Within(d.discFolder, p)) return &d;
  return nullptr;
}

std::string MediumFile(const std::string& discFolder) { return WithoutTrailingSlash(discFolder) + ".medium"; }
std::string BurningFile(const std::string& discFolder) { return WithoutTrailingSlash(discFolder) + ".burning"; }
std::string ClosingFile(const std::string& discFolder) { return WithoutTrailingSlash(discFolder) + ".closing"; }

std::string FolderIdentity(FileSystem& fs, const std::string& discFolder) {
  platform::NameInfo info;
  if (!fs.InfoOf(discFolder, &info) || info.kind != platform::NameKind::Folder) return "";
  return std::to_string(info.device) + ":" + std::to_string(info.inode);
}

std::string MarkValue(FileSystem& fs, const std::string& path, const std::string& key) {
  std::string text;
  if (fs.KindOf(path) != platform::NameKind::RegularFile || !fs.ReadFile(path, &text)) return "";
  const std::string wanted = "\n" + key + "=";
  const std::size_t at = text.find(wanted);
  if (at == std::string::npos) return "";
  const std::size_t from = at + wanted.size();
  const std::size_t end = text.find('\n', from);
  return end == std::string::npos ? "" : text.substr(from, end - from);
}

MarkState StateOfMark(FileSystem& fs, const std::string& path, const std::string& discFolder) {
  const platform::NameKind kind = fs.KindOf(path);
  if (kind == platform::NameKind::Missing) return MarkState::Missing;
  if (kind != platform::NameKind::RegularFile) return MarkState::Foreign;
  const bool closing = path == ClosingFile(discFolder);
  std::string text;
  if (!fs.ReadFile(path, &text) || !text.starts_with(closing ? kClosingLine : kMediumLine)) return MarkState::Foreign;
  const std::string identity = FolderIdentity(fs, discFolder);
  const std::string token = MarkValue(fs, path, "token");
  const bool tokenOk = token.size() == 32 && std::all_of(token.begin(), token.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                       });
  return !identity.empty() && MarkValue(fs, path, "folder") == identity && tokenOk ? MarkState::Own
                                                                                   : MarkState::Foreign;
}

std::string MediumText(FileSystem& fs, const std::string& discFolder, std::int64_t capacity) {
  const std::string identity = FolderIdentity(fs, discFolder);
  if (identity.empty()) return "";
  std::uint8_t random[16] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return "";
  static const char* kDigits = "0123456789abcdef";
  std::string token;
  for (std::uint8_t b : random) token += {kDigits[b >> 4], kDigits[b & 15]};
  return std::string(kMediumLine) + "folder=" + identity + "\ntoken=" + token + "\ncapacity=" +
         std::to_string(capacity) + "\n";
}

std::string ClosingHeader(FileSystem& fs, const std::string& discFolder, const std::string& token) {
  const std::string identity = FolderIdentity(fs, discFolder);
  return identity.empty() ? "" : std::string(kClosingLine) + "folder=" + identity + "\ntoken=" + token + "\n";
}

bool WriteMark(FileSystem& fs, const std::string& path, const std::string& text, bool replace) {
  std::unique_ptr<platform::NewFile> f = fs.CreateNew(platform::FolderOf(path), LastPathPart(path) + ".new-");
  if (!f) return false;
  return f->Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) == text.size() && f->Sync() &&
         f->Publish(path, replace) == platform::PublishStatus::Published && fs.SyncFolder(platform::FolderOf(path));
}

bool WriteMedium(FileSystem& fs, const std::string& discFolder, std::int64_t capacity) {
  const std::string path = MediumFile(discFolder);
  const std::string text = MediumText(fs, discFolder, capacity);
  if (text.empty()) return false;
  // The program's own mark is replaced in one step: there is a medium file
  // all along.
  const MarkState state = StateOfMark(fs, path, discFolder);
  return state != MarkState::Foreign && WriteMark(fs, path, text, state == MarkState::Own);
}

bool BeingClosed(FileSystem& fs, const std::string& discFolder) {
  return StateOfMark(fs, BurningFile(discFolder), discFolder) == MarkState::Own ||
         StateOfMark(fs, ClosingFile(discFolder), discFolder) == MarkState::Own;
}

std::optional<std::int64_t> MediumCapacity(FileSystem& fs, const std::string& discFolder) {
  const std::string path = MediumFile(discFolder);
  if (StateOfMark(fs, path, discFolder) != MarkState::Own) return std::nullopt;
  const std::string digits = MarkValue(fs, path, "capacity");
  if (digits.empty() || digits.size() > 15 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(digits);
}

std::optional<std::int64_t> DiscBytesUsed(FileSystem& fs, const std::string& discFolder) {
  std::vector<FolderEntry> entries;
  if (!fs.ListFolder(discFolder, &entries)) return std::nullopt;
  std::int64_t used = 0;
  for (const FolderEntry& e : entries) {
    if (e.kind == EntryKind::File) {
      used += (e.size + kSector - 1) / kSector * kSector;
    } else if (e.kind == EntryKind::Folder) {
      const std::optional<std::int64_t> inner = DiscBytesUsed(fs, discFolder + "/" + e.name);
      if (!inner) return std::nullopt;
      used += kSector + *inner;
    }
  }
  return used;
}

double DiscFreeSpaceMB(FileSystem& fs, const std::vector<CdRecorder>& drives, const std::string& path) {
  const CdRecorder* drive = DriveOfPath(drives, path);
  if (drive == nullptr) return path.empty() ? 0 : static_cast<double>(fs.FreeBytes(path)) / 1048576.0;
  const std::optional<std::int64_t> capacity = MediumCapacity(fs, drive->discFolder);
  if (!capacity || !fs.IsDirectory(drive->discFolder)) return 0;
  const std::optional<std::int64_t> used = DiscBytesUsed(fs, drive->discFolder);
  if (!used) return 0;
  const std::int64_t left = std::max<std::int64_t>(0, *capacity - *used);
  const std::uint64_t volume = fs.FreeBytes(drive->discFolder);
  return static_cast<double>(std::min<std::uint64_t>(static_cast<std::uint64_t>(left), volume)) / 1048576.0;
}

}  // namespace trimora::disc
