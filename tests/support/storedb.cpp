#include "storedb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "core/logs.h"
#include "data/database.h"
#include "data/storeschema.h"
#include "pgserver.h"
#include "platform/pathmapper.h"
#include "platform/settingsstore.h"
#include "platform/system.h"
#include "util/cp950.h"
#include "util/globals.h"

namespace qztest {

::testing::internal::ParamGenerator<Backend> allBackends() {
  return ::testing::Values(Backend::Sqlite, Backend::Postgres);
}

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
}

TestStoreDb::TestStoreDb(Backend backend) : backend_(backend) {
  ensureApp();
  qz::pathMapper() = qz::PathMapper(dir_.path(), qz::GetComputerNameText());
  qz::settingsStore() = qz::SettingsStore(qz::settingsFileFor(dir_.path(), qz::GetUserNameText()));
  QDir().mkpath(qz::pathMapper().programDir());
  qz::GlobalSettings& g = qz::globals();
  g.iniPath = qz::pathMapper().programDirWin() + QStringLiteral("\\QZRAzizAzu.INI");
  g.userId = QStringLiteral("tester");
  g.computerName = QStringLiteral("WS-TEST");
  qz::logs().setPaths(qz::pathMapper().programDir() + QStringLiteral("/QZRAzizAzu.LOG"),
                      qz::pathMapper().programDir() + QStringLiteral("/QZRAzizAzu.ERR"));
  QString arg;
  if (backend == Backend::Postgres) {
    PgServer* pg = PgServer::shared();
    if (!pg->ok()) {
      error_ = pg->error();
      return;
    }
    pgDb_ = pg->createDatabase(QStringLiteral("qzstore"));
    if (pgDb_.isEmpty()) {
      error_ = pg->error();
      return;
    }
    arg = pg->url(pgDb_);
  }
  qz::NewStore s;
  if (!qz::createStoreDatabase(arg, &s, &error_)) return;
  gcnt_ = s.gcnt;
  QString menu = s.gcntMenu;
  if (backend == Backend::Postgres) {
    gcnt_ += QStringLiteral(";Password=") + PgServer::shared()->password();
    menu = gcnt_;
  }
  if (!qz::ConnectADO(gcnt_, qz::storeDb(), 0, &error_)) return;
  qz::SetDBType(&qz::storeDb(), gcnt_);
  if (!qz::ConnectADO(menu, qz::menuDb(), 0, &error_)) return;
  ok_ = true;
}

TestStoreDb::~TestStoreDb() {
  qz::menuDb().close();
  qz::storeDb().close();
  qz::dialect() = qz::Dialect();
  qz::globals().sqlDateQuote = QStringLiteral("'");
  if (!pgDb_.isEmpty()) PgServer::shared()->dropDatabase(pgDb_);
}

static QString readCp950(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? qz::fromCp950(f.readAll()) : QString();
}

QString TestStoreDb::activityLog() const { return readCp950(qz::logs().activityPath()); }
QString TestStoreDb::errorLog() const { return readCp950(qz::logs().errorPath()); }

}  // namespace qztest
