// The wizard's writing onto the disc, as its window presents it: the
// package counted and copied and the excerpt exported by DiscCopy
// (ui/cdwizard/disc_copy.h), the question about a package file, the
// progress controls and the messages here.
#include <algorithm>
#include <exception>
#include <limits>
#include <string>

#include "capture/codecs.h"
#include "disc/disc_drives.h"
#include "ui/cdwizard/disc_copy.h"
#include "ui/cdwizard/frm_save_to_cd.h"
#include "ui/common/registry.h"

namespace trimora::ui {

std::int32_t frmSaveToCD::FilesSize(bool& blnVS) {
  mTotalMB = 0;
  if (blnVS) {
    mPackageFiles = PackageFiles(mViewerRoot);
    const PackageCount count = CountPackage(fs_, mPackageFiles);
    mPackageFileSizes = count.sizes;
    mTotalMB = count.mb;
    if (count.uncounted) {
      const std::string question = "The file (" + mPackageFiles[*count.uncounted] + ") can not be found! \r\n" +
                                   "You can only save the selected file but not the Vistane files. " +
                                   "Do you want to continue?";
      if (ui_.MessageBox(this, question, "Message", platform::MessageButtons::YesNo) == platform::MessageAnswer::No)
        return 0;
    }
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
    // All ten package files were counted: the excerpt's MB is not all.
    const bool package = blnVS && mNeededMB > c.sizeMB;
    const std::string folder = package ? DiscCopy::ViewerFolder(drive) : drive;

    if (!copy_.SourcePresent(c.source)) {
      Message(extract::kErrorReadingMessage);
      return false;
    }
    // A disc being closed takes nothing more: what came now would not be
    // burned.
    if (disc::BeingClosed(fs_, drive)) {
      Message(kBeingClosedMessage);
      return false;
    }
    if (package) {
      if (mPackageFiles.size() != kPackageEntries) mPackageFiles = PackageFiles(mViewerRoot);
      if (!copy_.PreparePackage(drive)) return false;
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
      if (!copy_.CopyPackage(mPackageFiles, drive)) return false;
      mProgressBase = kPackageProgress;
    }

    const std::string name = DiscFileName(capture::TrimBlanks(Text1.Text()), source_.gIs20D);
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
  const exports::ExportResult exported = copy_.ExportOntoDisc(plan, discRoot_);
  // An excerpt whose record failed is not burned, also when it could not be
  // taken off the disc folder again.
  if (exported.error)
    Message(kRecordNotOnDiscMessage + exports::RecordProblem(exported, exports::DiscFolderMedium(fs_, discRoot_)));
  return exported.Stands() && !exported.error;
}

}  // namespace trimora::ui
