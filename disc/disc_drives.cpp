#include "disc/disc_drives.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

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

bool Inside(const std::string& folder, const std::string& path) {
  return path == folder || (folder == "/" && path.starts_with('/')) || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// path with its links resolved as far as it exists, and made absolute.
std::string Resolved(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : WithoutTrailingSlash(p.lexically_normal().string());
}

}  // namespace

std::string RecorderRefusal(const CdRecorder& drive) {
  if (!drive.image || drive.discFolder.empty()) return "";
  const std::string folder = Resolved(drive.discFolder);
  const std::string image = Resolved(drive.device);
  const char* why = nullptr;
  if (Inside(folder, image))
    why = "its Image lies inside its Folder, which is emptied when a disc is formatted or burned";
  else if (image == Resolved(MediumFile(drive.discFolder)))
    why = "its Image is the medium file of its Folder";
  else if (image == Resolved(ClosingFile(drive.discFolder)))
    why = "its Image is the name its Folder's medium file takes while a burned disc is closed";
  else if (Inside(image, folder))
    why = "its Folder lies inside its Image";
  if (!why) return "";
  return "The image recorder \"" + drive.name + "\" of the settings (Image \"" + drive.device + "\", Folder \"" +
         drive.discFolder + "\") is refused: " + why + ". Give it an Image outside its Folder.";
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

const CdRecorder* DriveOfPath(const std::vector<CdRecorder>& drives, const std::string& path) {
  const std::string p = WithoutTrailingSlash(path);
  for (const CdRecorder& d : drives)
    if (!d.discFolder.empty() && Inside(WithoutTrailingSlash(d.discFolder), p)) return &d;
  return nullptr;
}

std::string MediumFile(const std::string& discFolder) { return WithoutTrailingSlash(discFolder) + ".medium"; }

std::string ClosingFile(const std::string& discFolder) { return WithoutTrailingSlash(discFolder) + ".closing"; }

bool WriteMedium(FileSystem& fs, const std::string& discFolder, std::int64_t capacity) {
  const std::string path = MediumFile(discFolder);
  std::unique_ptr<File> f = fs.CreateReplace(path);
  if (!f) return false;
  const std::string text = "capacity=" + std::to_string(capacity) + "\n";
  const bool ok = f->Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) == text.size() &&
                  f->Truncate(static_cast<std::int64_t>(text.size())) && f->Sync();
  return f->Close() && ok;
}

std::optional<std::int64_t> MediumCapacity(FileSystem& fs, const std::string& discFolder) {
  std::unique_ptr<File> f = fs.OpenRead(MediumFile(discFolder));
  if (!f) return std::nullopt;
  std::string text(64, '\0');
  const std::size_t n = f->Read({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
  text.resize(n);
  constexpr std::string_view kKey = "capacity=";
  if (!text.starts_with(kKey) || !text.ends_with('\n')) return std::nullopt;
  const std::string digits = text.substr(kKey.size(), text.size() - kKey.size() - 1);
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
