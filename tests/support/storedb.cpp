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

TestStoreDb::TestStoreDb(Backend backend, qz::DataContext* ctx)
    : backend_(backend), owned_(ctx ? nullptr : std::make_unique<qz::DataContext>()), ctx_(ctx ? ctx : owned_.get()) {
  ensureApp();
  qz::DataContext& c = *ctx_;
  c.setRoot(dir_.path(), qz::GetComputerNameText(), qz::GetUserNameText());
  QDir().mkpath(c.paths.programDir());
  qz::GlobalSettings& g = c.globals;
  g.iniPath = c.paths.programDirWin() + QStringLiteral("\\QZRAzizAzu.INI");
  g.userId = QStringLiteral("tester");
  g.computerName = QStringLiteral("WS-TEST");
  c.logs.setPaths(c.paths.programDir() + QStringLiteral("/QZRAzizAzu.LOG"),
                  c.paths.programDir() + QStringLiteral("/QZRAzizAzu.ERR"));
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
  if (const qz::Status made = qz::createStoreDatabase(c.paths, arg, &s); !made) {
    error_ = made.message();
    return;
  }
  gcnt_ = s.gcnt;
  QString menu = s.gcntMenu;
  if (backend == Backend::Postgres) {
    gcnt_ += QStringLiteral(";Password=") + PgServer::shared()->password();
    menu = gcnt_;
  }
  if (const qz::Status st = qz::ConnectADO(c, gcnt_, c.storeDb); !st) {
    error_ = st.message();
    return;
  }
  qz::SetDBType(c, &c.storeDb, gcnt_);
  if (const qz::Status st = qz::ConnectADO(c, menu, c.menuDb); !st) {
    error_ = st.message();
    return;
  }
  ok_ = true;
}

TestStoreDb::~TestStoreDb() {
  ctx_->menuDb.close();
  ctx_->storeDb.close();
  if (!pgDb_.isEmpty()) PgServer::shared()->dropDatabase(pgDb_);
}

static QString readCp950(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? qz::fromCp950(f.readAll()) : QString();
}

QString TestStoreDb::activityLog() const { return readCp950(ctx_->logs.activityPath()); }
QString TestStoreDb::errorLog() const { return readCp950(ctx_->logs.errorPath()); }

}  // namespace qztest
