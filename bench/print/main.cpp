// Print platform benchmarks:
//  - a typical 80 mm kitchen slip drawn on the surface and rendered to an
//    ESC/POS raster job (the printer needs about 330 ms to print 100 mm at
//    300 mm/s; rendering should stay near 2 % of that);
//  - spool submits per second, each written and fsynced before it returns;
//  - spool delivery to a file: printer (listing and picture included).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include "platform/print/printsystem.h"
#include "platform/print/spool.h"
#include "platform/print/surface.h"
#include "platform/print/surfacerender.h"

using namespace qz;

namespace {

PrinterInfo printer80mm() {
  PrinterInfo p;
  p.name = QStringLiteral("KITCHEN");
  p.device = DeviceUri::parse(QStringLiteral("file:/tmp/unused"), PathMapper());
  p.dpi = 203;
  p.widthDots = 576;
  p.twoColour = true;
  return p;
}

void drawKitchenSlip(PrintSurface& s) {
  s.setDocName(QStringLiteral("[出單機_KITCHEN][部門_熱炒][桌次_A12] 總單號:0012"));
  s.startDoc();
  s.setLineSpacing(110);
  s.setFontName(QStringLiteral("Arial"));
  s.setFontSize(16);
  s.setFontBold(true);
  s.Paragraph(QStringLiteral("熱炒出菜單-0012"));
  s.setFontBold(false);
  s.setFontSize(12);
  s.Paragraph(QStringLiteral("桌次: A12   客數: 4"));
  s.Text(QStringLiteral(" 點單: 王小明        印單時間:12:34:56\r\n"));
  s.DrawLine(0, s.currentY() + 40, 3680, s.currentY() + 40);
  s.setCurrentY(s.currentY() + 100);
  s.setFontSize(14);
  s.AddTable(QStringLiteral("<2750|^900;"), QString(),
             QStringLiteral("宮保雞丁|1;麻婆豆腐-大|2;炒青菜 <不要蒜>|1;糖醋排骨|1;酸辣湯|3;白飯|4;"));
  s.setTextColor(255);
  s.AddTable(QStringLiteral("<2750|^900;"), QString(), QStringLiteral("[退]蚵仔煎 -1|[退];"));
  s.setTextColor(0);
  s.DrawLine(0, s.currentY() + 40, 3680, s.currentY() + 40);
  s.setCurrentY(s.currentY() + 100);
  s.setFontSize(10);
  s.Paragraph(QStringLiteral(" (2024/05/01)  [客數: 4]  <本次點單共7項>"));
  s.setFontName(QStringLiteral("control"));
  s.Text(QStringLiteral("C"));
  s.endDoc();
}

void BM_KitchenSlipDrawAndRender(benchmark::State& state) {
  PrintSystem sys;
  const PrinterInfo p = printer80mm();
  qint64 bytes = 0;
  double lengthMm = 0;
  for (auto _ : state) {
    PrintSurface s(&sys);
    s.setPreview(true);
    s.setPrinterInfo(p);
    drawKitchenSlip(s);
    const QByteArray job = RenderEscPosJob(s.document(), p);
    bytes = job.size();
    lengthMm = RenderPageRaster(s.document(), 0, p).height() / double(p.dpi) * 25.4;
    benchmark::DoNotOptimize(job.data());
  }
  state.counters["job_bytes"] = static_cast<double>(bytes);
  state.counters["slip_mm"] = lengthMm;
}
BENCHMARK(BM_KitchenSlipDrawAndRender)->Unit(benchmark::kMillisecond);

void BM_KitchenSlipRenderOnly(benchmark::State& state) {
  PrintSystem sys;
  const PrinterInfo p = printer80mm();
  PrintSurface s(&sys);
  s.setPreview(true);
  s.setPrinterInfo(p);
  drawKitchenSlip(s);
  for (auto _ : state) benchmark::DoNotOptimize(RenderEscPosJob(s.document(), p));
}
BENCHMARK(BM_KitchenSlipRenderOnly)->Unit(benchmark::kMillisecond);

void BM_SpoolSubmitFsync(benchmark::State& state) {
  QTemporaryDir dir;
  Spool spool(dir.path() + QStringLiteral("/spool"));
  const QByteArray job(static_cast<int>(state.range(0)), 'x');
  const DeviceUri dev = DeviceUri::parse(QStringLiteral("tcp://127.0.0.1:9"), PathMapper());
  for (auto _ : state) {
    if (!spool.submit(QStringLiteral("KITCHEN"), dev, QStringLiteral("slip"), QStringLiteral("raw"), job))
      state.SkipWithError("submit failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * job.size());
}
BENCHMARK(BM_SpoolSubmitFsync)->Arg(16 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpoolSubmitAndDeliverToFile(benchmark::State& state) {
  // End to end: N jobs submitted and delivered to a file: printer (raw bytes,
  // listing, picture) by the printer's worker.
  QTemporaryDir dir;
  const int n = static_cast<int>(state.range(0));
  PrintSystem sys;
  PrinterInfo p = printer80mm();
  PrintSurface s(&sys);
  s.setPreview(true);
  s.setPrinterInfo(p);
  drawKitchenSlip(s);
  const QByteArray job = RenderEscPosJob(s.document(), p);
  int round = 0;
  for (auto _ : state) {
    const QString base = dir.path() + QStringLiteral("/r%1").arg(round++);
    Spool spool(base + QStringLiteral("/spool"));
    spool.start();
    const DeviceUri dev = DeviceUri::parse(QStringLiteral("file:") + base + QStringLiteral("/out"), PathMapper());
    for (int i = 0; i < n; ++i)
      spool.submit(QStringLiteral("KITCHEN"), dev, QString(), QStringLiteral("raw"), job, nullptr, nullptr, 576);
    while (!Spool::waitingJobs(spool.dir(), QStringLiteral("KITCHEN")).isEmpty()) QThread::msleep(2);
    spool.stop();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SpoolSubmitAndDeliverToFile)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
