#include "hq/menuloaders.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimer>

#include "core/logs.h"
#include "data/database.h"
#include "data/menustore.h"
#include "util/dbvalue.h"
#include "data/xxtables.h"
#include "util/cp950.h"
#include "util/offloop.h"
#include "util/text.h"
#include "util/yieldloop.h"

namespace qz::hq {

namespace {

const QString kAction = QStringLiteral("變價作業");

bool readLines(const QString& path, QStringList* lines) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QString all = fromCp950(f.readAll());
  all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  all.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  *lines = all.split(QLatin1Char('\n'));
  if (!lines->isEmpty() && lines->last().isEmpty()) lines->removeLast();  // the end of the last line
  return true;
}

bool isNumber(const QString& text) {
  static const QRegularExpression kNumber(QStringLiteral("^\\s*[-+]?(\\d+(\\.\\d*)?|\\.\\d+)\\s*$"));
  return kNumber.match(text).hasMatch();
}

// A failed statement of a category file, named in its text.
Status shownFailure(const Status& st, const QString& sql) {
  return Status::Error(clipped(st.message(), 200) + QStringLiteral(" SQL: ") + clipped(sql, 200));
}

// A statement of a category file written in the file's own values.
Status execShown(Database& db, const QString& sql) {
  const Status st = db.exec(sql);
  return st ? st : shownFailure(st, sql);
}

// A category file's table: its name, the columns its rows fill, and where
// the columns the loader looks at are.
struct TcTable {
  QString name;
  QString columnList;
  int typeNoPos = -1, typeNamePos = -1, ctrlFlagPos = -1, itemNamePos = -1, itemTypePos = -1;
  int columnCount = 0;
  bool isCategory() const { return name == QLatin1String("MENUTYPE"); }
  bool isItem() const { return name == QLatin1String("MENUITEM"); }
};

// The table named after TABLECSV and its column line; a failure's message
// is the error log's text.
Result<TcTable> tcTable(const QString& name, const QString& columnLine) {
  TcTable t;
  t.name = name;
  const QStringList cols = columnLine.split(QLatin1Char(','));
  QStringList list;
  for (int c = 0; c < cols.size(); ++c) {
    const QString up = cols[c].trimmed().toUpper();
    if (!isSqlName(cols[c])) return Status::Error(QStringLiteral("欄位名稱錯誤:") + clipped(cols[c]));
    if (t.isCategory()) {
      if (up == QLatin1String("TYPENO")) t.typeNoPos = c;
      if (up == QLatin1String("TYPENAME")) t.typeNamePos = c;
      if (up == QLatin1String("CTRLFLAG")) {
        t.ctrlFlagPos = c;
        continue;
      }
    } else if (t.isItem()) {
      if (up == QLatin1String("ITEMNAME")) t.itemNamePos = c;
      if (up == QLatin1String("ITEMTYPE")) t.itemTypePos = c;
    }
    list << cols[c];
  }
  t.columnCount = cols.size();
  t.columnList = list.join(QLatin1Char(','));
  return t;
}

// A field as a value of the statement: empty is NULL, "#" marks quote a text.
QString tcLiteral(QString v) {
  if (v.isEmpty()) return QStringLiteral("NULL");
  if (v.startsWith(QLatin1Char('#'))) v.replace(QLatin1Char('#'), QLatin1Char('\''));
  return v;
}

// The values of one row (line i), each a checked literal.
Result<QStringList> tcValues(const TcTable& t, const QStringList& fields, int i) {
  QStringList values;
  for (int c = 0; c < fields.size(); ++c) {
    if (t.isCategory() && c == t.ctrlFlagPos) continue;
    const QString v = tcLiteral(fields[c]);
    if (!isSqlLiteral(v)) return Status::Error(QStringLiteral("資料值格式錯誤(第%1行):").arg(i + 1) + clipped(v));
    values << v;
  }
  return values;
}

// A set item (S1, SN) replaces the set's earlier choices.
Status tcClearSetChoices(Database& db, const TcTable& t, const QStringList& fields) {
  if (!t.isItem() || t.itemTypePos < 0 || t.itemNamePos < 0) return Status::Ok();
  const QString type = Unquote(fields[t.itemTypePos].trimmed().replace(QLatin1Char('#'), QLatin1Char('\'')));
  if (type != QLatin1String("S1") && type != QLatin1String("SN")) return Status::Ok();
  return execShown(db, QStringLiteral("Delete from menuitem where typeno > 10000  and remark = ") +
                           tcLiteral(fields[t.itemNamePos]));
}

// One row of a category file (line i). A category row first clears the
// category; "*DELETE*" as its name only clears it.
Status tcRow(Database& db, const TcTable& t, const QStringList& fields, int i) {
  if (t.isCategory()) {
    const QString n = fields[t.typeNoPos].trimmed();
    if (!isNumber(n)) return Status::Error(QStringLiteral("類別代號錯誤(第%1行):").arg(i + 1) + clipped(n));
    // The name as the value list reads it: a text between "#" marks is a quoted text too.
    QString rawName = t.typeNamePos >= 0 ? fields[t.typeNamePos] : QString();
    if (rawName.startsWith(QLatin1Char('#'))) rawName.replace(QLatin1Char('#'), QLatin1Char('\''));
    const QString name = Unquote(rawName).toUpper();
    using menustore::CategoryTable;
    for (const CategoryTable table : {CategoryTable::MenuType, CategoryTable::MenuNote, CategoryTable::MenuItem})
      if (const Status done = menustore::deleteCategoryRows(db, table, Val(n)); !done)
        return shownFailure(done, QStringLiteral("Delete from ") + QLatin1String(menustore::tableName(table)) +
                                      QStringLiteral(" where typeno = ") + n);
    if (name == QLatin1String("*DELETE*")) return Status::Ok();
  }
  const Result<QStringList> values = tcValues(t, fields, i);
  if (!values) return values.status();
  if (const Status st = tcClearSetChoices(db, t, fields); !st) return st;
  return execShown(db, QStringLiteral("INSERT INTO ") + t.name + QStringLiteral(" ( ") + t.columnList +
                           QStringLiteral(" )  Values ( ") + values->join(QLatin1Char(',')) + QStringLiteral(" ) "));
}

}  // namespace

