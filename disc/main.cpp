// trimora-disc: the disc program the CD wizard drives, in the role of the
// name it is started under (DirectCD or DrgToDsc, with or without ".exe").
//   NAME                        the program in that role
//   trimora-disc --role NAME    the same under any name
//   trimora-disc --burn-image FOLDER IMAGE
//                               writes FOLDER into the ISO image IMAGE and
//                               checks it, as Eject does, leaving FOLDER as
//                               it is; status 0 when written and checked
#include <QApplication>
#include <QCoreApplication>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "disc/burn.h"
#include "disc/disc_program.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: start this program as DirectCD or DrgToDsc (with or without .exe),\n"
               "       or: trimora-disc --role DirectCD|DrgToDsc\n"
               "       or: trimora-disc --burn-image FOLDER IMAGE\n");
  return 2;
}

int BurnImage(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  trimora::platform::PosixSystem system;
  trimora::platform::PosixFileSystem fs;
  trimora::platform::CdRecorder image{"image", argv[3], true, argv[2], 0};
  trimora::disc::Burn burn(system, fs, image, true, false);
  int status = 1;
  QObject::connect(&burn, &trimora::disc::Burn::Finished, [&](bool ok, const QString& words) {
    std::fprintf(stderr, "%s\n", words.toLocal8Bit().constData());
    status = ok ? 0 : 1;
    app.quit();
  });
  burn.Start();
  app.exec();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<trimora::disc::Role> role;
  if (argc == 4 && std::strcmp(argv[1], "--burn-image") == 0) return BurnImage(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--role") == 0)
    role = trimora::disc::RoleOfName(argv[2]);
  else if (argc == 1)
    role = trimora::disc::RoleOfName(argv[0]);
  if (!role) return Usage();

  QApplication app(argc, argv);
  std::setlocale(LC_ALL, "");
  QApplication::setQuitOnLastWindowClosed(false);  // the program decides when it ends
  trimora::disc::DiscProgram program(*role);
  program.Show();
  return app.exec();
}
