#include "data/datacontext.h"
#include "remote/querymsgs.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <memory>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

#include "core/session.h"
#include "data/database.h"
#include "data/sqlworker.h"
#include "core/dispatcher.h"
#include "core/service.h"
#include "util/offloop.h"
#include "data/mssqldialect.h"
#include "data/xxtables.h"
#include "remote/remotecommon.h"
#include "remote/rowstream.h"
#include "util/text.h"

namespace qz {

namespace {

const QString kBadFormat = QStringLiteral("指令格式錯誤");

// SQL Server is recognised only by the provider name's first seven characters, compared
// upper-cased.
bool isMsSql(const Database& db) { return db.providerName().left(7).toUpper() == QLatin1String("SQLOLED"); }
bool isPg(Database& db) {
  // A closed connection is never taken as PostgreSQL here, so it falls through to the generic
  // branches.
  return db.isOpen() && (db.engineIsPg() || db.db().driver()->dbmsType() == QSqlDriver::PostgreSQL);
}

// Zero-padded to at least six digits: 42 gives "000042".
QString six(long long n) { return QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0')); }

// Runs a query and collects every row's values (catalog reads are small, and
// collecting first keeps one statement open at a time on the connection).
using Rows = QList<QVariantList>;
Result<Rows> allRows(Database& db, const QString& sql) {
  QSqlQuery q;
  // A failing statement returns its status before any row is read; otherwise each row keeps the
  // result's column order.
  if (const Status st = db.query(q, sql); !st) return st;
  Rows out;
  while (q.next()) {
    QVariantList row;
    for (int i = 0; i < q.record().count(); ++i) row << q.value(i);
    out << row;
  }
  return out;
}

QString quotedName(const QString& name) {
  return QLatin1Char('"') + QString(name).replace('"', QLatin1String("\"\"")) + QLatin1Char('"');
}

// A failure without a text counts as no tables.
Result<QStringList> filteredTables(Database& db, const QString& filter) {
  const Result<QStringList> tables = userTables(db);
  if (!tables && !tables.message().isEmpty()) return tables.status();
  QStringList out;
  for (const QString& t : tables.valueOr(QStringList())) {
    // Tables starting with MSys are always left out; the filter arrives upper-cased, so comparing
    // against the upper-cased name makes the match case-insensitive.
    if (t.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive)) continue;
    if (!filter.isEmpty() && t.toUpper() != filter) continue;
    out << t;
  }
  return out;
}

// One SCHEMA row: ";" table TAB column TAB type TAB size.
QString schemaRow(const QString& table, const QString& col, const QString& type, const QString& size) {
  return QLatin1Char(';') + table + QLatin1Char('\t') + col + QLatin1Char('\t') + type + QLatin1Char('\t') + size;
}

// A column as its declared type and the Jet type and size of that.
QString jetRow(const QString& table, const QString& col, const QString& declared) {
  QString type;
  int size = 0;
  jetType(declared, &type, &size);
  return schemaRow(table, col, type, QString::number(size));
}

// Lists user tables from sysobjects with a status above zero, then reads each table's columns with
// a second query in column order.
Result<QString> schemaRowsMsSql(Database& db, const QString& filter) {
  QString sql = QStringLiteral("SELECT name, id FROM sysobjects WHERE sysobjects.type = 'U'") +
                QStringLiteral(" And Status > 0 ");
  if (!filter.isEmpty()) sql += QStringLiteral(" And name = ") + QuotStr(filter);
  sql += QStringLiteral(" order by Name ");
  const Result<Rows> tables = allRows(db, sql);
  if (!tables) return tables.status();
  QString out;
  for (const QVariantList& t : *tables) {
    const QString cols = QStringLiteral("SELECT  syscolumns.name as columnName,syscolumns.xprec ,") +
                         QStringLiteral(" syscolumns.xscale, syscolumns.length,systypes.name AS DataType ") +
                         QStringLiteral(" FROM syscolumns left join systypes  ") +
                         QStringLiteral(" on syscolumns.xusertype = systypes.xusertype  ") +
                         QStringLiteral(" WHERE syscolumns.id = ") + t.value(1).toString() +
                         QStringLiteral(" order by colid");
    const Result<Rows> columns = allRows(db, cols);
    if (!columns) return columns.status();
    for (const QVariantList& c : *columns) {
      QString type = c.value(4).toString();
      const QString up = type.toUpper();
      if (up == QLatin1String("NUMERIC") || up == QLatin1String("DECIMAL"))
        type += QLatin1Char('(') + c.value(1).toString() + QLatin1Char(',') + c.value(2).toString() + QLatin1Char(')');
      long long len = c.value(3).toLongLong();
      // syscolumns.length counts bytes and the N types use two bytes per character, so an NVARCHAR
      // of length 100 is reported as 50.
      if (up == QLatin1String("NVARCHAR") || up == QLatin1String("NCHAR")) len /= 2;
      out += schemaRow(t.value(0).toString(), c.value(0).toString(), type, QString::number(len));
    }
  }
  return out;
}

Result<QString> schemaRowsSqlite(Database& db, const QString& filter) {
  const Result<QStringList> tables = filteredTables(db, filter);
  if (!tables) return tables.status();
  QString out;
  for (const QString& t : *tables) {
    // table_info gives one row per column, with the name in field 1 and the declared type in field
    // 2.
    const Result<Rows> columns = allRows(db, QStringLiteral("PRAGMA table_info(") + quotedName(t) + QLatin1Char(')'));
    if (!columns) return columns.status();
    for (const QVariantList& c : *columns) out += jetRow(t, c.value(1).toString(), c.value(2).toString());
  }
  return out;
}

Result<QString> schemaRowsPg(Database& db, const QString& filter) {
  const QString sql = QStringLiteral(
      "SELECT table_name, column_name, data_type, character_maximum_length, numeric_precision, numeric_scale "
      "FROM information_schema.columns c WHERE table_schema = ANY (current_schemas(false)) "
      "AND EXISTS (SELECT 1 FROM information_schema.tables t WHERE t.table_schema = c.table_schema "
      "AND t.table_name = c.table_name AND t.table_type = 'BASE TABLE') "
      "ORDER BY lower(table_name), table_name, ordinal_position");
  const Result<Rows> columns = allRows(db, sql);
  if (!columns) return columns.status();
  QString out;
  for (const QVariantList& c : *columns) {
    const QString t = c.value(0).toString();
    if (t.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive) || (!filter.isEmpty() && t.toUpper() != filter))
      continue;
    QString declared = c.value(2).toString();
    // A character length wins over numeric precision: varchar with length 40 becomes varchar(40),
    // numeric with 12 and 3 becomes numeric(12,3), and other types stay bare.
    if (!c.value(3).isNull()) declared += QStringLiteral("(%1)").arg(c.value(3).toLongLong());
    else if (declared == QLatin1String("numeric") && !c.value(4).isNull())
      declared += QStringLiteral("(%1,%2)").arg(c.value(4).toLongLong()).arg(c.value(5).toLongLong());
    out += jetRow(t, c.value(1).toString(), declared);
  }
  return out;
}

// The declared type of a field as the driver reports it.
QString driverDeclared(const QSqlField& f) {
  // Rebuilds a declared type text from the field's Qt type so jetType can map it; an unlisted type
  // falls back to the metatype name, which jetType then reports as Type: plus that name.
  switch (f.metaType().id()) {
    case QMetaType::QString:
      return QStringLiteral("VARCHAR(%1)").arg(f.length() > 0 ? f.length() : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
      return QStringLiteral("INTEGER");
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return QStringLiteral("BIGINT");
    case QMetaType::Short:
      return QStringLiteral("SMALLINT");
    case QMetaType::Double:
      // A double with a precision is reported as DECIMAL(length,precision), which jetType turns
      // into DecimalN,M.
      return f.precision() > 0 ? QStringLiteral("DECIMAL(%1,%2)").arg(f.length()).arg(f.precision())
                               : QStringLiteral("DOUBLE");
    case QMetaType::Bool:
      return QStringLiteral("BOOLEAN");
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
      return QStringLiteral("DATETIME");
    case QMetaType::QByteArray:
      return QStringLiteral("BLOB");
    default:
      return QString::fromLatin1(f.metaType().name());
  }
}

// Any other connection: what the driver reports about each table.
Result<QString> schemaRowsDriver(Database& db, const QString& filter) {
  const Result<QStringList> tables = filteredTables(db, filter);
  if (!tables) return tables.status();
  QString out;
  for (const QString& t : *tables) {
    // The driver's record gives only names and Qt types, not the engine's declared types.
    const QSqlRecord rec = db.db().record(t);
    for (int i = 0; i < rec.count(); ++i) out += jetRow(t, rec.field(i).name(), driverDeclared(rec.field(i)));
  }
  return out;
}

// SCHEMA rows, each ";" table TAB column TAB type TAB size.
Result<QString> schemaRows(Database& db, const QString& filter) {
  if (isMsSql(db)) return schemaRowsMsSql(db, filter);
  if (db.engineIsSqlite()) return schemaRowsSqlite(db, filter);
  if (isPg(db)) return schemaRowsPg(db, filter);
  return schemaRowsDriver(db, filter);
}

// LSTIDX rows as they are added: numbers count from 1 within each table,
// also for indexes left out (those without key columns).
class IndexRowList {
 public:
  void add(const QString& table, const QString& index, const QString& keys) {
    // Numbering restarts only when the table changes, so rows must arrive grouped by table, which
    // each branch's ordering or per-table loop provides. Example: indexes i1, i2 without keys and
    // i3 on one table produce rows numbered 1 and 3.
    if (table != lastTable_) {
      lastTable_ = table;
      number_ = 0;
    }
    ++number_;
    if (keys.isEmpty()) return;
    out_ += QLatin1Char(';') + table + QLatin1Char('\t') + QString::number(number_) + QLatin1Char('\t') + index +
            QLatin1Char('\t') + keys;
  }
  const QString& text() const { return out_; }

 private:
  QString out_;
  QString lastTable_;
  int number_ = 0;
};

// Jet's field list "+A;-B" with every ";" removed and the first character dropped.
QString jetKeys(const QString& fields) { return QString(fields).remove(QLatin1Char(';')).mid(1); }

Result<QString> indexRowsMsSql(Database& db, const QString& filter) {
  QString sql = QStringLiteral("select sysobjects.name as TableName, sysindexes.id as TableID, ") +
                QStringLiteral(" sysindexes.indid as IndexID , sysindexes.name as IndexName From sysindexes") +
                QStringLiteral(" left join sysobjects on sysindexes.id = sysobjects.id ") +
                QStringLiteral(" WHERE sysobjects.type = 'U' and sysobjects.status > 0 and indid <> 0");
  if (!filter.isEmpty()) sql += QStringLiteral(" And sysobjects.name = ") + QuotStr(filter);
  sql += QStringLiteral(" order by sysobjects.name ");
  const Result<Rows> indexes = allRows(db, sql);
  if (!indexes) return indexes.status();
  IndexRowList out;
  for (const QVariantList& ix : *indexes) {
    // The key columns of one index come from sysindexkeys joined to syscolumns on table id and
    // column id, joined with + in the order returned.
    const QString keysSql =
        QStringLiteral(" select syscolumns.name  from  dbo.sysindexkeys") + QStringLiteral(" left join syscolumns ") +
        QStringLiteral(" on (sysindexkeys.id = syscolumns.id and sysindexkeys.colid = syscolumns.colid )") +
        QStringLiteral(" Where sysindexkeys.ID = ") + ix.value(1).toString() +
        QStringLiteral("   And sysindexkeys.indid = ") + ix.value(2).toString();
    const Result<Rows> keyRows = allRows(db, keysSql);
    if (!keyRows) return keyRows.status();
    QStringList keys;
    for (const QVariantList& k : *keyRows) keys << k.value(0).toString();
    out.add(ix.value(0).toString(), ix.value(3).toString(), keys.join(QLatin1Char('+')));
  }
  return out.text();
}

Result<QString> indexRowsSqlite(Database& db, const QString& filter) {
  const Result<QStringList> tables = filteredTables(db, filter);
  if (!tables) return tables.status();
  IndexRowList out;
  for (const QString& t : *tables) {
    Result<Rows> listed = allRows(db, QStringLiteral("PRAGMA index_list(") + quotedName(t) + QLatin1Char(')'));
    if (!listed) return listed.status();
    Rows& list = *listed;
    std::sort(list.begin(), list.end(), [](const QVariantList& a, const QVariantList& b) {
      return a.value(1).toString().compare(b.value(1).toString(), Qt::CaseInsensitive) < 0;
    });
    for (const QVariantList& ix : list) {
      const QString name = ix.value(1).toString();
      const Result<Rows> columns =
          allRows(db, QStringLiteral("PRAGMA index_xinfo(") + quotedName(name) + QLatin1Char(')'));
      if (!columns) return columns.status();
      QString fields;
      for (const QVariantList& c : *columns) {
        if (c.value(5).toInt() != 1 || c.value(2).isNull()) continue;  // only key columns with a name
        fields += (c.value(3).toInt() ? QLatin1Char('-') : QLatin1Char('+')) + c.value(2).toString() + QLatin1Char(';');
      }
      // jetKeys turns "+A;-B;" into "A-B": the separators go and the first key's sign is dropped,
      // so only later keys show their direction.
      out.add(t, name, jetKeys(fields));
    }
  }
  return out.text();
}

Result<QString> indexRowsPg(Database& db, const QString& filter) {
  // Builds each index's key list inside the query in key order, prefixing - when indoption marks
  // the key descending and + otherwise, joined by ;; keys without a matching pg_attribute row are
  // left out by the join.
  const QString sql = QStringLiteral(
      "SELECT t.relname, i.relname, array_to_string(ARRAY(SELECT CASE WHEN (ix.indoption[k] & 1) = 1 THEN '-' ELSE "
      "'+' "
      "END || a.attname FROM generate_subscripts(ix.indkey, 1) k JOIN pg_attribute a ON a.attrelid = t.oid "
      "AND a.attnum = ix.indkey[k] ORDER BY k), ';') "
      "FROM pg_index ix JOIN pg_class t ON t.oid = ix.indrelid JOIN pg_class i ON i.oid = ix.indexrelid "
      "JOIN pg_namespace n ON n.oid = t.relnamespace "
      "WHERE t.relkind = 'r' AND n.nspname = ANY (current_schemas(false)) "
      "ORDER BY lower(t.relname), t.relname, i.relname");
  const Result<Rows> indexes = allRows(db, sql);
  if (!indexes) return indexes.status();
  IndexRowList out;
  for (const QVariantList& ix : *indexes) {
    const QString t = ix.value(0).toString();
    if (!filter.isEmpty() && t.toUpper() != filter) continue;
    const QString fields = ix.value(2).toString();
    // An empty key list passes an empty string, so the index is counted but writes no row;
    // otherwise the appended ; gives the same form the SQLite branch feeds to jetKeys.
    out.add(t, ix.value(1).toString(), fields.isEmpty() ? QString() : jetKeys(fields + QLatin1Char(';')));
  }
  return out.text();
}

// LSTIDX rows, each ";" table TAB number TAB index TAB key columns (none on
// other connections).
Result<QString> indexRows(Database& db, const QString& filter) {
  if (isMsSql(db)) return indexRowsMsSql(db, filter);
  if (db.engineIsSqlite()) return indexRowsSqlite(db, filter);
  if (isPg(db)) return indexRowsPg(db, filter);
  // Other connections get an empty list, so only the header line is sent.
  return QString();
}

Status schemaReply(DataContext& ctx, Service& sv, Session& s, const Request& r, int skip, bool indexes,
                   const QString& label) {
  // The body must be at least skip characters long; the rest, trimmed and upper-cased, is an
  // optional filter compared with each table's upper-cased name.
  if (r.body.size() < skip) return Status::Error(kBadFormat);
  const QString filter = r.body.mid(skip).trimmed().toUpper();
  Database& db = databaseForVersion(ctx, r.version, false);
  QString text;
  // The header comes first and is sent even when no rows follow; only the SQL Server schema header
  // spells Table Name with a space.
  if (indexes) text = QStringLiteral("TableName\tIndex No\tIndex Name\tField");
  else
    text = (isMsSql(db) ? QStringLiteral("Table Name") : QStringLiteral("TableName")) +
           QStringLiteral("\tField Name\tType\tSize");
  // From here on the answer is always completed; a failure leaves the list out.
  const Result<QString> rows = indexes ? indexRows(db, filter) : schemaRows(db, filter);
  if (rows) text += *rows;
  else ctx.logs.WriteErrLog(label, 5, rows.message());
  // Both the field and the index listing answer under the SCHEMA label.
  s.send(okReply(sv, QStringLiteral("SCHEMA"), text));
  return Status::Ok();
}

}  // namespace

Database& databaseForVersion(DataContext& ctx, const QString& version, bool selectRule) {
  // With selectRule the second character decides, so "14" picks the menu database; without it only
  // exactly "04" does, so "14" then picks the store.
  const bool menu = selectRule ? version.mid(1, 1) == QLatin1String("4") : version == QLatin1String("04");
  return menu ? ctx.menuDb : ctx.storeDb;
}

void jetType(const QString& declared, QString* text, int* size) {
  // Splits the declared type into an upper-cased base and the comma-separated arguments inside the
  // first parentheses: "numeric(10, 2)" gives base NUMERIC with arguments 10 and 2.
  const QString u = declared.trimmed().toUpper();
  const qsizetype paren = u.indexOf(QLatin1Char('('));
  const QString base = (paren < 0 ? u : u.left(paren)).trimmed();
  QStringList args;
  if (paren >= 0) {
    const qsizetype close = u.indexOf(QLatin1Char(')'), paren);
    args = u.mid(paren + 1, close < 0 ? -1 : close - paren - 1).split(QLatin1Char(','));
    for (QString& a : args) a = a.trimmed();
  }
  auto set = [&](const char* t, int n) {
    *text = QString::fromLatin1(t);
    *size = n;
  };
  auto is = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (base == QLatin1String(n)) return true;
    return false;
  };
  // Exact base names are tested in this order; only the DATE/TIME and CHAR tests match by
  // substring, so DATETIME and TIMESTAMP both become Date.
  if (is({"BOOLEAN", "BOOL", "BIT", "YESNO"})) return set("Boolean", 1);
  if (is({"TINYINT", "BYTE"})) return set("Byte", 1);
  if (is({"SMALLINT", "INT2", "SHORT"})) return set("Integer", 2);
  if (is({"BIGINT", "INT8", "BIGSERIAL"})) return set("Big Int", 8);
  if (is({"INT", "INTEGER", "INT4", "SERIAL", "MEDIUMINT", "LONG", "COUNTER", "AUTOINCREMENT"})) return set("Long", 4);
  if (is({"MONEY", "SMALLMONEY", "CURRENCY"})) return set("Currency", 8);
  if (is({"REAL", "FLOAT4", "SINGLE"})) return set("Single", 4);
  if (is({"DOUBLE", "DOUBLE PRECISION", "FLOAT", "FLOAT8"})) return set("Double", 8);
  // Precision and scale go into the type text, defaulting to 18 and 0: NUMERIC(10,2) gives
  // Decimal10,2 and bare DECIMAL gives Decimal18,0, both with size 16.
  if (is({"DECIMAL", "NUMERIC", "DEC"})) {
    *text = QStringLiteral("Decimal") + (args.value(0).isEmpty() ? QStringLiteral("18") : args.value(0)) +
            QLatin1Char(',') + (args.value(1).isEmpty() ? QStringLiteral("0") : args.value(1));
    *size = 16;
    return;
  }
  if (base.contains(QLatin1String("DATE")) || base.contains(QLatin1String("TIME"))) return set("Date", 8);
  // Character types with a length from 1 to 255 become Text of that length; a missing, larger or
  // non-numeric length becomes Memo, so VARCHAR(50) is Text 50 while NVARCHAR(300) and
  // VARCHAR(MAX) are Memo.
  if (base.contains(QLatin1String("CHAR"))) {
    bool ok = false;
    const int n = args.value(0).toInt(&ok);
    if (ok && n > 0 && n <= 255) {
      *text = QStringLiteral("Text");
      *size = n;
      return;
    }
    return set("Memo", 0);
  }
  if (is({"TEXT", "NTEXT", "CLOB", "MEMO", "LONGTEXT", "MEDIUMTEXT"})) return set("Memo", 0);
  if (is({"BLOB", "BYTEA", "IMAGE", "BINARY", "VARBINARY", "OLE", "LONGBLOB"})) return set("OLE", 0);
  if (is({"UUID", "GUID", "UNIQUEIDENTIFIER"})) return set("GUID", 16);
  *text = QStringLiteral("Type:") + declared.trimmed();
  *size = 0;
}

