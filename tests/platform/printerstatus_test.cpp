// Printer paper/cover/error status: the answers to DLE EOT and CUPS state
// reasons parsed, printer-sim answering as a printer does in each state, and
// the spool holding, resuming and printing again around them, with the
// operator's lines and each printer's state.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/print/devices.h"
#include "platform/print/escposdecode.h"
#include "platform/print/printerstatus.h"
#include "platform/print/spool.h"
#include "printtest.h"

using namespace qz;

namespace {

DeviceUri uri(const QString& text) { return DeviceUri::parse(text, PathMapper()); }

QByteArray payload(int i, int size = 64) {
  QByteArray b = QByteArray("JOB ") + QByteArray::number(i).rightJustified(4, '0') + '\n';
  b += QByteArray(size - b.size(), static_cast<char>('a' + i % 26));
  return b;
}

}  // namespace

TEST(PrinterStatusParse, EscPosAnswersAndCupsReasons) {
  struct Case {
    QByteArray bytes;
    bool complete;
    PrinterState state;
  };
  const QList<Case> escpos{
      {QByteArray("\x12\x12\x12\x12"), true, PrinterState::Ready},
      {QByteArray("\x12\x12\x12\x1e"), true, PrinterState::NearEnd},
      {QByteArray("\x1a\x32\x12\x7e"), true, PrinterState::PaperEnd},
      {QByteArray("\x1a\x12\x12\x72"), true, PrinterState::PaperEnd},  // roll sensor alone
      {QByteArray("\x1a\x16\x12\x12"), true, PrinterState::CoverOpen},
      {QByteArray("\x1a\x52\x1a\x12"), true, PrinterState::Error},
      {QByteArray("\x1a\x12\x12\x12"), true, PrinterState::Ready},  // off-line alone (feed button): not held
      // An automatic status block the printer sent by itself is skipped.
      {QByteArray("\x14\x00\x00\x0f\x12\x16\x12\x12", 8), true, PrinterState::CoverOpen},
      {QByteArray("\x12\x12\x12"), false, PrinterState::Unknown},
      {QByteArray("hello"), false, PrinterState::Unknown},
  };
  for (const Case& c : escpos) {
    PrinterStatus s;
    EXPECT_EQ(parseEscPosStatus(c.bytes, &s), c.complete) << c.bytes.toHex().constData();
    EXPECT_EQ(s.state, c.state) << c.bytes.toHex().constData();
  }
  const QList<std::pair<QString, PrinterState>> cups{
      {QStringLiteral("none"), PrinterState::Ready},
      {QString(), PrinterState::Ready},
      {QStringLiteral("media-empty-error"), PrinterState::PaperEnd},
      {QStringLiteral("media-needed"), PrinterState::PaperEnd},
      {QStringLiteral("offline-report cover-open-warning"), PrinterState::CoverOpen},
      {QStringLiteral("media-low-report"), PrinterState::NearEnd},
      {QStringLiteral("media-jam-error"), PrinterState::Error},
      {QStringLiteral("offline-report"), PrinterState::Ready},
  };
  for (const auto& [reasons, state] : cups) EXPECT_EQ(parseCupsStateReasons(reasons).state, state) << reasons.toStdString();
  EXPECT_EQ(cupsReasonsFromLpstat(QStringLiteral("printer Q is idle.\n\tAlerts: media-empty-error\n\tLocation:\n")),
            QStringLiteral("media-empty-error"));
  // Defaults: ESC/POS printers on direct devices are asked, the others not.
  EXPECT_EQ(statusModeFor(QString(), uri(QStringLiteral("tcp://127.0.0.1:9100")), true), StatusMode::EscPos);
  EXPECT_EQ(statusModeFor(QString(), uri(QStringLiteral("cups:Q")), true), StatusMode::None);
  EXPECT_EQ(statusModeFor(QStringLiteral("none"), uri(QStringLiteral("tcp://127.0.0.1:9100")), true), StatusMode::None);
  EXPECT_EQ(statusModeFor(QStringLiteral("cups"), uri(QStringLiteral("cups:Q")), true), StatusMode::Cups);
  // The decoder names status requests.
  const QString listing = DecodeEscPos(escPosStatusRequest()).listing();
  EXPECT_TRUE(listing.contains(QStringLiteral("status request: roll paper sensor"))) << listing.toStdString();
}

TEST(PrinterStatusSim, AnswersInEachStateAndPrintsNothingWhileStopped) {
  qztest::ensureGuiApp();
  qztest::PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  const DeviceUri dev = uri(sim.uri());
  const QList<std::pair<QString, PrinterState>> states{
      {QStringLiteral("nearend"), PrinterState::NearEnd},   {QStringLiteral("paperend"), PrinterState::PaperEnd},
      {QStringLiteral("cover"), PrinterState::CoverOpen},   {QStringLiteral("error"), PrinterState::Error},
      {QStringLiteral("silent"), PrinterState::NoAnswer},   {QStringLiteral("online"), PrinterState::Ready},
  };
  for (const auto& [mode, state] : states) {
    ASSERT_TRUE(sim.setMode(mode));
    EXPECT_EQ(QueryPrinterStatus(dev, StatusMode::EscPos, 300).state, state) << mode.toStdString();
  }
  EXPECT_EQ(sim.jobCount(), 0);  // status requests alone are no job

  // The status requests ahead of a job are answered, not printed.
  SpoolJob job;
  job.id = QStringLiteral("1");
  job.data = escPosStatusRequest() + payload(1);
  QString err;
  ASSERT_TRUE(DeliverJob(job, dev, &err)) << err.toStdString();
  ASSERT_TRUE(sim.setMode(QStringLiteral("paperend")));
  job.data = payload(2);
  ASSERT_TRUE(DeliverJob(job, dev, &err)) << err.toStdString();  // taken, not printed
  ASSERT_TRUE(sim.setMode(QStringLiteral("online")));
  job.data = payload(3);
  ASSERT_TRUE(DeliverJob(job, dev, &err)) << err.toStdString();
  ASSERT_TRUE(qztest::waitUntil([&] { return sim.jobCount() == 2; }, 5000));
  EXPECT_EQ(sim.jobs(), (QList<QByteArray>{payload(1), payload(3)}));
}
