#pragma once
// The numbers a print round draws for documents that keep no mark of their
// own in the order (the kitchen list, the order slip): recorded when the
// round first prints and stored with its print-outbox row, handed back when
// the round is printed again, so a slip printed twice shows the same number
// and says it is a reprint. Loop-only; one per data context.
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <functional>

namespace qz {

class RoundNumbers {
 public:
  // A first round: the numbers drawn are recorded.
  void record();
  // A round printed again: the numbers of stored (text()) are handed back.
  void replay(const QString& stored);
  // The round is over: numbers are drawn as usual again.
  void end();
  bool replaying() const { return mode_ == Mode::Replay; }

  // The next number of code: the stored one when the round is printed again
  // and has one, otherwise draw(n). *reprint: the round is printed again.
  bool next(const QString& code, const std::function<bool(qint64&)>& draw, qint64& n, bool* reprint = nullptr);

  // What the round drew, "KL=12;O=3;O=4" (codes in the order drawn).
  QString text() const;

 private:
  enum class Mode { Off, Record, Replay };
  Mode mode_ = Mode::Off;
  QList<QPair<QString, qint64>> drawn_;
  QMap<QString, QList<qint64>> stored_;
};

}  // namespace qz