QString affectedRowsField(long long n) {
  // Negative counts keep the same width by overwriting the first padded digit with a minus: -5
  // gives "-00005".
  if (n >= 0) return six(n);
  QString t = six(-n);
  t[0] = QLatin1Char('-');
  return t;
}

Result<QStringList> userTables(Database& db) {
  if (const Status st = db.ensureOpen(); !st) return Status::Error(st.message());
  QStringList out;
  // SQLite and PostgreSQL are listed by query with internal tables excluded; the LIKE escapes the
  // underscore so only names beginning with sqlite_ are dropped.
  if (db.engineIsSqlite() || isPg(db)) {
    const Result<Rows> rows = allRows(
        db,
        db.engineIsSqlite()
            ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                             "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name COLLATE NOCASE")
            : QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_type = 'BASE TABLE' "
                             "AND table_schema = ANY (current_schemas(false)) ORDER BY lower(table_name), table_name"));
    if (!rows) return Status::Error(rows.message());
    for (const QVariantList& r : *rows) out << r.value(0).toString();
  } else {
    // Other drivers report tables in their own order, so the list is sorted case-insensitively
    // like the queried branches.
    out = db.db().tables(QSql::Tables);
    std::sort(out.begin(), out.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  }
  return out;
}

Status MsgLTable(DataContext& ctx, Service& sv, Session& s, const Request& r) {
  const QString label = QStringLiteral("fmDIRIre_MsgLTable");
  return guarded(ctx.logs, label, true, [&] {
    const Result<QStringList> listed = userTables(databaseForVersion(ctx, r.version, false));
    // A failure without a message falls through as an empty list and gets the no-table error
    // below.
    if (!listed && !listed.message().isEmpty()) {
      ctx.logs.WriteErrLog(label, 5, listed.message());
      return listed.status();
    }
    const QStringList tables = listed.valueOr(QStringList());
    if (tables.isEmpty()) return Status::Error(QStringLiteral("資料庫內沒有TABLE"));
    // Names are joined with ; and the count goes in a six-digit field, so 12 tables give 000012.
    s.send(okReply(sv, QStringLiteral("LTable"), tables.join(QLatin1Char(';')), six(tables.size())));
    return Status::Ok();
  });
}

