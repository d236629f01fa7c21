/*
 * Test support for kitchen printing: it builds a store database for each backend, fills ORDERH and
 * ORDERI rows through plain SQL, and reads back the documents that the kitchen-slip window
 * recorded. The KitchenTest fixture builds everything in order: the store, then the OrderDb with
 * its kitchen dispatch, then four printers with file: devices, then fresh start values, and
 * finally a Load of the slip window with recording switched on. The fixture publishes the store
 * context through testContext(). The free helpers exec, scalar, addOrder and addItems read it, so
 * they work only between SetUp and TearDown. The display-list readers turn a SurfaceDocument into
 * text, table rows, control counts, red-text checks or pass-through bytes.
 */
#pragma once
// Kitchen printing tests: a store database (SQLite or PostgreSQL) with the
// demo data, file: printers of a test registry (spool not started unless a
// test starts it), the kitchen-print window recording every document, and
// helpers that add orders and read the display lists.
#include <QColor>
#include <QDir>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "data/database.h"
#include "data/datacontext.h"
#include "data/startvalues.h"
#include "data/xxtables.h"
#include "kitchen/kitchen.h"
#include "kitchen/kitchendispatch.h"
#include "kitchen/tmslip.h"
#include "orders/orderdb.h"
#include "orders/ordermodel.h"
#include "platform/pathmapper.h"
#include "platform/print/printsystem.h"
#include "platform/settingsstore.h"
#include "printtest.h"
#include "support/storedb.h"
#include "util/cp950.h"
#include "util/text.h"

