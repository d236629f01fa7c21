/*
 * Collects counters and histograms behind a mutex and renders them as text in the Prometheus
 * exposition format. MetricsText builds the output: family() writes the HELP and TYPE header and
 * sample() writes one line with escaped labels. render() writes the stored families under the
 * lock, then runs each registered Collector on the same MetricsText, outside the lock, to add its
 * own lines.
 */
#include "core/metrics.h"

#include "util/offloop.h"

#include <cmath>

namespace qz {

QString MetricsText::escapeLabel(const QString& v) {
  QString out;
  out.reserve(v.size());
  for (const QChar c : v) {
    // Backslash, double quote and line feed are the characters the format requires escaping inside
    // a label value.
    if (c == QLatin1Char('\\')) out += QLatin1String("\\\\");
    else if (c == QLatin1Char('"')) out += QLatin1String("\\\"");
    else if (c == QLatin1Char('\n')) out += QLatin1String("\\n");
    else out += c;
  }
  return out;
}

QString MetricsText::number(double v) {
  if (std::isnan(v)) return QStringLiteral("NaN");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("+Inf") : QStringLiteral("-Inf");
  // Whole values print without a decimal point (3.0 prints "3"); others use 12 significant digits
  // (0.25, or 1e20 as "1e+20").
  if (v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(static_cast<qint64>(v));
  return QString::number(v, 'g', 12);
}

void MetricsText::family(const QString& name, const QString& type, const QString& help) {
  QString h = help;
  h.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
  text_ += "# HELP " + name.toUtf8() + ' ' + h.toUtf8() + '\n';
  text_ += "# TYPE " + name.toUtf8() + ' ' + type.toUtf8() + '\n';
}

void MetricsText::sample(const QString& name, const Labels& labels, double value) {
  QString line = name;
  if (!labels.isEmpty()) {
    line += QLatin1Char('{');
    for (qsizetype i = 0; i < labels.size(); ++i) {
      if (i) line += QLatin1Char(',');
      line += labels[i].first + QLatin1String("=\"") + escapeLabel(labels[i].second) + QLatin1Char('"');
    }
    line += QLatin1Char('}');
  }
  line += QLatin1Char(' ') + number(value) + QLatin1Char('\n');
  text_ += line.toUtf8();
}

void Metrics::declareCounter(const QString& name, const QString& help) {
  MutexLock l(&mutex_);
  counterHelp_.insert(name, help);
  // The name gets an empty series map, so its header renders even before any sample.
  counters_[name];
}

void Metrics::add(const QString& name, const Labels& labels, double by) {
  MutexLock l(&mutex_);
  // Each distinct label list is its own series, starting at 0; the same labels in another order
  // make a separate series.
  counters_[name][labels] += by;
}

double Metrics::value(const QString& name, const Labels& labels) const {
  MutexLock l(&mutex_);
  // An unknown name or label list reads as 0.
  return counters_.value(name).value(labels, 0);
}

void Metrics::declareHistogram(const QString& name, const QString& help, const QList<double>& bounds) {
  MutexLock l(&mutex_);
  Histogram h;
  h.help = help;
  h.bounds = bounds;
  // One count per bound, stored per bucket and made cumulative only in render().
  h.counts = QList<quint64>(bounds.size(), 0);
  histograms_.insert(name, h);
}

void Metrics::observe(const QString& name, double seconds) {
  MutexLock l(&mutex_);
  auto it = histograms_.find(name);
  // Observations for an undeclared histogram are dropped.
  if (it == histograms_.end()) return;
  // Only the first bound at or above the value is counted; a value above every bound adds only to
  // count and sum, and so appears only in the +Inf bucket.
  for (qsizetype i = 0; i < it->bounds.size(); ++i)
    if (seconds <= it->bounds[i]) {
      ++it->counts[i];
      break;
    }
  ++it->count;
  it->sum += seconds;
}

void Metrics::setOutcome(const QString& what, const Outcome& o) {
  MutexLock l(&mutex_);
  outcomes_.insert(what, o);
}

Metrics::Outcome Metrics::outcome(const QString& what) const {
  MutexLock l(&mutex_);
  return outcomes_.value(what);
}

QByteArray Metrics::render() const {
  QZ_ASSERT_LOOP_THREAD();
  MetricsText out;
  {
    MutexLock l(&mutex_);
    for (auto it = counters_.constBegin(); it != counters_.constEnd(); ++it) {
      // A counter declared without help uses its own name as help.
      out.family(it.key(), QStringLiteral("counter"), counterHelp_.value(it.key(), it.key()));
      for (auto s = it->constBegin(); s != it->constEnd(); ++s) out.sample(it.key(), s.key(), s.value());
    }
    for (auto it = histograms_.constBegin(); it != histograms_.constEnd(); ++it) {
      const Histogram& h = it.value();
      out.family(it.key(), QStringLiteral("histogram"), h.help);
      quint64 cumulative = 0;
      for (qsizetype i = 0; i < h.bounds.size(); ++i) {
        // Running sums turn the buckets cumulative: counts 2, 3, 1 under bounds 0.1, 0.5, 1 render
        // as le 0.1 → 2, le 0.5 → 5, le 1 → 6.
        cumulative += h.counts[i];
        out.sample(it.key() + QStringLiteral("_bucket"), {{QStringLiteral("le"), MetricsText::number(h.bounds[i])}},
                   static_cast<double>(cumulative));
      }
      // The +Inf bucket equals the total count, which includes values above every bound.
      out.sample(it.key() + QStringLiteral("_bucket"), {{QStringLiteral("le"), QStringLiteral("+Inf")}},
                 static_cast<double>(h.count));
      out.sample(it.key() + QStringLiteral("_sum"), {}, h.sum);
      out.sample(it.key() + QStringLiteral("_count"), {}, static_cast<double>(h.count));
    }
  }
  // Collectors run after the lock is released, so they may call back into this object.
  for (const Collector& c : collectors_) c(out);
  return out.text();
}

}  // namespace qz
