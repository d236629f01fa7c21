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
#include "kitchenslip.h"

using namespace qz;
using qzbench::drawKitchenSlip;
using qzbench::printer80mm;

namespace {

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
      spool.submit(QStringLiteral("KITCHEN"), dev, QString(), QStringLiteral("raw"), job, 576).status().ignore();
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
