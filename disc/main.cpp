// trimora-disc: the disc program the CD wizard drives, in the role of the
// name it is started under (DirectCD or DrgToDsc, with or without ".exe").
//   NAME [--drive FOLDER]       the program in that role, with the drive of
//                               disc folder FOLDER chosen (none without it)
//   trimora-disc --role NAME [--drive FOLDER]
//                               the same under any name
//                               A second start in a role, for the same user
//                               and desktop, hands its drive to the first,
//                               which comes forward, and ends; where the
//                               first cannot be found or made, it says why
//                               and runs on its own.
//   trimora-disc --burn-image FOLDER IMAGE
//                               writes FOLDER into the ISO image IMAGE and
//                               checks it, as Eject does, leaving FOLDER as
//                               it is; status 0 when written and checked
//   trimora-disc --help | --version
//                               what it is and how it is started, or its
//                               version, on stdout; status 0
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "disc/burn.h"
#include "disc/disc_drives.h"
#include "disc/disc_program.h"
#include "disc/instance.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/settings_store.h"
#include "trimora/version.h"

namespace {

const char* const kUsage =
    "usage: start this program as DirectCD or DrgToDsc (with or without .exe) [--drive FOLDER],\n"
    "       or: trimora-disc --role DirectCD|DrgToDsc [--drive FOLDER]\n"
    "       or: trimora-disc --burn-image FOLDER IMAGE\n"
    "       or: trimora-disc --help | --version\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// --help: what the program is, how it is started, its exit statuses.
int Help() {
  std::printf("trimora-disc: the disc program the CD Creator Wizard of trimora drives: it formats a disc,\n"
              "takes the excerpt the wizard writes and, on Eject, burns it with xorriso.\n\n%s\n"
              "Options:\n"
              "  --role DirectCD|DrgToDsc    The role to take under any name\n"
              "  --drive FOLDER              The drive whose disc folder is FOLDER, chosen at the start\n"
              "  --burn-image FOLDER IMAGE   Write FOLDER into the ISO image IMAGE and check it, as Eject does\n"
              "  -h, --help                  Print this help and exit\n"
              "  --version                   Print the version and exit\n\n"
              "Exit status: 0 done; 1 failed (the message says what and why); 2 usage error.\n\n"
              "More: man trimora-disc, and README.md in " TRIMORA_DOC_DIR ".\n",
              kUsage);
  return 0;
}

// The settings file of the install this program belongs to (the lowest
// layer, as the desktop program reads it from its data folder).
std::string InstallSettingsFile() {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/" TRIMORA_DISC_TO_DATA "/registry.reg").toStdString();
}

int BurnImage(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  trimora::platform::PosixFileSystem fs;
  trimora::platform::RegistryFileStore settings =
      trimora::platform::RegistryFileStore::FromEnvironment(fs, InstallSettingsFile());
  trimora::platform::CdRecorder image{"image", argv[3], true, argv[2], 0};
  trimora::disc::Burn burn(fs, image, true, false, trimora::disc::BurnSilenceSeconds(settings));
  int status = 1;
  QObject::connect(&burn, &trimora::disc::Burn::Finished, [&](bool ok, const QString& words) {
    std::fprintf(stderr, "%s\n", words.toLocal8Bit().constData());
    status = ok ? 0 : 1;
    app.quit();
  });
  // Started from the event loop, so that a burn refused at once still ends it.
  QTimer::singleShot(0, &burn, &trimora::disc::Burn::Start);
  app.exec();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return Help();
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("trimora-disc %s\n", trimora::kVersion);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--burn-image") == 0) return BurnImage(argc, argv);
  std::optional<trimora::disc::Role> role = trimora::disc::RoleOfName(argv[0]);
  std::string drive;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    if (std::strcmp(argv[i], "--role") == 0)
      role = trimora::disc::RoleOfName(argv[i + 1]);
    else if (std::strcmp(argv[i], "--drive") == 0)
      drive = argv[i + 1];
    else
      return Usage();
  }
  if (!role) return Usage();

  QApplication app(argc, argv);
  std::setlocale(LC_ALL, "");
  QApplication::setQuitOnLastWindowClosed(false);  // the program decides when it ends
  trimora::platform::PosixSystem system;
  trimora::platform::PosixFileSystem fs;
  trimora::platform::RegistryFileStore settings =
      trimora::platform::RegistryFileStore::FromEnvironment(fs, InstallSettingsFile());
  // One program per role: a later start hands its drive to the first, which
  // comes forward, and ends.
  std::unique_ptr<trimora::disc::DiscProgram> program;
  trimora::disc::Instance instance(*role == trimora::disc::Role::DirectCD ? "DirectCD" : "DrgToDsc", drive,
                                   [&](const std::string& handed) {
                                     if (program) program->BringForward(handed);
                                   });
  if (instance.Handed()) return 0;
  program = std::make_unique<trimora::disc::DiscProgram>(*role, drive, system, fs, settings);
  if (!instance.First())
    program->Say(QString::fromStdString("A later start of this program cannot find this one and runs beside it: " +
                                        instance.Alone()));
  program->Show();
  return app.exec();
}
