// A download list (DownLoad.txt, which a terminal can overwrite) through its
// parser and the choice of each row's local file, for the two folders the
// start downloads into. Every file chosen lies directly in that folder under
// the store root; a row that names anything else gets no file at all.
#include <QDir>
#include <QFileInfo>

#include "hq/exchange.h"
#include "platform/pathmapper.h"
#include "targets.h"

namespace qzfuzz {

int downloadlist(const uint8_t* data, size_t size) {
  static const qz::PathMapper* paths = [] {
    auto* p = new qz::PathMapper(scratchDir() + QStringLiteral("/dlroot"), QStringLiteral("FUZZHOST"));
    QDir().mkpath(p->programDir());
    QDir().mkpath(p->root() + QStringLiteral("/C/DO35/DAT"));
    return p;
  }();
  const QList<QStringList> rows =
      qz::hq::parseDownloadList(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  int n = 0;
  for (const QStringList& row : rows) {
    check(row.size() >= 2, "a row without its directory cell");
    if (++n > 64) break;
    for (const QString& dirWin : {paths->programDirWin(), QStringLiteral("C:\\DO35\\DAT")}) {
      const QString target = qz::hq::downloadTarget(*paths, dirWin, row[0]);
      if (target.isEmpty()) continue;
      check(target.startsWith(paths->root() + QLatin1Char('/')), "a download outside the store root");
      check(QFileInfo(target).absolutePath() == QDir(paths->local(dirWin)).absolutePath(),
            "a download outside its folder");
      check(QFileInfo(target).fileName().compare(row[0] + QStringLiteral(".TXT"), Qt::CaseInsensitive) == 0,
            "a download under another name");
    }
  }
  return 0;
}

}  // namespace qzfuzz
