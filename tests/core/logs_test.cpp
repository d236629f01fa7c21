#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/logs.h"
#include "core/operatorui.h"
#include "support/testsupport.h"
#include "util/cp950.h"

using namespace qz;

namespace {
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeSize(const QString& path, qint64 size) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(size, 'x'));
}

// A headless UI that records what reaches it.
class RecordingUi : public HeadlessUi {
 public:
  RecordingUi() : HeadlessUi(QStringLiteral("QZ_DB_PASSWORD"), true) {}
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
