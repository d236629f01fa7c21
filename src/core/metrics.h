#pragma once
// The service's figures for a fleet's monitoring, in the Prometheus text
// format: counters and a latency histogram kept here as things happen, and
// gauges read at the moment of the scrape by the collectors the subsystems
// add (connected terminals, spool depth, printer states ...).
// Counters and the histogram: thread-safe. Collectors and render(): loop-only.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <utility>

#include "util/mutex.h"

namespace qz {

// One metric's lines as the text format wants them: "# HELP", "# TYPE",
// then one line per label set.
class MetricsText {
 public:
  using Labels = QList<std::pair<QString, QString>>;
  void family(const QString& name, const QString& type, const QString& help);
  void sample(const QString& name, const Labels& labels, double value);
  const QByteArray& text() const { return text_; }

  // A label value with backslash, double quote and line feed escaped.
  static QString escapeLabel(const QString& v);
  // Numbers as the format writes them: integers plainly, +Inf, NaN.
  static QString number(double v);

 private:
  QByteArray text_;
};

class Metrics {
 public:
  using Labels = MetricsText::Labels;
  using Collector = std::function<void(MetricsText&)>;

  // Declares a counter family (its help line); add() to it with labels.
  void declareCounter(const QString& name, const QString& help);
  void add(const QString& name, const Labels& labels = {}, double by = 1);
  // Declares a histogram with upper bounds in seconds; observe() a duration.
  void declareHistogram(const QString& name, const QString& help, const QList<double>& bounds);
  void observe(const QString& name, double seconds);
  // A counter's current value (tests, status lines).
  double value(const QString& name, const Labels& labels = {}) const;

  // The last time something happened and how it went (the exchange with
  // headquarters), for the scrape and the service manager's status line.
  struct Outcome {
    QDateTime at;     // invalid: not yet
    QString failure;  // empty: it went well
  };
  void setOutcome(const QString& what, const Outcome& o);
  Outcome outcome(const QString& what) const;

  // Gauges read at scrape time, in the order added.
  void addCollector(Collector c) { collectors_.push_back(std::move(c)); }
  // Everything in the text format.
  QByteArray render() const;

 private:
  struct Histogram {
    QString help;
    QList<double> bounds;
    QList<quint64> counts;  // per bound, not cumulative
    quint64 count = 0;
    double sum = 0;
  };
  mutable Mutex mutex_;
  QMap<QString, QString> counterHelp_ QZ_GUARDED_BY(mutex_);
  QMap<QString, QMap<Labels, double>> counters_ QZ_GUARDED_BY(mutex_);
  QMap<QString, Histogram> histograms_ QZ_GUARDED_BY(mutex_);
  QList<Collector> collectors_;  // added while setting up, before anything renders
  QMap<QString, Outcome> outcomes_ QZ_GUARDED_BY(mutex_);
};

}  // namespace qz
