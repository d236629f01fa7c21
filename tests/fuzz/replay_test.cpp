/*
 * Replays each fuzz target over its kept inputs as an ordinary gtest case, so an input that once
 * crashed a target stays checked in normal runs. Each Target pairs a name with its entry function.
 * The name picks the folders corpus/<name> and regressions/<name> under QZ_FUZZ_DIR and also names
 * the test instance. Every file must make the function return 0, and a target with no files at all
 * fails.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "targets.h"

namespace {

struct Target {
  const char* name;
  int (*fn)(const uint8_t*, size_t);
};

// Lets gtest show a parameter by its name in failure messages instead of dumping its raw bytes.
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

class Replay : public ::testing::TestWithParam<Target> {};

// Runs the target on every file of corpus/<name> and regressions/<name>; a
// fault aborts the process (or is reported by the sanitizers in that build).
TEST_P(Replay, KeptInputsRunClean) {
  int files = 0;
  for (const char* kind : {"corpus", "regressions"}) {
    const QDir dir(QStringLiteral(QZ_FUZZ_DIR "/%1/%2").arg(QLatin1String(kind), QLatin1String(GetParam().name)));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
      SCOPED_TRACE(dir.filePath(name).toStdString());
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      const QByteArray bytes = f.readAll();
      EXPECT_EQ(GetParam().fn(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())),
                0);
      ++files;
    }
  }
  // A missing or misnamed folder lists no files; without this check the target would pass having
  // run nothing.
  EXPECT_GT(files, 0) << "no seed inputs for " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay,
                         ::testing::Values(Target{"framing", qzfuzz::framing}, Target{"ini", qzfuzz::ini},
                                           Target{"datafile", qzfuzz::datafile}, Target{"escpos", qzfuzz::escpos},
                                           Target{"hqlink", qzfuzz::hqlink}, Target{"menufiles", qzfuzz::menufiles},
                                           Target{"downloadlist", qzfuzz::downloadlist},
                                           Target{"sqltext", qzfuzz::sqltext}),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
