// The health and metrics listener of the real service, asked with curl:
// /metrics scraped while a terminal posts orders printed on a printer-sim
// kitchen printer, every scrape checked against the text format's rules and
// its figures against what the test did; /healthz answering 503 while
// PostgreSQL is stopped and 200 once it is back; the listener off by default.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <cmath>
#include <memory>

#include "core/metrics.h"
#include "printtest.h"
#include "app/monitoring.h"
#include "support/pgserver.h"
#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qztest;

namespace {

// One GET with curl: the HTTP status and the body.
struct Http {
  // Stays 0 when curl does not finish in time, because curlGet then returns a default Http. When
  // the connection is refused, curl still prints the -w code, and a non-numeric or 000 code also
  // reads as 0.
  int code = 0;
  QByteArray body;
};

// curl's -w adds a line feed and the status code after the body, and the code is split off at the
// last line feed. For example, the output "ok\n\n200" gives code 200 and body "ok\n". curl gives
// up after 10 s, and the wait here is 15 s.
Http curlGet(quint16 port, const QString& path) {
  QProcess p;
  p.start(QStringLiteral("curl"),
          {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10"), QStringLiteral("-w"),
           QStringLiteral("\n%{http_code}"), QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
  // A timed-out curl yields code 0, so the spinUntil loops below simply try again.
  if (!p.waitForFinished(15000)) return {};
  QByteArray out = p.readAllStandardOutput();
  // The last line feed is always the one -w added, since the code holds none; the body keeps any
  // line feeds of its own.
  const qsizetype nl = out.lastIndexOf('\n');
  Http h;
  h.code = out.mid(nl + 1).toInt();
  h.body = out.left(nl);
  return h;
}

// A scrape read by the text format's rules; errors lists every rule broken.
struct Scrape {
  // One sample line, with label values already unescaped.
  struct Sample {
    QString name;
    QMap<QString, QString> labels;
    double value = 0;
  };
  // Family name to its TYPE word. The word is empty when a TYPE line had only three words.
  QMap<QString, QString> types;
  QList<Sample> samples;
  // Empty means the text broke no rule this parser checks.
  QStringList errors;

  // The value of the one sample with this name and these labels (NaN when none).
  double value(const QString& name, const QMap<QString, QString>& labels = {}) const {
    for (const Sample& s : samples)
      if (s.name == name && s.labels == labels) return s.value;
    return std::nan("");
  }
  // Samples keep their text order, which the bucket check below relies on.
  QList<Sample> named(const QString& name) const {
    QList<Sample> out;
    for (const Sample& s : samples)
      if (s.name == name) out << s;
    return out;
  }
};

// Makes one pass over the lines, treating comment lines as TYPE or HELP and every other line as a
// sample, then checks each histogram's buckets.
Scrape parseScrape(const QByteArray& text) {
  Scrape sc;
  static const QRegularExpression metricName(QStringLiteral("^[a-zA-Z_:][a-zA-Z0-9_:]*$"));
  static const QRegularExpression labelName(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$"));
  static const QStringList kTypes{QStringLiteral("counter"), QStringLiteral("gauge"), QStringLiteral("histogram"),
                                  QStringLiteral("summary"), QStringLiteral("untyped")};
  // Checked on the raw bytes, because the split below drops the empty last part that would reveal
  // a missing final line feed.
  if (!text.endsWith('\n')) sc.errors << QStringLiteral("does not end with a line feed");
  QString family;        // of the samples being read
  QSet<QString> closed;  // families whose samples are over (each family's samples come together)
  // Keys are built from the name plus the labels in QMap key order, so two lines with the same
  // labels in a different order still count as one series.
  QSet<QString> series;
  const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // A _bucket, _sum or _count name maps to its base only when that base is declared a histogram.
  // For example, t_seconds_bucket becomes t_seconds, while x_count of a counter stays x_count.
  auto familyOf = [&](const QString& name) {
    for (const char* suffix : {"_bucket", "_sum", "_count"}) {
      // chopped(0) leaves the name unchanged, so base differs from name only when the suffix was
      // present.
      const QString base = name.chopped(name.endsWith(QLatin1String(suffix)) ? qstrlen(suffix) : 0);
      if (base != name && sc.types.value(base) == QLatin1String("histogram")) return base;
    }
    return name;
  };
  for (const QString& line : lines) {
    if (line.startsWith(QLatin1Char('#'))) {
      const QStringList w = line.split(QLatin1Char(' '));
      if (w.size() >= 3 && w[1] == QLatin1String("TYPE")) {
        if (w.size() != 4 || !kTypes.contains(w[3])) sc.errors << QStringLiteral("bad TYPE line: ") + line;
        if (sc.types.contains(w[2])) sc.errors << QStringLiteral("second TYPE for ") + w[2];
        // A TYPE must precede all samples of its family: the current family is caught by family,
        // and earlier families are caught by closed.
        if (closed.contains(w[2]) || w[2] == family) sc.errors << QStringLiteral("TYPE after samples: ") + w[2];
        // Stored even when malformed, so its samples do not also report a missing TYPE.
        sc.types.insert(w[2], w.value(3));
      } else if (w.size() >= 3 && w[1] == QLatin1String("HELP")) {
        // Only the metric name of a HELP line is checked; its text is not.
        if (!metricName.match(w[2]).hasMatch()) sc.errors << QStringLiteral("bad HELP line: ") + line;
      }
      continue;
    }
    // name{label="value",...} value
    Scrape::Sample s;
    qsizetype i = 0;
    while (i < line.size() && line[i] != QLatin1Char('{') && line[i] != QLatin1Char(' ')) ++i;
    s.name = line.left(i);
    if (!metricName.match(s.name).hasMatch()) sc.errors << QStringLiteral("bad metric name: ") + line;
    if (i < line.size() && line[i] == QLatin1Char('{')) {
      ++i;
      while (i < line.size() && line[i] != QLatin1Char('}')) {
        const qsizetype eq = line.indexOf(QLatin1Char('='), i);
        // Each label must read key=" and anything else ends label parsing for this line. The case
        // x{a="1} 1 reaches the end of the line inside the quotes instead, and is then reported as
        // having no value.
        if (eq < 0 || eq + 1 >= line.size() || line[eq + 1] != QLatin1Char('"')) {
          sc.errors << QStringLiteral("bad label: ") + line;
          break;
        }
        const QString key = line.mid(i, eq - i);
        if (!labelName.match(key).hasMatch()) sc.errors << QStringLiteral("bad label name: ") + line;
        QString v;
        qsizetype j = eq + 2;
        for (; j < line.size() && line[j] != QLatin1Char('"'); ++j) {
          if (line[j] == QLatin1Char('\\')) {
            // A backslash at the very end of the line gives a null QChar, which is reported as a
            // bad escape.
            const QChar e = j + 1 < line.size() ? line[++j] : QChar();
            if (e == QLatin1Char('n')) v += QLatin1Char('\n');
            else if (e == QLatin1Char('\\') || e == QLatin1Char('"')) v += e;
            else sc.errors << QStringLiteral("bad escape: ") + line;
          } else {
            v += line[j];
          }
        }
        if (s.labels.contains(key)) sc.errors << QStringLiteral("label twice: ") + line;
        s.labels.insert(key, v);
        // Steps past the closing quote; a comma between labels is optional here.
        i = j + 1;
        if (i < line.size() && line[i] == QLatin1Char(',')) ++i;
      }
      // When '}' was never found, i goes past the end and the next check reports no value.
      ++i;  // past '}'
    }
    // Exactly one space must separate the name or '}' from the value.
    if (i >= line.size() || line[i] != QLatin1Char(' ')) {
      sc.errors << QStringLiteral("no value: ") + line;
      continue;
    }
    // The first field is the value and an optional second field is a timestamp; a third field is
    // trailing text.
    const QStringList rest = line.mid(i + 1).split(QLatin1Char(' '));
    bool ok = false;
    const QString v = rest.value(0);
    s.value = v == QLatin1String("+Inf") ? INFINITY : v == QLatin1String("-Inf") ? -INFINITY : v.toDouble(&ok);
    if (!ok && !v.endsWith(QLatin1String("Inf")) && v != QLatin1String("NaN"))
      sc.errors << QStringLiteral("bad value: ") + line;
    if (rest.size() > 2) sc.errors << QStringLiteral("trailing text: ") + line;
    const QString fam = familyOf(s.name);
    // The family changes here. If the new family was already closed, its samples are split apart.
    // The earlier family is closed on leaving it.
    if (fam != family) {
      if (closed.contains(fam)) sc.errors << QStringLiteral("samples of %1 not together").arg(fam);
      if (!family.isEmpty()) closed.insert(family);
      family = fam;
    }
    if (!sc.types.contains(fam)) sc.errors << QStringLiteral("sample without TYPE: ") + line;
    // A counter may not go below zero, so the case x -1 fails here.
    if (sc.types.value(fam) == QLatin1String("counter") && s.value < 0)
      sc.errors << QStringLiteral("negative counter: ") + line;
    QString key = s.name;
    for (auto it = s.labels.constBegin(); it != s.labels.constEnd(); ++it) key += '|' + it.key() + '=' + it.value();
    if (series.contains(key)) sc.errors << QStringLiteral("series twice: ") + line;
    series.insert(key);
    sc.samples << s;
  }
  // Histograms: buckets by rising bounds, counts never falling, +Inf = _count.
  for (auto it = sc.types.constBegin(); it != sc.types.constEnd(); ++it) {
    if (it.value() != QLatin1String("histogram")) continue;
    // The first bucket needs a bound above -inf and a count of at least 0.
    double lastLe = -INFINITY, lastCount = 0;
    bool inf = false;
    for (const Scrape::Sample& b : sc.named(it.key() + QStringLiteral("_bucket"))) {
      const QString le = b.labels.value(QStringLiteral("le"));
      const double bound = le == QLatin1String("+Inf") ? INFINITY : le.toDouble();
      // Bounds must rise strictly and counts must never fall, in text order. For example, 1, 3, 4,
      // 5 in the test below passes.
      if (bound <= lastLe || b.value < lastCount) sc.errors << QStringLiteral("buckets out of order: ") + it.key();
      lastLe = bound;
      lastCount = b.value;
      inf = inf || le == QLatin1String("+Inf");
    }
    // Requires a +Inf bucket whose count equals _count. A missing _count reads as NaN and compares
    // unequal. A histogram with no buckets at all also fails here.
    if (!inf || lastCount != sc.value(it.key() + QStringLiteral("_count")))
      sc.errors << QStringLiteral("+Inf bucket differs from _count: ") + it.key();
  }
  return sc;
}

// Builds an ORDERB message: a header and one line joined by ';', each made of tab-separated
// fields. For n=7 the area is 3, the table is A3 and the name is MET00007, zero-padded to five
// digits.
QString posting(int n) {
  const QString tbl = QStringLiteral("A%1").arg(n % 5 + 1);
  const QString name = QStringLiteral("MET%1").arg(n, 5, 10, QLatin1Char('0'));
  return QStringLiteral("DO35ORDERB011\t%1\t%2\t2\t100\tW01\tP01;").arg(n % 5 + 1).arg(tbl) +
         QStringList{tbl, "1", name, "P", "100", "1", "100", "1", "", "PK", "P01", "", "", "C1", "K1"}.join('\t');
}

// Uses a unique connection name so it never clashes with another connection. Statements stop at
// the first failure through the && chain. The inner scope destroys the handle before
// removeDatabase.
bool execOn(const QString& dbFile, const QStringList& statements) {
  const QString name = QUuid::createUuid().toString();
  bool ok = true;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(dbFile);
    ok = db.open();
    for (const QString& s : statements) ok = ok && QSqlQuery(db).exec(s);
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

}  // namespace

// The registry's own text: escaped label values and a cumulative histogram,
// read back by the same parser the scrapes go through.
TEST(Metrics, RenderedTextFollowsTheFormat) {
  qz::Metrics m;
  m.declareCounter(QStringLiteral("t_total"), QStringLiteral("A counter\nwith a line feed."));
  // The label value contains a quote, a backslash and a line feed, so all three escapes must
  // round-trip through render and parse.
  m.add(QStringLiteral("t_total"), {{QStringLiteral("name"), QStringLiteral("a \"b\" \\ c\nd")}}, 2);
  m.add(QStringLiteral("t_total"), {{QStringLiteral("name"), QStringLiteral("x")}});
  m.declareHistogram(QStringLiteral("t_seconds"), QStringLiteral("Times."), {0.01, 0.1, 1});
  // Cumulative buckets: 0.005 is at most 0.01, giving 1. The two 0.05 values are at most 0.1,
  // giving 3. 0.5 is at most 1, giving 4. 5.0 falls only in +Inf, giving 5. The sum is
  // 0.005+0.05+0.05+0.5+5.0=5.605.
  for (double s : {0.005, 0.05, 0.05, 0.5, 5.0}) m.observe(QStringLiteral("t_seconds"), s);
  m.addCollector([](qz::MetricsText& out) {
    out.family(QStringLiteral("t_gauge"), QStringLiteral("gauge"), QStringLiteral("A gauge."));
    out.sample(QStringLiteral("t_gauge"), {}, 2.5);
  });
  const Scrape sc = parseScrape(m.render());
  EXPECT_TRUE(sc.errors.isEmpty()) << sc.errors.join('\n').toStdString();
  EXPECT_EQ(sc.value(QStringLiteral("t_total"), {{QStringLiteral("name"), QStringLiteral("a \"b\" \\ c\nd")}}), 2);
  EXPECT_EQ(sc.value(QStringLiteral("t_total"), {{QStringLiteral("name"), QStringLiteral("x")}}), 1);
  const QList<std::pair<QString, double>> buckets{
      {QStringLiteral("0.01"), 1}, {QStringLiteral("0.1"), 3}, {QStringLiteral("1"), 4}, {QStringLiteral("+Inf"), 5}};
  for (const auto& [le, n] : buckets)
    EXPECT_EQ(sc.value(QStringLiteral("t_seconds_bucket"), {{QStringLiteral("le"), le}}), n) << le.toStdString();
  // Uses DOUBLE_EQ because the sum is accumulated in floating point.
  EXPECT_DOUBLE_EQ(sc.value(QStringLiteral("t_seconds_sum")), 5.605);
  EXPECT_EQ(sc.value(QStringLiteral("t_gauge")), 2.5);
  // The parser is no pushover: broken texts are caught.
  for (const char* bad : {"x 1\n", "# TYPE x counter\nx{a=\"1} 1\n", "# TYPE x counter\nx -1\n",
                          "# TYPE x gauge\nx 1\nx 2\n", "# TYPE x gauge\nx 1"})
    EXPECT_FALSE(parseScrape(bad).errors.isEmpty()) << bad;
}

// /metrics while a terminal posts orders printed on a kitchen printer: each
// scrape follows the format, and the figures are the test's own.
TEST(Monitoring, MetricsDuringAPrintedLoad) {
  ensureGuiApp();
  TempStore store;
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  // Written straight into the store's SQLite file, before the service process is started.
  ASSERT_TRUE(execOn(store.root() + "/C/DO35/DAT/QZSQL.db",
                     {"INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('KPPrintESC', 'Y')",
                      "INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('KPESC_CUT', 'Y')"}));
  PrinterSim kitchen;
  ASSERT_TRUE(kitchen.ok());
  QFile reg(store.programDir() + "/Printers.ini");
  ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
  // CP950 with CRLF lines; this maps the KITCHEN printer to the simulator.
  reg.write(qz::toCp950(QStringLiteral("[Printer:KITCHEN]\r\nDevice=%1\r\n").arg(kitchen.uri())));
  reg.close();
  for (const char* key : {"BPrinterType", "OPrinter2", "PrintOrder", "PrintPack", "PrintTOGO"})
    store.setSetting("QZ3", "KP", key, "");
  // The port is written into the INI before ServiceProcess starts, because the listener is set up
  // from it.
  const quint16 port = freePort();
  store.setIni(QStringLiteral("PARAM"), QStringLiteral("MetricsPort"), QString::number(port));
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening(60000)) << svc.output().toStdString();
  // waitListening covers only the terminals' port, so /healthz is polled separately for up to 15
  // s.
  ASSERT_TRUE(spinUntil([&] { return curlGet(port, QStringLiteral("/healthz")).code == 200; }, 15000));

  Client c;
  ASSERT_TRUE(c.connect(svc.port()));
  ASSERT_TRUE(c.login());
  // Scrapes at n=10, 20 and 30 each require the posting count to equal n. Every ORDERB must
  // therefore be counted by the time its reply has arrived.
  constexpr int kPostings = 30;
  for (int n = 1; n <= kPostings; ++n) {
    const QString reply = c.request(posting(n));
    ASSERT_TRUE(reply.startsWith(QStringLiteral("DO35SELECT00"))) << n << " " << reply.toStdString();
    if (n % 10 == 0) {
      const Http h = curlGet(port, QStringLiteral("/metrics"));
      ASSERT_EQ(h.code, 200);
      const Scrape sc = parseScrape(h.body);
      EXPECT_TRUE(sc.errors.isEmpty()) << sc.errors.join('\n').toStdString();
      EXPECT_EQ(sc.value(QStringLiteral("qz_posting_seconds_count")), n);
    }
  }
  ASSERT_TRUE(c.request(QStringLiteral("DO35ECHOSV00")).startsWith(QStringLiteral("DO35ECHOSV00")));
  // Adds one ECHOSV/00 and one unknown-type refusal with code 05 to the message counts checked
  // below.
  ASSERT_TRUE(c.request(QStringLiteral("DO35NOSUCH00x")).startsWith(QStringLiteral("DO35NOSUCH05")));
  // Every posting's slips printed: the spool is empty again.
  ASSERT_TRUE(spinUntil([&] { return kitchen.jobCount() >= kPostings; }, 30000)) << kitchen.jobCount();
  Scrape sc;
  // Printing lags the replies, so the test polls until the KITCHEN spool gauge reads 0. The sc
  // from the last poll feeds the checks that follow.
  ASSERT_TRUE(spinUntil(
      [&] {
        sc = parseScrape(curlGet(port, QStringLiteral("/metrics")).body);
        return sc.value(QStringLiteral("qz_spool_jobs"), {{QStringLiteral("printer"), QStringLiteral("KITCHEN")}}) == 0;
      },
      15000));
  EXPECT_TRUE(sc.errors.isEmpty()) << sc.errors.join('\n').toStdString();
  auto messages = [&](const char* type, const char* code) {
    return sc.value(QStringLiteral("qz_messages_total"), {{QStringLiteral("type"), QString::fromLatin1(type)},
                                                          {QStringLiteral("code"), QString::fromLatin1(code)}});
  };
  // The only TCPCNT is the login at the start.
  EXPECT_EQ(messages("TCPCNT", "00"), 1);
  EXPECT_EQ(messages("ORDERB", "00"), kPostings);
  EXPECT_EQ(messages("ECHOSV", "00"), 1);
  EXPECT_EQ(messages("OTHER", "05"), 1);  // an unknown type makes no series of its own
  EXPECT_EQ(sc.value(QStringLiteral("qz_posting_seconds_count")), kPostings);
  EXPECT_GT(sc.value(QStringLiteral("qz_posting_seconds_sum")), 0);
  EXPECT_EQ(sc.value(QStringLiteral("qz_terminals_connected")), 1);
  EXPECT_EQ(sc.value(QStringLiteral("qz_listening")), 1);
  // Expected to be 0 when the spool is empty.
  EXPECT_EQ(sc.value(QStringLiteral("qz_spool_oldest_job_age_seconds"),
                     {{QStringLiteral("printer"), QStringLiteral("KITCHEN")}}),
            0);
  EXPECT_EQ(sc.value(QStringLiteral("qz_printer_state"), {{QStringLiteral("printer"), QStringLiteral("KITCHEN")},
                                                          {QStringLiteral("state"), QStringLiteral("online")}}),
            1);
  EXPECT_EQ(
      sc.value(QStringLiteral("qz_database_reconnects_total"), {{QStringLiteral("database"), QStringLiteral("store")}}),
      0);
  EXPECT_EQ(sc.value(QStringLiteral("qz_last_exchange_timestamp_seconds")), 0);
  EXPECT_EQ(sc.value(QStringLiteral("qz_backup_age_seconds")), -1);
  // Only the TYPE is checked here, since this family need have no samples.
  EXPECT_EQ(sc.types.value(QStringLiteral("qz_ftp_bytes_total")), QStringLiteral("counter"));
  // Only the two exact paths are served; prefixes, longer paths and the root all get 404.
  for (const char* path : {"/", "/metrics/x", "/healthzz"})
    EXPECT_EQ(curlGet(port, QString::fromLatin1(path)).code, 404) << path;
  // A printer that stops taking jobs shows its jobs waiting, and their age.
  ASSERT_TRUE(kitchen.setMode(QStringLiteral("paperend")));
  ASSERT_TRUE(c.request(posting(kPostings + 1)).startsWith(QStringLiteral("DO35SELECT00")));
  ASSERT_TRUE(spinUntil(
      [&] {
        sc = parseScrape(curlGet(port, QStringLiteral("/metrics")).body);
        return sc.value(QStringLiteral("qz_printer_state"), {{QStringLiteral("printer"), QStringLiteral("KITCHEN")},
                                                             {QStringLiteral("state"), QStringLiteral("paper_end")}}) ==
                   1 &&
               sc.value(QStringLiteral("qz_spool_oldest_job_age_seconds"),
                        {{QStringLiteral("printer"), QStringLiteral("KITCHEN")}}) >= 1;
      },
      20000));
  EXPECT_GE(sc.value(QStringLiteral("qz_spool_jobs"), {{QStringLiteral("printer"), QStringLiteral("KITCHEN")}}), 1);
  EXPECT_TRUE(sc.errors.isEmpty()) << sc.errors.join('\n').toStdString();
}

// /healthz on a PostgreSQL store: 200, 503 with the reason while the server
// is stopped (the metrics still answer meanwhile), 200 again once it is back,
// without restarting the service.
TEST(Monitoring, HealthFollowsTheDatabase) {
  ensureGuiApp();
  // Skips rather than fails when no private PostgreSQL server can be started.
  std::unique_ptr<PgServer> pg = PgServer::startPrivate();
  if (!pg->ok()) GTEST_SKIP() << pg->error().toStdString();
  const QString dbName = pg->createDatabase(QStringLiteral("qzhealth"));
  ASSERT_FALSE(dbName.isEmpty()) << pg->error().toStdString();
  TempStore store({QStringLiteral("--db"), pg->url(dbName)});
  ASSERT_TRUE(store.ok()) << store.initOutput().toStdString();
  const quint16 port = freePort();
  store.setIni(QStringLiteral("PARAM"), QStringLiteral("MetricsPort"), QString::number(port));
  // Set before ServiceProcess starts, so the child process inherits it through the environment
  // QProcess passes on by default.
  qputenv("QZ_DB_PASSWORD", pg->password().toUtf8());
  ServiceProcess svc(store);
  ASSERT_TRUE(svc.waitListening(60000)) << svc.output().toStdString();
  Http h;
  // h is assigned inside the lambda so the last reply is printed on failure.
  ASSERT_TRUE(spinUntil([&] { return (h = curlGet(port, QStringLiteral("/healthz"))).code == 200; }, 15000))
      << h.code << h.body.toStdString();
  EXPECT_EQ(h.body, "ok\n");

  Client c;
  ASSERT_TRUE(c.connect(svc.port()));
  ASSERT_TRUE(c.login());
  ASSERT_TRUE(pg->stop());
  // The test asks at once, with no polling, so 503 is expected right after the stop.
  h = curlGet(port, QStringLiteral("/healthz"));
  EXPECT_EQ(h.code, 503);
  EXPECT_TRUE(h.body.startsWith("database does not answer")) << h.body.toStdString();
  EXPECT_EQ(curlGet(port, QStringLiteral("/metrics")).code, 200);
  // Terminals are still served meanwhile.
  EXPECT_TRUE(c.request(QStringLiteral("DO35ECHOSV00")).startsWith(QStringLiteral("DO35ECHOSV00")));

  ASSERT_TRUE(pg->startAgain());
  // The service is not restarted; health must return to 200 within 30 s on its own.
  ASSERT_TRUE(spinUntil([&] { return (h = curlGet(port, QStringLiteral("/healthz"))).code == 200; }, 30000))
      << h.code << h.body.toStdString();
  // A clean exit code of 0 is expected after the outage.
  EXPECT_EQ(svc.terminate(), 0);
}

// Without MetricsPort nothing listens; a port while the service counts down
// answers 503 (the terminals' port is not open yet).
TEST(Monitoring, OffByDefaultAndNotHealthyBeforeListening) {
  ensureGuiApp();
  TempStore store;
  ASSERT_TRUE(store.ok());
  {
    // The scope ends this first service before MetricsPort is set for the second run.
    ServiceProcess svc(store);
    ASSERT_TRUE(svc.waitListening(60000));
    EXPECT_EQ(svc.terminate(), 0);
  }
  EXPECT_FALSE(store.activityLog().contains(QStringLiteral("metrics listener")));
  const quint16 port = freePort();
  store.setIni(QStringLiteral("PARAM"), QStringLiteral("MetricsPort"), QString::number(port));
  QProcess p;
  // Started directly rather than through ServiceProcess, so nothing waits for the terminals' port.
  p.start(binDir() + QStringLiteral("/qzrazizazu"),
          {QStringLiteral("--root"), store.root(), QStringLiteral("--headless")});  // counts down, not started
  ASSERT_TRUE(p.waitForStarted());
  Http h;
  // Any answer ends the wait (a code other than 0), because 503 is the expected result.
  ASSERT_TRUE(spinUntil([&] { return (h = curlGet(port, QStringLiteral("/healthz"))).code != 0; }, 15000));
  EXPECT_EQ(h.code, 503);
  EXPECT_TRUE(h.body.contains("not listening")) << h.body.toStdString();
  EXPECT_TRUE(store.activityLog().contains(QStringLiteral("metrics listener on 127.0.0.1:%1").arg(port)));
  p.terminate();
  p.waitForFinished(10000);
}

// The listener's settings: a clash with the terminals' port or an address
// that is not this host's is refused, so the terminals keep their port.
TEST(Monitoring, MetricsSettingsAreCheckedBeforeListening) {
  const struct {
    const char *port, *address, *terminals;
    bool on;
    const char* error;  // part of the error; empty when none
  } cases[] = {
      {"", "", "3501", false, ""},
      {"0", "", "3501", false, ""},
      {"9464", "", "3501", true, ""},
      {"9464", "0.0.0.0", "3501", true, ""},
      {"9464", "127.0.0.1", "3501", true, ""},
      {"3501", "", "3501", false, "MetricsPort 3501 is the terminals' port (PORTNO 3501)"},
      {" 3501 ", "0.0.0.0", "3501", false, "is the terminals' port"},
      {"x", "", "3501", false, "is not a port number"},
      {"70000", "", "3501", false, "is not a port number"},
      {"9464", "not-an-ip", "3501", false, "is not an address"},
      {"9464", "192.0.2.77", "3501", false, "MetricsAddress 192.0.2.77 is no address of this host"},
  };
  for (const auto& c : cases) {
    const qz::MetricsConfig m =
        qz::checkMetricsConfig(QLatin1String(c.port), QLatin1String(c.address), QLatin1String(c.terminals));
    EXPECT_EQ(m.on, c.on) << c.port << " " << c.address;
    // !*c.error is true exactly when the expected fragment is the empty string.
    EXPECT_EQ(m.error.isEmpty(), !*c.error) << c.port << " " << c.address << ": " << m.error.toStdString();
    // contains("") is always true, so for the cases with no expected error only the line above is
    // tested.
    EXPECT_TRUE(m.error.contains(QLatin1String(c.error))) << m.error.toStdString();
  }
}
