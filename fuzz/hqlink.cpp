// What headquarters answers on its request link: one reply (cut at the
// terminator as the link cuts it) through the answer parser, the TCPCNT
// dialect decision, the SELECT row parser both ways, and the advance-order
// row readers. Nothing may crash; a refused reply yields no rows, and only
// the two known date quotes can come out of a TCPCNT answer.
#include <QStringList>

#include "hq/link.h"
#include "orders/podownload.h"
#include "targets.h"
#include "util/cp950.h"

namespace qzfuzz {

int hqlink(const uint8_t* data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (const qsizetype etx = bytes.indexOf('\x03'); etx >= 0) bytes.truncate(etx);
  const QString reply = qz::fromCp950(bytes);
  using Link = qz::hq::HeadquartersLink;

  const Link::Answer a = Link::parse(reply);
  check(a.type.size() <= 6 && a.code.size() <= 2, "answer fields longer than their places");
  QString serverNow, quote;
  if (Link::dialectOf(a, &serverNow, &quote))
    check(quote == QLatin1String("#") || quote == QLatin1String("'"), "a date quote headquarters may not choose");

  for (const bool firstLine : {false, true}) {
    const Link::Rows r = Link::parseRows(reply, firstLine);
    check(r.answered, "a parsed reply counts as answered");
    if (!r.ok) check(r.rows.isEmpty() && r.names.isEmpty(), "rows from a refused reply");
    check(r.rows.size() <= reply.count(QLatin1Char(';')) + 1, "more rows than records");
    for (const QStringList& row : r.rows) {
      qz::PoHRecord h;
      qz::PoIRecord i;
      qz::poHeaderFromRow(row, h).ignore();
      qz::poLineFromRow(row, i).ignore();
    }
  }
  return 0;
}

}  // namespace qzfuzz