Status MsgLField(DataContext& ctx, Service& sv, Session& s, const Request& r) {
  const QString label = QStringLiteral("fmDIRIre_MsgLField");
  return guarded(ctx.logs, label, true, [&] {
    const QString table = r.body.trimmed();
    // The name goes into the statement: only a plain table name is taken.
    if (!isSqlName(table)) return handlerFault(ctx.logs, label, true, QStringLiteral("invalid table name: ") + table);
    Database& db = databaseForVersion(ctx, r.version, false);
    QSqlQuery q;
    // Where 1<>1 returns no rows, but the result still carries the column list.
    if (const Status st = db.query(q, QStringLiteral("Select * from ") + table + QStringLiteral(" Where 1<>1 ")); !st)
      return handlerFault(ctx.logs, label, true, st.message());
    const QSqlRecord rec = q.record();
    QString text;
    for (int i = 0; i < rec.count(); ++i) text += rec.fieldName(i) + QStringLiteral(" ,");
    // Each name is followed by " ,", so chop leaves "A ,B " for two columns: only the last comma
    // goes.
    text.chop(1);
    s.send(okReply(sv, QStringLiteral("LField"), text));
    return Status::Ok();
  });
}

Status MsgLFldSchema(DataContext& ctx, Service& sv, Session& s, const Request& r) {
  const QString label = QStringLiteral("fmDIRIre_MsgLFldSchema");
  return guarded(ctx.logs, label, true, [&] { return schemaReply(ctx, sv, s, r, 6, false, label); });
}