MenuLoaders::MenuLoaders(Database& db, Logs& logs, AppLog appLog, QString programName, QString custApp)
    : db_(db),
      logs_(logs),
      appLog_(std::move(appLog)),
      programName_(std::move(programName)),
      ibis_(custApp.trimmed().toUpper() == QLatin1String("IBIS")) {}

void MenuLoaders::setCustApp(const QString& custApp) { ibis_ = custApp.trimmed().toUpper() == QLatin1String("IBIS"); }

void MenuLoaders::message(const QString& text) {
  lastMessage_ = text;
  if (appLog_) appLog_(programName_, kAction, text);
}

QString MenuLoaders::num(const QString& text) const {
  // Written out in full: the row writers read it back, and "1e+05" would read as 1.
  return numberText(Val(text));
}

bool MenuLoaders::ProcTCfile(const QString& localPath, const QString& displayName, QString* msgOut) {
  QZ_ASSERT_LOOP_THREAD();
  message(QStringLiteral("處理類別更新檔:") + displayName);
  QStringList lines;
  if (!readLines(localPath, &lines)) {
    logs_.WriteErrLog(QStringLiteral("fdMENUITEM_ProcTCfile"), 53, QStringLiteral("cannot open ") + displayName);
    return false;
  }
  if (const Status st = db_.beginTrans(); !st) {
    logs_.WriteErrLog(QStringLiteral("fdMENUITEM_ProcTCfile"), 5, st.message());
    return false;
  }
  int categories = 0;
  // A failure that ends the whole file: nothing of it stays.
  auto fail = [&](const QString& text) {
    db_.rollbackTrans();
    logs_.WriteErrLog(QStringLiteral("fdMENUITEM_ProcTCfile"), 5, text);
    return false;
  };
  TcTable table;
  for (int i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (line.startsWith(QLatin1String("TABLECSV"))) {
      const QString name = line.mid(9).trimmed().toUpper();
      if (!isSqlName(name)) return fail(QStringLiteral("資料表名稱錯誤:") + clipped(name));
      if (++i >= lines.size()) break;
      const Result<TcTable> read = tcTable(name, lines[i]);
      if (!read) return fail(read.message());
      table = *read;
      continue;
    }
    if (line.trimmed().isEmpty() || table.name.isEmpty()) continue;
    const QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() != table.columnCount)
      return fail(
          QStringLiteral("欄位數不符(第%1行): %2個值, %3個欄位").arg(i + 1).arg(fields.size()).arg(table.columnCount));
    if (table.isCategory()) {
      if (table.typeNoPos < 0) {
        db_.rollbackTrans();
        message(QStringLiteral("類別更新檔欄位名稱錯誤"));
        return false;
      }
      ++categories;
    }
    if (const Status st = tcRow(db_, table, fields, i); !st) return fail(st.message());
  }
  if (const Status st = db_.commitTrans(); !st) return fail(st.message());
  lastMessage_ = QStringLiteral("異動類別數: ") + QString::number(categories);
  if (msgOut) *msgOut = lastMessage_;
  return true;
}

