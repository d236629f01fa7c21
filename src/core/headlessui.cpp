/*
 * Stands in for the operator window on a console. Grid rows and status lines go to standard output
 * through a StdoutWriter, prefixed with the journal's <6> (info) or <3> (error) priority when
 * JOURNAL_STREAM is set. In quiet mode no writer is made and each output method returns first.
 * Message boxes become activity-log lines answered with their default, and the database password
 * is read from a named environment variable.
 */
#include <cstdio>

#include "core/logs.h"
#include "core/operatorui.h"
#include "core/stdoutwriter.h"

namespace qz {

HeadlessUi::HeadlessUi(QString passwordEnv, bool quiet)
    : passwordEnv_(std::move(passwordEnv)),
      quiet_(quiet),
      journal_(!qgetenv("JOURNAL_STREAM").isEmpty()),
      out_(quiet ? nullptr : std::make_unique<StdoutWriter>()) {}

HeadlessUi::~HeadlessUi() {
  if (out_) out_->drain(2000);
}

void HeadlessUi::gridRow(const QDateTime& when, const QString& category, const QString& message) {
  if (quiet_) return;
  const QByteArray line = (when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('\t') + category +
                           QLatin1Char('\t') + message + QLatin1Char('\n'))
                              .toUtf8();
  out_->write(journal_ ? "<6>" + line : line);
}

void HeadlessUi::errorLine(const QString& text) {
  // Without the journal no error line is written here.
  if (quiet_ || !journal_) return;
  out_->write("<3>" + (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                       QStringLiteral("\t錯誤\t") + text + QLatin1Char('\n'))
                          .toUtf8());
}

void HeadlessUi::status(const QString& text) {
  if (quiet_ || text.isEmpty()) return;
  const QByteArray line = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                           QStringLiteral("\t狀態\t") + text + QLatin1Char('\n'))
                              .toUtf8();
  out_->write(journal_ ? "<6>" + line : line);
}

OperatorUi::Answer HeadlessUi::messageBox(const QString& title, const QString& text, Buttons, Answer defaultAnswer) {
  // Line breaks become spaces so the box stays one activity-log entry; nothing is logged while no
  // Logs is attached.
  if (logs_) logs_->WriteLog(QStringLiteral("[") + title + QStringLiteral("] ") + QString(text).replace('\n', ' '));
  return defaultAnswer;
}

bool HeadlessUi::databasePassword(const QString&, QString* out) {
  const QByteArray v = qgetenv(passwordEnv_.toUtf8().constData());
  // An unset variable fails; a variable set to empty still succeeds with an empty password.
  if (v.isNull()) return false;
  *out = QString::fromUtf8(v);
  return true;
}

}  // namespace qz