Status MsgListIndex(DataContext& ctx, Service& sv, Session& s, const Request& r) {
  const QString label = QStringLiteral("fmDIRIre_MsgListIndex");
  return guarded(ctx.logs, label, true, [&] { return schemaReply(ctx, sv, s, r, 9, true, label); });
}

// SQL a terminal sent, in the SQL Server dialect the terminals are written
// for, as the store's engine reads it; refused when too long or too deeply nested.
static Result<QString> terminalSql(Database& db, const QString& sql) {
  // SQLite and PostgreSQL get the statement translated from the terminal dialect; other engines
  // take the text as sent, after the size check.
  if (db.engineIsSqlite()) return translateMsSql(sql, SqlTarget::Sqlite);
  if (db.engineIsPg()) return translateMsSql(sql, SqlTarget::Postgres);
  if (const Status fits = checkTerminalSqlSize(sql); !fits) return fits;
  return sql;
}

static int terminalSqlDeadlineMs(const DataContext& ctx) {
  const int seconds = ctx.settings
                          .get(Service::programName(), QStringLiteral("SQL"), QStringLiteral("QueryTimeout"),
                               QString::number(kDefaultQueryTimeoutSeconds))
                          .trimmed()
                          .toInt();
  // A missing, zero, negative or non-numeric setting falls back to the default; a setting of 30
  // gives 30000 ms.
  return (seconds > 0 ? seconds : kDefaultQueryTimeoutSeconds) * 1000;
}