bool MenuLoaders::UPD_MENUITEM(const MenuItemRecord& r) {
  QZ_ASSERT_LOOP_THREAD();
  if (const Status st = menustore::updateMenuItem(db_, r); !st) {
    logs_.ShowErrLog(QStringLiteral("UPD_MENUITEM"), 5, st.message());
    return false;
  }
  return true;
}

bool MenuLoaders::ADD_MENUITEM(MenuItemRecord& r) {
  QZ_ASSERT_LOOP_THREAD();
  const Result<QString> id = menustore::insertMenuItem(db_, r);
  if (!id) {
    logs_.WriteErrLog(QStringLiteral("ADD_MENUITEM"), 5, id.message());
    return false;
  }
  r.RNo = *id;
  return true;
}

// The state of one price-change file while it loads.
struct MenuLoaders::PcRun {
  QString displayName;
  QStringList lines;
  int width = 0;
  int next = 1;  // the next line to load (0 is the header)
  int changed = 0;
  bool failed = false;
};

// One line of a price-change file as read, checked against the categories.
struct MenuLoaders::PcItem {
  MenuItemRecord rec;
  QString typeNo;  // the category number as the statements carry it
  double typeVal = 0;
  QString who;  // the item as the application log names it
};

MenuLoaders::PcLine MenuLoaders::pcRead(const PcRun& run, int i, PcItem* item, QString* failText, Status* failure) {
  const QStringList f = run.lines[i].split(QLatin1Char(','));
  // Category and item numbers go into the statements as numbers only.
  if (f.size() != run.width || !isNumber(f[0]) || !isNumber(f[1])) {
    *failText = QStringLiteral("變價檔資料格式錯誤, Line:");
    return PcLine::Skipped;
  }
  item->typeNo = num(f[0]);
  item->typeVal = Val(f[0]);
  auto field = [&](int pos) { return pos < f.size() ? Unquote(f[pos]) : QString(); };
  if (item->typeVal < 10000) {
    const Result<bool> known = menustore::categoryExists(db_, item->typeVal);
    if (!known) {
      *failure = known.status();
      return PcLine::Unexpected;
    }
    if (!*known) {
      *failText = QStringLiteral("變價檔項目類別無法對應, Line:");
      return PcLine::Skipped;
    }
  }
  MenuItemRecord& rec = item->rec;
  rec.TypeNo = item->typeNo;
  rec.ItemNo = num(f[1]);
  rec.ItemName = field(2);
  rec.ItemType = field(3);
  rec.Price1 = f.value(4);
  rec.Price2 = f.value(5);
  rec.Price3 = f.value(6);
  rec.KPtype = field(7);
  rec.OpenCode = field(8);
  rec.ItemCode = field(9);
  rec.Remark = field(10);
  rec.CtrlFlag = field(11);
  rec.AvailTime = field(12);
  rec.ImgFile = run.width > 13 ? field(13) : QString();
  item->who = ibis_ ? rec.ItemCode + QStringLiteral(", 品名:") + rec.ItemName : rec.ItemName;
  return PcLine::Done;
}

