// The wizard's writing onto the disc: the viewer package and the excerpt.
// The excerpt is one export onto the disc folder (export/medium.h: written
// in place, an older file of its name replaced, a failed run leaving no
// part of it, its record and SHA256SUMS of the whole disc beside it or the
// excerpt taken off again); the package is ten files copied before it.
#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <string>

#include "capture/codecs.h"
#include "evidence/sums.h"
#include "export/export.h"
#include "ui/cdwizard/frm_save_to_cd.h"
#include "ui/common/registry.h"

namespace trimora::ui {

namespace {

using capture::TrimBlanks;
using platform::NameKind;

// The viewer package under mViewerRoot, in its order: entries 0 to 2 go to
// the disc's root, 3 to 9 into the disc's folder "Vistane".
constexpr std::array<const char*, 10> kPackage = {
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
// Where the bar stands once the package is on the disc.
constexpr std::int32_t kPackageProgress = 16;

std::int64_t RoundUp(std::int64_t n, std::int64_t unit) { return (n + unit - 1) / unit * unit; }

// Bytes of the regular file path; -1 when it is missing, no regular file, or
// its size cannot be read.
std::int64_t MeasuredSize(platform::FileSystem& fs, const std::string& path) {
  if (fs.KindOf(path) != NameKind::RegularFile) return -1;
  const auto file = fs.OpenRead(path);
  return file ? file->Size() : -1;
}


extract::ExcerptJob DiscJob(const std::string& source, const std::string& target, std::int32_t first,
                            std::int32_t last, double from, double to) {
  extract::ExcerptJob job;
  job.source = source;
  job.target = target;
  job.first = first;
  job.last = last;
  job.options.output = extract::OutputMode::InPlace;
  job.options.replace = true;
  job.options.progressFrom = from;
  job.options.progressTo = to;
  return job;
}

}  // namespace

std::int32_t frmSaveToCD::FilesSize(bool& blnVS) {
  mTotalMB = 0;
  if (blnVS) {
    mPackageFiles.clear();
    for (const char* part : kPackage) mPackageFiles.push_back(mViewerRoot + part);
    mPackageFileSizes.assign(kPackage.size(), 0);
    std::int64_t total = 0;
    for (std::size_t i = 0; i < kPackage.size(); ++i) {
      const std::int64_t size = MeasuredSize(fs_, mPackageFiles[i]);
      const std::int64_t rounded = size < 0 ? -1 : RoundUp(size, kKiB);
      if (rounded < 0 || total + rounded >= kPackageLimit) {
        const std::string question = "The file (" + mPackageFiles[i] + ") can not be found! \r\n" +
                                     "You can only save the selected file but not the Vistane files. " +
                                     "Do you want to continue?";
        if (ui_.MessageBox(this, question, "Message", platform::MessageButtons::YesNo) ==
            platform::MessageAnswer::No)
          return 0;
        total = 0;
        break;
      }
      mPackageFileSizes[i] = static_cast<std::int32_t>(rounded);
      total += rounded;
    }
    mTotalMB = static_cast<std::int32_t>(RoundUp(total, kMiB) / kMiB);
  }
  const std::int64_t needed = choices_().sizeMB + mTotalMB;
  mTotalMB = static_cast<std::int32_t>(std::min<std::int64_t>(needed, std::numeric_limits<std::int32_t>::max()));
  return mTotalMB;
}

bool frmSaveToCD::CopyFiles(bool& blnVS) {
  // However the copy ends, the progress controls go and the window may close.
  struct EndOfCopy {
    frmSaveToCD& f;
    ~EndOfCopy() {
      f.Animation1.Stop();
      f.Animation1.SetVisible(false);
      f.ProgressBar1.SetVisible(false);
      f.Label3.SetVisible(false);
      f.copying_ = false;
    }
  } end{*this};
  copying_ = true;
  mProgressBase = 0;
  try {
    const CdChoices c = choices_();
    const std::string drive = ChosenFolder();
    const bool package = blnVS && mNeededMB > c.sizeMB;
    std::string folder = drive;

    // A source that has gone fails the copy before the disc is touched.
    if (!fs_.OpenRead(c.source)) {
      Message(extract::kErrorReadingMessage);
      return false;
    }
    auto replaceCopy = [this](const std::string& from, const std::string& to) {
      if (fs_.KindOf(to) == NameKind::RegularFile && !fs_.Remove(to)) return false;
      return fs_.CopyFile(from, to);
    };
    if (package) {
      // The package goes afresh onto the disc; in the root and in its
      // folder only the package's own files go, so earlier excerpts and
      // their records there stay.
      folder = drive + kViewerFolder;
      if (mPackageFiles.size() != kPackage.size()) {
        mPackageFiles.clear();
        for (const char* part : kPackage) mPackageFiles.push_back(mViewerRoot + part);
      }
      const NameKind viewerFolder = fs_.KindOf(folder);
      if (viewerFolder != NameKind::Missing && viewerFolder != NameKind::Folder) return false;
      // The disc's sums go before any file they list is replaced: a copy
      // that fails on the way leaves no list that says what the disc no
      // longer holds. The export writes them anew.
      const std::string sums = drive + "/" + evidence::kSumsFileName;
      if (fs_.KindOf(sums) == NameKind::RegularFile && !fs_.Remove(sums)) return false;
      for (std::size_t i = kRootEntries; i < kPackage.size() && viewerFolder == NameKind::Folder; ++i) {
        const std::string old = folder + "/" + platform::LastPathPart(kPackage[i]);
        if (fs_.KindOf(old) == NameKind::RegularFile && !fs_.Remove(old)) return false;
      }
      Yield();
      if (fs_.KindOf(drive + kNotesFile) == NameKind::RegularFile) {
        for (std::size_t i = 0; i < kRootEntries; ++i) {
          const std::string old = drive + "/" + platform::LastPathPart(kPackage[i]);
          if (fs_.KindOf(old) == NameKind::RegularFile && !fs_.Remove(old)) return false;
        }
      }
      if (viewerFolder == NameKind::Missing && !fs_.MakeFolder(folder)) return false;
      Yield();
    }

    Animation1.SetVisible(true);
    Animation1.Open(clipPath_);  // a clip that cannot be played leaves the area empty
    Animation1.Play();
    ProgressBar1.SetValue(0);
    Label3.SetText("0%");
    ProgressBar1.SetVisible(true);
    Label3.SetVisible(true);
    Yield();

    if (package) {
      for (std::size_t i = 0; i < kPackage.size(); ++i) {
        const std::string into = i < kRootEntries ? drive : folder;
        if (!replaceCopy(mPackageFiles[i], into + "/" + platform::LastPathPart(mPackageFiles[i]))) return false;
        const std::int32_t p = i < kRootEntries ? static_cast<std::int32_t>(i) + 1 : static_cast<std::int32_t>(i - 1) * 2;
        Progress(p, 0, 0);
        Yield();
      }
      mProgressBase = kPackageProgress;
    }

    const std::string name = DiscFileName(TrimBlanks(Text1.Text()), source_.gIs20D);
    const std::string target = folder + "/" + name;
    // The excerpt as the main window's plan chose it; its record and the
    // disc's SHA256SUMS unless the user's settings turn them off.
    discRoot_ = drive;
    discPlan_ = {};
    discPlan_.excerpt = c.plan;
    discPlan_.record =
        ReadRegString(settings_, platform::SettingsRoot::CurrentUser, kEvidenceKey, kRecordOnDiscValue, "") != "0";
    return c.plan.cameraFilter ? SendDataToClassCD(c.source, target, c.first, c.last)
                                : ExportOntoDisc(DiscJob(c.source, target, c.first, c.last, mProgressBase, 100));
  } catch (const std::exception&) {
    source_.CloseSource();
    return false;
  }
}

bool frmSaveToCD::SendDataToClassCD(const std::string& Filename, const std::string& TargetFilename,
                                    std::int32_t SPoint, std::int32_t EPoint) {
  return ExportOntoDisc(DiscJob(Filename, TargetFilename, SPoint, EPoint, mProgressBase, 97));
}

bool frmSaveToCD::ExportOntoDisc(extract::ExcerptJob job) {
  exports::ExportPlan plan = discPlan_;
  plan.job = std::move(job);
  exports::DiscFolderMedium disc(fs_, discRoot_);
  const exports::ExportResult exported = exports::Export(source_, plan, disc, *this);  // nobody stops a disc copy
  if (exported.withdrawn) Message(kRecordNotOnDiscMessage + exported.why);
  return exported.Stands();
}

}  // namespace trimora::ui