Status MsgSelect(DataContext& ctx, Service& sv, Session& s, const Request& r) {
  const QString label = QStringLiteral("fmDIRIre_MsgSelect");
  return guarded(ctx.logs, label, true, [&] {
    // A body without from anywhere in it, in any case, is refused before any database is touched.
    if (!r.body.contains(QLatin1String("from"), Qt::CaseInsensitive)) {
      return Status::Error(QStringLiteral("不正確的SQL 查詢指令"));
    }
    RowStreamSpec spec;
    spec.header = sv.settings.apid + QStringLiteral("SELECT00000000");
    // A version starting with 1 turns quoting on; a type line is sent only when the version is not
    // 00 and quoting is off.
    spec.quote = r.version.startsWith(QLatin1Char('1'));
    spec.typeLine = r.version != QLatin1String("00") && !spec.quote;
    spec.errLabel = label;
    spec.log = &ctx.logs;
    // The request is copied into the failure reply, which answers with code 06.
    spec.failReply = [r](const QString& e) { return buildReply(r.sysId, r.type, QStringLiteral("06"), e); };
    // Uses the second-character rule, unlike the catalog messages.
    Database& db = databaseForVersion(ctx, r.version, true);
    const Result<QString> sql = terminalSql(db, r.body);
    if (!sql) {
      ctx.logs.WriteErrLog(label, 5, sql.message());
      return sql.status();
    }
    Status started = startTerminalRowStream(s, db, ctx.sqlRuns, *sql, std::move(spec), terminalSqlDeadlineMs(ctx));
    if (!started) ctx.logs.WriteErrLog(label, 5, started.message());
    return started;
  });
}