MenuLoaders::PcLine MenuLoaders::pcByItemCode(MenuItemRecord& rec, QString* failText, Status* failure) {
  const Result<std::optional<menustore::ItemKey>> found = menustore::itemByCode(db_, rec.ItemCode);
  if (!found) {
    *failure = found.status();
    return PcLine::Unexpected;
  }
  if (!found->has_value()) {
    if (ADD_MENUITEM(rec)) return PcLine::Done;
    *failText = QStringLiteral("變價檔資料無法新增, Line:");
    return PcLine::Skipped;
  }
  if (*failure = menustore::updatePricesByCode(db_, rec); !*failure) return PcLine::Unexpected;
  return PcLine::Done;
}

MenuLoaders::PcLine MenuLoaders::pcByName(MenuItemRecord& rec, double typeNo, QString* failText, Status* failure) {
  const Result<std::optional<menustore::ItemKey>> found = menustore::itemByName(db_, typeNo, rec.ItemName);
  if (!found) {
    *failure = found.status();
    return PcLine::Unexpected;
  }
  if (const std::optional<menustore::ItemKey>& key = *found) {
    rec.RNo = key->rno;
    if (Val(rec.ItemNo) < 900) rec.ItemNo = key->itemNo;
    if (UPD_MENUITEM(rec)) return PcLine::Done;
    *failText = QStringLiteral("變價檔資料無法更新, Line:");
    return PcLine::Skipped;
  }
  const Result<bool> taken = menustore::itemNoTaken(db_, typeNo, rec.ItemNo);
  if (!taken) {
    *failure = taken.status();
    return PcLine::Unexpected;
  }
  if (*taken) {
    const Result<long long> next = menustore::nextItemNo(db_, typeNo);
    if (!next) {
      *failure = next.status();
      return PcLine::Unexpected;
    }
    rec.ItemNo = QString::number(*next);
  }
  if (ADD_MENUITEM(rec)) return PcLine::Done;
  *failText = QStringLiteral("變價檔資料無法新增, Line:");
  return PcLine::Skipped;
}

MenuLoaders::PcLine MenuLoaders::pcLine(PcRun& run, int i, QString* failText, Status* failure, int* changed) {
  PcItem item;
  if (const PcLine read = pcRead(run, i, &item, failText, failure); read != PcLine::Done) return read;
  MenuItemRecord& rec = item.rec;
  if (rec.ItemType == QLatin1String("S1") || rec.ItemType == QLatin1String("SN")) {
    if (*failure = menustore::deleteSetChoices(db_, rec.ItemName); !*failure) return PcLine::Unexpected;
  }
  if (Val(rec.ItemNo) == 0 && item.typeVal < 10000) {
    if (*failure = menustore::deleteItem(db_, item.typeVal, rec.ItemName); !*failure) return PcLine::Unexpected;
    if (appLog_)
      appLog_(programName_, kAction,
              QStringLiteral("刪除項目:") + item.who + QStringLiteral(", 類別代號:") + item.typeNo);
    return PcLine::Done;
  }
  const PcLine r = ibis_ && !rec.ItemCode.isEmpty() ? pcByItemCode(rec, failText, failure)
                                                    : pcByName(rec, item.typeVal, failText, failure);
  if (r != PcLine::Done) return r;
  ++*changed;
  if (appLog_)
    appLog_(programName_, kAction,
            QStringLiteral("變價項目:") + item.who + QStringLiteral(", 類別代號:") + item.typeNo);
  return PcLine::Done;
}

