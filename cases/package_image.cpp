#include "cases/package_image.h"

#include <cerrno>

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include "disc/burn.h"
#include "disc/disc_drives.h"
#include "platform/utf8.h"

namespace trimora::cases {

std::string PackageNameOnImage(const std::string& image) {
  std::string name = platform::LastPathPart(image);
  if (name.size() > 4) {
    std::string end = name.substr(name.size() - 4);
    for (char& ch : end) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (end == ".iso") name.resize(name.size() - 4);
  }
  return name;
}

PackageResult ExportPackageToImage(platform::FileSystem& fs, const Case& c, const CasePlan& plan,
                                   const std::string& image, std::int64_t capacity, const std::string& signKey,
                                   CaseProgress& progress, const extract::CancelToken& cancel, const PdfWriter& pdf) {
  PackageResult out;
  auto fail = [&](std::string message, platform::Error error) {
    out.message = std::move(message);
    out.error = std::move(error);
    return out;
  };
  const std::string folder = StagedFolderOf(image);
  for (const std::string& name : {image, folder, disc::MediumFile(folder)})
    if (fs.KindOf(name) != platform::NameKind::Missing)
      return fail("'" + platform::Utf8Escaped(name) + "' exists already: an image is written under a new name",
                  {"create", name, EEXIST});
  if (!fs.MakeFolder(folder))
    return fail("The folder the image is staged in could not be made.",
                platform::Failed("make the folder", folder, fs.LastError()));
  // The staged folder and its medium file are this export's own, and go
  // on every way out.
  struct Discard {
    platform::FileSystem& fs;
    const std::string& folder;
    ~Discard() {
      if (disc::StateOfMark(fs, disc::MediumFile(folder), folder) == disc::MarkState::Own)
        fs.Remove(disc::MediumFile(folder));
      fs.RemoveFolder(folder);
    }
  } discard{fs, folder};

  const std::string package = folder + "/" + PackageNameOnImage(image);
  PackageResult written = ExportPackage(fs, c, plan, package, signKey, progress, cancel, pdf);
  if (!written.done) return written;
  if (!disc::WriteMedium(fs, folder, capacity))
    return fail("The medium file of the folder the image is staged in could not be written.", fs.LastError());

  platform::CdRecorder drive;
  drive.name = platform::LastPathPart(image);
  drive.device = image;
  drive.image = true;
  drive.discFolder = folder;
  drive.imageCapacity = capacity;
  // As an image of a folder: the folder and its medium file stay for the
  // discard above; the image is read back and held to them before it is
  // named. A xorriso silent for the default bound is stopped.
  disc::Burn burn(fs, drive, true, false, disc::kDefaultBurnSilenceSeconds);
  QEventLoop loop;
  bool finished = false, ok = false;
  QString words;
  QObject::connect(&burn, &disc::Burn::Progress, &loop, [&progress](const QString& what, int percent) {
    progress.Stage(what.toStdString(), percent);
  });
  QObject::connect(&burn, &disc::Burn::Finished, &loop, [&](bool good, const QString& said) {
    finished = true;
    ok = good;
    words = said;
    loop.quit();
  });
  bool cancelled = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    progress.Yield();
    if (cancel.Cancelled() && burn.Running()) {
      cancelled = true;
      burn.Cancel();
    }
  });
  poll.start(50);
  burn.Start();
  if (!finished) loop.exec();
  poll.stop();
  if (cancelled) {
    out.cancelled = true;
    return fail("Cancelled: no image was written.", {});
  }
  if (!ok) return fail("The image '" + platform::Utf8Escaped(image) + "' was not written: " + words.toStdString(), {});
  out.done = true;
  return out;
}

}  // namespace trimora::cases
