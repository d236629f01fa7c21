/*
 * Holds a print round's numbers by code. record() starts collecting what next() draws, text()
 * gives that for storing, replay() loads a stored text so next() hands those numbers back first,
 * and end() returns to plain drawing.
 */
#include "data/roundnumbers.h"

#include "util/offloop.h"

#include <QStringList>

namespace qz {

void RoundNumbers::record() {
  QZ_ASSERT_LOOP_THREAD();
  mode_ = Mode::Record;
  drawn_.clear();
  stored_.clear();
}

void RoundNumbers::replay(const QString& stored) {
  QZ_ASSERT_LOOP_THREAD();
  mode_ = Mode::Replay;
  drawn_.clear();
  stored_.clear();
  // For example, "KL=12;O=3;O=4" gives KL: [12] and O: [3, 4]. A part with no code before '=' or
  // no number after it is skipped.
  for (const QString& part : stored.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const qsizetype eq = part.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    bool ok = false;
    const qint64 n = part.mid(eq + 1).toLongLong(&ok);
    if (ok) stored_[part.left(eq)].append(n);
  }
}

void RoundNumbers::end() {
  QZ_ASSERT_LOOP_THREAD();
  mode_ = Mode::Off;
  // drawn_ is kept, so text() can still be read after the round ends.
  stored_.clear();
}

bool RoundNumbers::next(const QString& code, const std::function<bool(qint64&)>& draw, qint64& n, bool* reprint) {
  QZ_ASSERT_LOOP_THREAD();
  if (reprint) *reprint = mode_ == Mode::Replay;
  if (mode_ == Mode::Replay) {
    QList<qint64>& left = stored_[code];
    if (!left.isEmpty()) {
      n = left.takeFirst();
      return true;
    }
    // A row stored without its numbers: a new number, still marked.
  }
  if (!draw(n)) return false;
  if (mode_ == Mode::Record) drawn_.append({code, n});
  return true;
}

QString RoundNumbers::text() const {
  QStringList parts;
  for (const auto& d : drawn_) parts << d.first + QLatin1Char('=') + QString::number(d.second);
  return parts.join(QLatin1Char(';'));
}

}  // namespace qz
