#include "ui/cdwizard/disc_copy.h"

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "evidence/sums.h"

namespace trimora::ui {

namespace {

using platform::NameKind;

// The viewer package below the viewer root, in its order.
constexpr std::array<const char*, kPackageEntries> kPackage = {
    "VistaneCD/Autorun.inf",          "VistaneCD/Vistane Notes.txt",   "VistaneCD/Vistane.bat",
    "VistaneCD/Vistane/vsdialog.ocx", "VistaneCD/Vistane/vslib.dll",   "VistaneCD/Vistane/vsruntime.dll",
    "VistaneCD/Vistane/vsauto.dll",   "VistaneCD/Vistane/Vistane.exe", "VistaneCD/Vistane/vsj2k.dll",
    "VistaneCD/Vistane/vsjpeg.dll",
};
constexpr std::size_t kRootEntries = 3;
constexpr const char* kViewerFolder = "/Vistane";
// Its presence at the root marks a disc that carries the package already.
constexpr const char* kNotesFile = "/Vistane Notes.txt";

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1048576;
// Sizes are counted in 32 bits: a file or package this large is not taken.
constexpr std::int64_t kPackageLimit = std::int64_t{1} << 31;

std::int64_t RoundUp(std::int64_t n, std::int64_t unit) { return (n + unit - 1) / unit * unit; }

// Bytes of the regular file path; -1 when it is missing, no regular file, or
// its size cannot be read.
std::int64_t MeasuredSize(platform::FileSystem& fs, const std::string& path) {
  if (fs.KindOf(path) != NameKind::RegularFile) return -1;
  const auto file = fs.OpenRead(path);
  return file ? file->Size() : -1;
}

// Copies the regular file from onto the disc as to: a new file that takes
// the name once complete and flushed, an older regular file of the name
// replaced in that step, so that a copy killed meanwhile leaves no part of
// it under a name (the folder is flushed by the export that follows). False
// on any failure; nothing is then left under a name.
bool CopyAsNewFile(platform::FileSystem& fs, const std::string& from, const std::string& to) {
  const std::unique_ptr<platform::File> in = fs.OpenRead(from);
  if (!in) return false;
  const std::unique_ptr<platform::NewFile> out = fs.CreateNew(platform::FolderOf(to), kPackageWorkingPrefix);
  if (!out) return false;
  while (fs.CopyRange(*in, *out, std::size_t{1} << 30) > 0) {
  }
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  for (std::size_t got; (got = in->Read(buffer)) > 0;)
    if (out->Write(std::span<const std::uint8_t>(buffer.data(), got)) != got) return false;
  // A read error reads as the end: the sizes tell the two apart.
  return out->Size() == in->Size() && out->Sync() && out->Publish(to, true) == platform::PublishStatus::Published;
}

}  // namespace

std::vector<std::string> PackageFiles(const std::string& viewerRoot) {
  std::vector<std::string> files;
  for (const char* part : kPackage) files.push_back(viewerRoot + part);
  return files;
}

PackageCount CountPackage(platform::FileSystem& fs, const std::vector<std::string>& files) {
  PackageCount count;
  count.sizes.assign(files.size(), 0);
  std::int64_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::int64_t size = MeasuredSize(fs, files[i]);
    const std::int64_t rounded = size < 0 ? -1 : RoundUp(size, kKiB);
    if (rounded < 0 || total + rounded >= kPackageLimit) {
      count.uncounted = i;
      return count;
    }
    count.sizes[i] = static_cast<std::int32_t>(rounded);
    total += rounded;
  }
  count.mb = static_cast<std::int32_t>(RoundUp(total, kMiB) / kMiB);
  return count;
}

extract::ExcerptJob DiscJob(const std::string& source, const std::string& target, std::int32_t first,
                            std::int32_t last, double from, double to) {
  extract::ExcerptJob job;
  job.source = source;
  job.target = target;
  job.first = first;
  job.last = last;
  job.options.output = extract::OutputMode::NewFile;
  job.options.replace = true;
  job.options.progressFrom = from;
  job.options.progressTo = to;
  return job;
}

DiscCopy::DiscCopy(platform::FileSystem& fs, capture::mdlFileProcessing& source, extract::ExcerptProgress& progress)
    : fs_(fs), source_(source), progress_(progress) {}

bool DiscCopy::SourcePresent(const std::string& source) { return fs_.OpenRead(source) != nullptr; }

std::string DiscCopy::ViewerFolder(const std::string& drive) { return drive + kViewerFolder; }

bool DiscCopy::PreparePackage(const std::string& drive) {
  // In the root and in the package's folder only the package's own files
  // go, so earlier excerpts and their records there stay.
  const std::string folder = ViewerFolder(drive);
  const NameKind viewerFolder = fs_.KindOf(folder);
  if (viewerFolder != NameKind::Missing && viewerFolder != NameKind::Folder) return false;
  // What a killed copy left under a working name would be burned: it goes.
  fs_.RemoveLeftovers(drive, kPackageWorkingPrefix);
  if (viewerFolder == NameKind::Folder) fs_.RemoveLeftovers(folder, kPackageWorkingPrefix);
  // The sums go before any file they list is replaced; the export writes
  // them anew.
  const std::string sums = drive + "/" + evidence::kSumsFileName;
  if (fs_.KindOf(sums) == NameKind::RegularFile && !fs_.Remove(sums)) return false;
  for (std::size_t i = kRootEntries; i < kPackage.size() && viewerFolder == NameKind::Folder; ++i) {
    const std::string old = folder + "/" + platform::LastPathPart(kPackage[i]);
    if (fs_.KindOf(old) == NameKind::RegularFile && !fs_.Remove(old)) return false;
  }
  progress_.Yield();
  if (fs_.KindOf(drive + kNotesFile) == NameKind::RegularFile) {
    for (std::size_t i = 0; i < kRootEntries; ++i) {
      const std::string old = drive + "/" + platform::LastPathPart(kPackage[i]);
      if (fs_.KindOf(old) == NameKind::RegularFile && !fs_.Remove(old)) return false;
    }
  }
  if (viewerFolder == NameKind::Missing && !fs_.MakeFolder(folder)) return false;
  progress_.Yield();
  return true;
}

bool DiscCopy::CopyPackage(const std::vector<std::string>& files, const std::string& drive) {
  const std::string folder = ViewerFolder(drive);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string to = (i < kRootEntries ? drive : folder) + "/" + platform::LastPathPart(files[i]);
    if (!CopyAsNewFile(fs_, files[i], to)) return false;
    const std::int32_t p = i < kRootEntries ? static_cast<std::int32_t>(i) + 1 : static_cast<std::int32_t>(i - 1) * 2;
    progress_.Progress(p, 0, 0);
    progress_.Yield();
  }
  return true;
}

exports::ExportResult DiscCopy::ExportOntoDisc(const exports::ExportPlan& plan, const std::string& root) {
  exports::DiscFolderMedium disc(fs_, root);
  return exports::Export(source_, plan, disc, progress_);
}

}  // namespace trimora::ui