namespace kt {

// The store context of the running kitchen test (set by its fixture), for
// the helpers below.
inline qz::DataContext*& testContext() {
  // The fixture sets this pointer in SetUp and clears it in TearDown. ctx() dereferences it
  // without a check, so a helper called outside a running test dereferences null.
  static qz::DataContext* c = nullptr;
  return c;
}
inline qz::DataContext& ctx() { return *testContext(); }

// One ORDERI row to insert. The defaults give a regular P item on port PK in department K1, with
// quantity 1 at price 100.
struct Item {
  QString name;
  double qty = 1;
  double price = 100;
  QString type = QStringLiteral("P");
  QString kport = QStringLiteral("PK");
  QString kpType = QStringLiteral("K1");
  QString remark;
  QString cap;
  QString servType;
  QString delMark;
  QString storeId;
  double amt = -1;  // -1: price x qty
  // Written to TypeNo. A test can give an item a value other than 1 to set it apart in the sort
  // modes.
  qint64 typeNo = 1;
};

// Reports a failed statement as a non-fatal failure with its message, then returns whether it ran,
// so the caller may go on or stop.
inline bool exec(const QString& sql) {
  const qz::Status st = kt::ctx().storeDb.exec(sql);
  if (!st) ADD_FAILURE() << sql.toStdString() << ": " << st.message().toStdString();
  return st.ok();
}

// Unwraps the scalar result with value(), so the caller gets the first column of the first row as
// a QVariant.
inline QVariant scalar(const QString& sql) { return kt::ctx().storeDb.scalar(sql).value(); }

// Inserts one open order header dated 2024-05-01 on POS P01. The text values go through QuotStr,
// so a name holding a quote stays a literal, and FileDate takes the backend's own server-now
// expression.
inline void addOrder(const QString& pid, qint64 area, const QString& tbl, qint64 guests,
                     const QString& remark = QString(), const QString& servId = QStringLiteral("W01")) {
  exec(QStringLiteral("INSERT INTO ORDERH (OPDate, OrderPID, OrderDate, AreaNo, TblNo, TblName, TblSeq, OrderAmt, "
                      "CheckNo, BillTime, CustTotal, CustCount01, CustCount02, ServID, UserID, Remark, POSID, StoreID, "
                      "FileDate) VALUES (NULL, %1, %2, %3, 1, %4, 1, 0, '', '', %5, 0, 0, %6, %6, %7, 'P01', '', %8)")
           .arg(qz::QuotStr(pid), qz::QuotStr(QStringLiteral("2024-05-01")), QString::number(area), qz::QuotStr(tbl),
                QString::number(guests), qz::QuotStr(servId), qz::QuotStr(remark), kt::ctx().dialect.serverNow));
}

// Inserts items as consecutive ListNo values from firstListNo, with TblName set to the pid up to
// its first '-' ("A5-1" gives "A5"). A negative amt means price times qty, so 90 x 2 gives 180.
// The statement is filled by two chained arg() calls because a single multi-argument arg() takes
// at most nine strings.
inline void addItems(const QString& pid, const QString& time, const QList<Item>& items, int firstListNo = 1) {
  int n = firstListNo;
  for (const Item& i : items) {
    const double amt = i.amt < 0 ? i.price * i.qty : i.amt;
    exec(QStringLiteral("INSERT INTO ORDERI (OPDate, OrderPID, OrderDate, OrderTime, TblName, TblSeq, TypeNo, ListNo, "
                        "ItemName, ItemType, Price, Qty, Amt, PriceType, PriceCap, KPort, POSID, DelMark, KPMark, "
                        "Remark, ItemCode, OrderUserID, RefCheckNo, RefKPType, ServType, KSMark, StoreID, FileDate) "
                        "VALUES (NULL, %1, '2024-05-01', %2, %3, 1, %4, %5, %6, %7, %8, %9, %10, '1', %11, %12, 'P01', "
                        "%13, '', %14, 'C1', 'W01', '', %15, %16, '', %17, %18)")
             .arg(qz::QuotStr(pid), qz::QuotStr(time), qz::QuotStr(pid.section('-', 0, 0)), QString::number(i.typeNo),
                  QString::number(n++), qz::QuotStr(i.name), qz::QuotStr(i.type), qz::sqlNumber(i.price),
                  qz::sqlNumber(i.qty))
             .arg(qz::sqlNumber(amt), qz::QuotStr(i.cap), qz::QuotStr(i.kport), qz::QuotStr(i.delMark),
                  qz::QuotStr(i.remark), qz::QuotStr(i.kpType), qz::QuotStr(i.servType), qz::QuotStr(i.storeId),
                  kt::ctx().dialect.serverNow));
  }
}

// ---- display lists
inline QStringList texts(const qz::SurfaceDocument& d) {
  QStringList out;
  for (const qz::SurfacePage& p : d.pages)
    for (const qz::DisplayItem& it : p.items)
      if (it.kind == qz::DisplayItem::Kind::Text) out << it.text;
  return out;
}
inline QString allText(const qz::SurfaceDocument& d) { return texts(d).join(QLatin1Char('\n')); }
// Table body rows as "cell|cell" (cells of one row joined by '|').
inline QStringList tableRows(const qz::SurfaceDocument& d) {
  QStringList out;
  QString key, row;
  int lastCol = -1;
  for (int pg = 0; pg < d.pages.size(); ++pg)
    for (const qz::DisplayItem& it : d.pages[pg].items) {
      if (it.kind != qz::DisplayItem::Kind::Text || it.table < 0) continue;
      const QString k = QStringLiteral("%1/%2/%3").arg(pg).arg(it.table).arg(it.row);
      if (k != key) {
        if (!key.isEmpty()) out << row;
        key = k;
        row.clear();
        lastCol = -1;
        for (int c = 0; c < it.col; ++c) row += QLatin1Char('|');
      } else {
        for (int c = lastCol; c < it.col; ++c) row += QLatin1Char('|');
      }
      if (it.col == lastCol) row += QLatin1Char(' ');
      row += it.text;
      lastCol = it.col;
    }
  if (!key.isEmpty()) out << row;
  return out;
}
// Counts Control items across all pages. The bell tests use this count as the number of buzzer
// commands a document carries.
inline int controls(const qz::SurfaceDocument& d) {
  int n = 0;
  for (const qz::SurfacePage& p : d.pages)
    for (const qz::DisplayItem& it : p.items)
      if (it.kind == qz::DisplayItem::Kind::Control) ++n;
  return n;
}
// A color counts as red when red is above 200 and green is below 60. Blue is not checked.
inline bool isRed(const qz::DisplayItem& it) { return it.color.red() > 200 && it.color.green() < 60; }
// Red text items containing s (any when s is empty).
inline bool hasRedText(const qz::SurfaceDocument& d, const QString& s = QString()) {
  for (const qz::SurfacePage& p : d.pages)
    for (const qz::DisplayItem& it : p.items)
      if (it.kind == qz::DisplayItem::Kind::Text && isRed(it) && it.text.contains(s)) return true;
  return false;
}
// The pass-through payloads of a document joined (counts removed).
inline QByteArray passThroughBytes(const qz::SurfaceDocument& d) {
  QByteArray out;
  for (const qz::SurfacePage& p : d.pages)
    for (const qz::DisplayItem& it : p.items)
      if (it.kind == qz::DisplayItem::Kind::PassThrough) out += it.bytes.mid(2);
  return out;
}

// The fixture: a store per backend, printers KITCHEN, BAR, LIST and CPrinter.
class KitchenTest : public ::testing::TestWithParam<qztest::Backend> {
 protected:
  // The print system needs a GUI application, and it is created once for the whole suite.
  static void SetUpTestSuite() { qztest::ensureGuiApp(); }
  void SetUp() override {
    // A new store is built for each test on the backend the parameter names. A failed store stops
    // SetUp before any other member is built.
    store_ = std::make_unique<qztest::TestStoreDb>(GetParam());
    ASSERT_TRUE(store_->ok()) << store_->error().toStdString();
    testContext() = &store_->ctx();
    odb_ = std::make_unique<qz::OrderDb>(store_->ctx());
    // The kitchen dispatch is registered on this test's OrderDb, and the slip window comes from
    // the dispatch. Both pointers stay valid only while odb_ lives, which is why TearDown clears
    // them before resetting odb_.
    dispatch_ = &qz::registerKitchenPrinting(*odb_);
    slip_ = &dispatch_->slip();
    qz::PrinterRegistry reg;
    for (const char* n : {"KITCHEN", "BAR", "LIST", "CPrinter"}) {
      qz::PrinterInfo p;
      p.name = QString::fromLatin1(n);
      // Each printer writes into its own file under the store's out directory, which keeps jobs of
      // different printers apart.
      p.device = qz::DeviceUri::parse(QStringLiteral("file:") + store_->root() + QStringLiteral("/out/") + p.name,
                                      kt::ctx().paths);
      p.dpi = 180;
      p.widthDots = 512;
      p.twoColour = true;
      reg.add(p);
    }
    // Print must be initialized after the registry is filled, because initWith takes the registry
    // as it stands, together with the store's spool directory.
    kt::ctx().print.initWith(reg, store_->root() + QStringLiteral("/spool"));
    qz::StartValues& v = kt::ctx().startValues;
    // Start values go back to defaults first, so a change a test made (such as kpSplitS1Item) does
    // not leak into the next one. Only the operating date is set, and Load then reads it.
    v = qz::StartValues();
    v.opDate = QStringLiteral("2024/05/01");
    v.opDateText = QStringLiteral("20240501");
    w().Load();
    w().setRecording(true);
    w().clearRecorded();
  }
  void TearDown() override {
    // Slips may still be spooling into the store, and they are drained before the store is
    // destroyed.
    if (store_) store_->ctx().print.drainPrinting();  // slips still being spooled into this store
    w().setRecording(false);
    w().clearRecorded();
    slip_ = nullptr;
    dispatch_ = nullptr;
    odb_.reset();
    testContext() = nullptr;
    store_.reset();
  }
  // This is static because slip_ is a static inline member, which lets helpers without a fixture
  // instance reach the window.
  static qz::TMSlip& w() { return *slip_; }
  // Sets parameters / registry values and reloads the window.
  void param(const QString& id, const QString& value) {
    ASSERT_TRUE(qz::SetParamValue(kt::ctx(), id, value));
    w().Load();
  }
  // Writes the key under section QZ3/KP of the settings store, then reloads the window the same
  // way param does.
  void reg(const QString& key, const QString& value) {
    kt::ctx().settings.set(QStringLiteral("QZ3"), QStringLiteral("KP"), key, value);
    w().Load();
  }
  const QList<qz::SurfaceDocument>& docs() const { return w().recorded(); }
  QStringList docNames() const {
    QStringList out;
    for (const auto& d : docs()) out << d.docName;
    return out;
  }
  QString activity() const { return store_->activityLog(); }
  std::unique_ptr<qztest::TestStoreDb> store_;
  std::unique_ptr<qz::OrderDb> odb_;  // the order handlers' side, with the kitchen dispatch installed
  qz::KitchenPrintDispatch* dispatch_ = nullptr;
  static inline qz::TMSlip* slip_ = nullptr;
};

}  // namespace kt
