#include "cases/report_pdf.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

namespace trimora::cases {

void MakeQtApplication() {
  if (QGuiApplication::instance()) return;
  static int argc = 1;
  static char name[] = "trimora-cli";
  static char* argv[] = {name, nullptr};
  static const bool offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");
  (void)offscreen;
  static QGuiApplication app(argc, argv);
}

std::string WriteReportPdf(const std::string& html, const std::string& path) {
  MakeQtApplication();
  const QString file = QString::fromStdString(path);
  if (QFile::exists(file)) return "'" + path + "' exists already";
  {
    QPdfWriter writer(file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setTitle(QStringLiteral("Hand-over report"));
    writer.setCreator(QStringLiteral("Trimora"));
    QTextDocument document;
    document.setHtml(QString::fromStdString(html));
    document.print(&writer);
  }
  if (QFile(file).size() == 0) return "Qt's PDF writer wrote nothing to '" + path + "'";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool flushed = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return flushed ? "" : "'" + path + "' could not be flushed";
}

}  // namespace trimora::cases
