/*
 * Tests Logs. Its in-memory grid is mirrored to the UI, and its activity and error files are
 * written in CP950 with CR LF. It masks connection passwords, escapes control characters, trims
 * oversized files at start and rotates files under writers on several threads. Each fixture test
 * points one Logs at LOG and ERR files in a temporary dir and attaches a RecordingUi that captures
 * grid rows and clears.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <QDir>
#include <QSet>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/logs.h"
#include "core/operatorui.h"
#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qz;

namespace {
// Returns an empty array when the file cannot be opened, so a missing file reads as empty.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Truncates the file and fills it with size 'x' bytes.
void writeSize(const QString& path, qint64 size) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(size, 'x'));
}

// A headless UI that records what reaches it.
class RecordingUi : public HeadlessUi {
 public:
  RecordingUi() : HeadlessUi(QStringLiteral("QZ_DB_PASSWORD"), true) {}
  // Rows are stored as "category|message" for plain string checks.
  void gridRow(const QDateTime&, const QString& c, const QString& m) override { rows << c + QLatin1Char('|') + m; }
  void gridCleared() override { ++clears; }
  QStringList rows;
  int clears = 0;
};

class LogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qztest::ensureApp();
    log = tmp.path() + QStringLiteral("/QZRAzizAzu.LOG");
    err = tmp.path() + QStringLiteral("/QZRAzizAzu.ERR");
    logs.setPaths(log, err);
    logs.setUi(&ui);
  }
  QTemporaryDir tmp;
  QString log, err;
  RecordingUi ui;
  Logs logs;
};
}  // namespace

// The grid holds 1001 rows. The 1002nd entry clears it first and leaves only itself, with one
// clear sent to the UI. The UI still received all 1002 rows.
TEST_F(LogsTest, GridClearsOnThe1002ndEntry) {
  for (int i = 1; i <= 1001; ++i) logs.WriteFGLog(QStringLiteral("c"), QString::number(i));
  EXPECT_EQ(logs.gridRows().size(), 1001);
  EXPECT_EQ(ui.clears, 0);
  logs.WriteFGLog(QStringLiteral("c"), QStringLiteral("1002"));
  ASSERT_EQ(logs.gridRows().size(), 1);
  EXPECT_EQ(logs.gridRows()[0].message, QStringLiteral("1002"));
  EXPECT_EQ(ui.clears, 1);
  EXPECT_EQ(ui.rows.size(), 1002);
  logs.clearGrid();
  EXPECT_TRUE(logs.gridRows().isEmpty());
}

// WriteLog adds a time stamp and " => ", while WriteTEXT writes the text as is; both end with CR
// LF. A file that cannot be written is reported in the error log under the label WriteLog.
TEST_F(LogsTest, ActivityLineFormatAndBig5Bytes) {
  logs.WriteLog(QStringLiteral("許功蓋餐"));
  logs.WriteTEXT(QStringLiteral("plain"), log);
  const QByteArray b = readAll(log);
  const QString text = fromCp950(b);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d => 許功蓋餐\r\nplain\r\n$"))
                  .match(text)
                  .hasMatch())
      << text.toStdString();
  EXPECT_TRUE(b.contains(QByteArray::fromHex("b35ca55cbb5cc05c0d0a")));
  // Another file, and a file that cannot be written (reported in the error log).
  const QString other = tmp.path() + QStringLiteral("/other.log");
  logs.WriteLog(QStringLiteral("x"), other);
  EXPECT_TRUE(readAll(other).endsWith(" => x\r\n"));
  logs.WriteLog(QStringLiteral("x"), tmp.path() + QStringLiteral("/no/dir/f.log"));
  EXPECT_TRUE(fromCp950(readAll(err)).contains(QStringLiteral("處理程序: (WriteLog)")));
}

// A block splits on CR LF into seven pieces: the time line ending in a blank, the label, the code,
// the message header, the text indented five spaces, an empty line, and the empty piece after the
// final CR LF.
TEST_F(LogsTest, ErrorBlockLayout) {
  logs.WriteErrLog(QStringLiteral("InitForm"), 13, QStringLiteral("型態不符合"));
  const QString text = fromCp950(readAll(err));
  const QStringList lines = text.split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 7) << text.toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\*\\*記錄時間 - \\d\\d/\\d\\d/\\d\\d, \\d\\d:\\d\\d:\\d\\d $"))
                  .match(lines[0])
                  .hasMatch())
      << lines[0].toStdString();
  EXPECT_EQ(lines[1], QStringLiteral("處理程序: (InitForm)"));
  EXPECT_EQ(lines[2], QStringLiteral("執行錯誤, 代碼: 13"));
  EXPECT_EQ(lines[3], QStringLiteral("訊息: "));
  EXPECT_EQ(lines[4], QStringLiteral("     型態不符合"));
  EXPECT_EQ(lines[5], QString());
  EXPECT_EQ(lines[6], QString());  // after the final CR LF

  // ShowErrLog writes the same block; headless, the box goes to the activity log.
  logs.ShowErrLog(QStringLiteral("cmdStart_Click_02."), 5, QStringLiteral("x"));
  EXPECT_EQ(fromCp950(readAll(err)).count(QStringLiteral("**記錄時間 - ")), 2);
  EXPECT_TRUE(fromCp950(readAll(log)).contains(QStringLiteral("處理程序: (cmdStart_Click_02.)")));
}

// Control characters are written as \x plus two lower-case hex digits: CR as \x0d, LF as \x0a, ESC
// as \x1b, DEL as \x7f. Two blocks of six lines plus the trailing empty piece give 13. The forged
// time stamp stays inline within each description line.
TEST_F(LogsTest, OutsideTextCannotForgeLinesOfTheErrorLog) {
  // A terminal's statement with line breaks and a control character, as a
  // label and as the description: each block keeps its seven lines.
  const QString forged = QStringLiteral("Select * From \"x\n<0>FORGED1 table\r\n**記錄時間 - 99/01/01\x1b[2J\x7f\"");
  logs.WriteErrLog(QStringLiteral("fmDIRIre_SELECT\r\n處理程序: (x)"), 5, forged);
  logs.WriteErrLog(QStringLiteral("SELECT"), 5, forged);
  const QString text = fromCp950(readAll(err));
  const QStringList lines = text.split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 13) << text.toStdString();
  EXPECT_EQ(text.count(QStringLiteral("**記錄時間 - ")), 2 + 2);  // two blocks, two forged texts inline
  EXPECT_FALSE(text.contains(QLatin1Char('\n') + QStringLiteral("<0>")));
  EXPECT_EQ(lines[1], QStringLiteral("處理程序: (fmDIRIre_SELECT\\x0d\\x0a處理程序: (x))"));
  EXPECT_EQ(lines[4], QStringLiteral(
                          "     Select * From \"x\\x0a<0>FORGED1 table\\x0d\\x0a**記錄時間 - 99/01/01\\x1b[2J\\x7f\""));
  EXPECT_EQ(lines[10], lines[4]);
  for (const QString& line : lines) EXPECT_FALSE(line.contains(QLatin1Char('\x1b')));
}

// The same for the activity log: a posting's text with a line break and a
// made-up time stamp stays inside its own entry.
TEST_F(LogsTest, OutsideTextCannotForgeLinesOfTheActivityLog) {
  // Both CR LF and a lone LF are escaped, so the file holds exactly the two entries.
  logs.WriteLog(QStringLiteral("筆數不對:X\r\n2026-12-13 23:59:59 => FORGED\n|a;b"));
  logs.WriteLog(QStringLiteral("next"));
  const QStringList lines = fromCp950(readAll(log)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" => 筆數不對:X\\x0d\\x0a2026-12-13 23:59:59 => FORGED\\x0a|a;b")))
      << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" => next")));
}

// Password= and PWD= values are replaced by **** up to the next ';'. This holds in the error file,
// the activity file and the grid. Text with no secret passes unchanged.
TEST_F(LogsTest, DatabasePasswordsAreMasked) {
  const QString conn =
      QStringLiteral("Provider=SQLOLEDB;Data Source=srv;User ID=sa;Password=s3cret;Initial Catalog=QZSQL");
  logs.WriteErrLog(QStringLiteral("OpenDB"), 5, conn);
  logs.WriteLog(QStringLiteral("連線: ") + conn);
  logs.WriteFGLog(QStringLiteral("DB"), QStringLiteral("DSN=x;UID=a;PWD=hunter2"));
  EXPECT_FALSE(readAll(err).contains("s3cret"));
  EXPECT_FALSE(readAll(log).contains("s3cret"));
  EXPECT_TRUE(readAll(log).contains("Password=****;Initial Catalog=QZSQL"));
  EXPECT_EQ(logs.gridRows().last().message, QStringLiteral("DSN=x;UID=a;PWD=****"));
  EXPECT_EQ(Logs::maskSecrets(QStringLiteral("no secret here")), QStringLiteral("no secret here"));
}

// Above 1024000 bytes, the activity log is moved to .Bak, replacing any older copy, while the
// error log is deleted with no backup. Exactly 1024000 bytes is left alone, and a missing file is
// ignored.
TEST(LogTrim, SizeLimitsAtStart) {
  QTemporaryDir tmp;
  const QString log = tmp.path() + QStringLiteral("/A.LOG"), err = tmp.path() + QStringLiteral("/A.ERR");
  writeSize(log, 1024001);
  writeSize(log + QStringLiteral(".Bak"), 10);  // an older copy is replaced
  writeSize(err, 1024001);
  Logs::TrimActivityLog(log);
  Logs::TrimErrorLog(err);
  EXPECT_FALSE(QFile::exists(log));
  EXPECT_EQ(QFileInfo(log + QStringLiteral(".Bak")).size(), 1024001);
  EXPECT_FALSE(QFile::exists(err));
  EXPECT_FALSE(QFile::exists(err + QStringLiteral(".Bak")));

  writeSize(log, 1024000);
  writeSize(err, 1024000);
  Logs::TrimActivityLog(log);
  Logs::TrimErrorLog(err);
  EXPECT_EQ(QFileInfo(log).size(), 1024000);
  EXPECT_EQ(QFileInfo(err).size(), 1024000);
  Logs::TrimActivityLog(tmp.path() + QStringLiteral("/missing.LOG"));
}

// A flood of lines from several threads through many rotations: every line
// is in exactly one file, whole; the current file keeps its name; with a
// small keep the number of files stays bounded. A file last written on an
// earlier day is rotated before the first line of the day.
TEST_F(LogsTest, RotationLosesNoLineAndKeepsTheFileCountBounded) {
  // Size rotation at 8 KB, keeping 200 files. Four threads write 1500 lines each.
  logs.setRotation(Logs::rotationFrom(QStringLiteral("size"), QStringLiteral("8"), QStringLiteral("200")));
  constexpr int kThreads = 4, kLines = 1500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i) logs.WriteLog(QStringLiteral("line %1-%2 end").arg(t).arg(i));
    });
  for (std::thread& w : writers) w.join();
  QDir dir(tmp.path());
  const QStringList files = dir.entryList({QStringLiteral("QZRAzizAzu.LOG*")}, QDir::Files);
  EXPECT_GT(files.size(), 20);
  EXPECT_TRUE(files.contains(QStringLiteral("QZRAzizAzu.LOG")));
  QSet<QString> seen;
  int total = 0;
  static const QRegularExpression whole(
      QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d => line (\\d+-\\d+) end$"));
  for (const QString& f : files) {
    // The 64 bytes over 8 KB allow for the last line written before a file rotates.
    EXPECT_LE(QFileInfo(dir.filePath(f)).size(), 8 * 1024 + 64) << f.toStdString();
    for (const QByteArray& l : readAll(dir.filePath(f)).split('\n')) {
      if (l.isEmpty()) continue;
      // Lines are split on LF, so the CR is chopped before the whole-line match. A torn or merged
      // line would fail the match.
      const QRegularExpressionMatch m = whole.match(QString::fromLatin1(l).chopped(1));
      ASSERT_TRUE(m.hasMatch()) << l.toStdString();
      seen.insert(m.captured(1));
      ++total;
    }
  }
  // Equal totals and distinct keys of 6000 mean no line was lost or written twice.
  EXPECT_EQ(total, kThreads * kLines);
  EXPECT_EQ(seen.size(), kThreads * kLines);

  // Few kept: older files go, the count stays bounded.
  logs.setRotation(Logs::rotationFrom(QStringLiteral("size"), QStringLiteral("8"), QStringLiteral("3")));
  // With three kept, 2000 error blocks leave only the current file and .1 to .3.
  for (int i = 0; i < 2000; ++i) logs.WriteErrLog(QStringLiteral("flood"), 5, QStringLiteral("error %1").arg(i));
  EXPECT_EQ(dir.entryList({QStringLiteral("QZRAzizAzu.ERR*")}, QDir::Files),
            QStringList({"QZRAzizAzu.ERR", "QZRAzizAzu.ERR.1", "QZRAzizAzu.ERR.2", "QZRAzizAzu.ERR.3"}));

  // By day.
  for (const QString& f : dir.entryList({QStringLiteral("QZRAzizAzu.LOG*")}, QDir::Files))
    QFile::remove(dir.filePath(f));
  logs.setRotation(Logs::rotationFrom(QStringLiteral("day"), QString(), QString()));
  logs.WriteLog(QStringLiteral("yesterday"));
  {
    QFile f(log);
    // Opened ReadWrite because setFileTime needs an open file. Back-dating the file one day makes
    // the next write rotate yesterday's content to .1.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
  }
  logs.WriteLog(QStringLiteral("today"));
  EXPECT_TRUE(readAll(log + QStringLiteral(".1")).contains("yesterday"));
  EXPECT_TRUE(readAll(log).contains("today"));
  EXPECT_FALSE(readAll(log).contains("yesterday"));
}