Status MsgServer(DataContext& ctx, Service& sv, Session& s, const Request& r) {
  const QString label = QStringLiteral("fmDIRIre_MsgServer");
  return guarded(ctx.logs, label, true, [&] {
    // Only a version of exactly 04 picks the menu database here.
    Database& db = r.version == QLatin1String("04") ? ctx.menuDb : ctx.storeDb;
    Result<QString> sql = terminalSql(db, r.body);
    Status ready = sql.status();
    // Each check runs only when the previous one passed, so the first failure is the one logged
    // and returned.
    if (ready) ready = db.checkStatement(*sql);
    if (ready) ready = db.ensureOpen();
    if (!ready) {
      ctx.logs.WriteErrLog(label, 5, ready.message());
      return ready;
    }
    // On a worker of its own: the batch never holds the loop, and ends at the deadline.
    const int deadlineMs = terminalSqlDeadlineMs(ctx);
    std::shared_ptr<SqlWorker> worker = ctx.sqlRuns.start(db, deadlineMs);
    // Shared by the worker's callback and the timer, so whichever calls answer first replies and
    // the later call does nothing.
    auto answered = std::make_shared<bool>(false);
    QPointer<Session> sp(&s);
    const quint64 gen = s.generation();
    Logs* logs = &ctx.logs;
    const QString apid = sv.settings.apid;
    auto answer = [answered, sp, gen, logs, label, r, apid](bool ok, int rows, const QString& why) {
      if (*answered) return;
      *answered = true;
      // The session may be gone or reused when the answer arrives; the weak pointer and generation
      // check then drop the reply and skip resume, with answered already set.
      if (!sp || sp->generation() != gen) return;
      if (ok) {
        sp->send(buildReply(apid, QStringLiteral("SERVER"), QStringLiteral("00"), QString(), affectedRowsField(rows)));
      } else {
        logs->WriteErrLog(label, 5, why);
        sp->send(Dispatcher::reply(r, QStringLiteral("07"), why));
      }
      sp->resume();
    };
    // Held here and resumed in answer, right after the reply is sent.
    s.hold();
    const QString text = db.adapt(*sql);
    worker->post([text, answer](SqlConn& conn) {
      int n = -1;
      Status st = conn.worker->opened();
      // n stays -1 unless the batch runs and reports a count.
      if (st) st = Database::execBatchOn(conn.db, conn.driver, text, &n);
      const QString why = st ? QString() : conn.errorText(st.message());
      const bool ok = st.ok();
      // The result is handed back to the loop, where answer touches the session and the logs.
      detail::postToLoop([answer, ok, n, why] { answer(ok, n, why); });
    });
    worker->finish();
    // An engine that cannot be interrupted: stop waiting a little after the deadline.
    QTimer::singleShot(deadlineMs + 2000, [worker, answer] {
      worker->interrupt();
      answer(false, -1, queryTimeoutText());
    });
    return Status::Ok();
  });
}

}  // namespace qz