bool MenuLoaders::pcSlice(PcRun& run) {
  auto unexpected = [&](int i, const QString& why) {
    logs_.ShowErrLog(QStringLiteral("ProcPCfile:資料行數:") + QString::number(i), 5, why);
    run.failed = true;
    return false;
  };
  // One transaction per slice, its commit not waiting for the disk (the
  // file counts as loaded only after pcFinish has synced them all); each line
  // under a savepoint of its own, so a line that fails half-way changes
  // nothing and the slice's other lines keep their outcome.
  if (const Status st = db_.beginTransNoWait(); !st) return unexpected(run.next - 1, st.message());
  QElapsedTimer spent;
  spent.start();
  int changed = 0;
  int count = 0;
  while (run.next < run.lines.size() && count < kSliceLines && spent.nsecsElapsed() < kSliceMs * 1000000) {
    const int i = run.next++;
    ++count;
    if (const Status st = db_.exec(QStringLiteral("SAVEPOINT pc_line")); !st) {
      db_.rollbackTrans();
      return unexpected(i, st.message());
    }
    QString failText;
    Status failure;
    int lineChanged = 0;
    const PcLine r = pcLine(run, i, &failText, &failure, &lineChanged);
    Status closed = Status::Ok();
    if (r != PcLine::Done) closed = db_.exec(QStringLiteral("ROLLBACK TO SAVEPOINT pc_line"));
    if (closed) closed = db_.exec(QStringLiteral("RELEASE SAVEPOINT pc_line"));
    if (!closed) {
      // The line cannot be told apart from the slice: the slice goes as a whole.
      db_.rollbackTrans();
      return unexpected(i, closed.message());
    }
    if (r == PcLine::Unexpected) {
      // What the slice did before this line stays.
      if (db_.commitTrans()) run.changed += changed;
      else db_.rollbackTrans();
      return unexpected(i, failure.message());
    }
    if (r == PcLine::Skipped && appLog_) appLog_(programName_, kAction, failText + QString::number(i + 1));
    changed += lineChanged;
  }
  if (const Status st = db_.commitTrans(); !st) {
    db_.rollbackTrans();
    return unexpected(run.next - 1, st.message());
  }
  run.changed += changed;
  return run.next < run.lines.size();
}

std::shared_ptr<MenuLoaders::PcRun> MenuLoaders::pcStart(const QString& localPath, const QString& displayName) {
  message(QStringLiteral("處理變價檔:") + displayName);
  auto run = std::make_shared<PcRun>();
  run->displayName = displayName;
  if (!readLines(localPath, &run->lines)) {
    logs_.ShowErrLog(QStringLiteral("ProcPCfile:"), 53, QStringLiteral("cannot open ") + displayName);
    return nullptr;
  }
  const QStringList header = run->lines.isEmpty() ? QStringList() : run->lines[0].split(QLatin1Char(','));
  if (header.size() < 3 || header[0] != QLatin1String("TypeNo") || header[1] != QLatin1String("ItemNo") ||
      header[2] != QLatin1String("ItemName")) {
    message(QStringLiteral("變價檔第一行欄位名稱錯誤"));
    return nullptr;
  }
  run->width = int(header.size());
  return run;
}

bool MenuLoaders::pcFinish(PcRun& run, QString* msgOut) {
  if (const Status st = db_.syncCommitted(); !st) {
    logs_.ShowErrLog(QStringLiteral("ProcPCfile:"), 5, st.message());
    return false;
  }
  if (run.failed) return false;
  lastMessage_ = QStringLiteral("異動品項數: ") + QString::number(run.changed);
  if (msgOut) *msgOut = lastMessage_;
  return true;
}

bool MenuLoaders::ProcPCfile(const QString& localPath, const QString& displayName, QString* msgOut) {
  QZ_ASSERT_LOOP_THREAD();
  const std::shared_ptr<PcRun> run = pcStart(localPath, displayName);
  if (!run) return false;
  while (pcSlice(*run)) {}
  return pcFinish(*run, msgOut);
}

void MenuLoaders::ProcPCfileAsync(const QString& localPath, const QString& displayName,
                                  std::function<void(bool, const QString&)> done) {
  QZ_ASSERT_LOOP_THREAD();
  const std::shared_ptr<PcRun> run = pcStart(localPath, displayName);
  if (!run) {
    if (done) done(false, QString());
    return;
  }
  // One slice per event. Each timer holds its own copy of the step, so
  // nothing refers to itself and the run is freed after the last one.
  struct Step {
    MenuLoaders* loaders;
    std::weak_ptr<bool> alive;
    std::shared_ptr<PcRun> run;
    std::function<void(bool, const QString&)> done;
    void operator()() const {
      if (alive.expired()) return;
      // Another routine's transaction (none should be open between events):
      // wait for it rather than fail the file.
      if (loaders->db_.inTransaction()) {
        QTimer::singleShot(10, *this);
        return;
      }
      if (loaders->pcSlice(*run)) {
        runAfterWaitingEvents(nullptr, *this);
        return;
      }
      QString msg;
      const bool ok = loaders->pcFinish(*run, &msg);
      if (done) done(ok, msg);
    }
  };
  Step{this, alive_, run, std::move(done)}();
}

}  // namespace qz::hq
