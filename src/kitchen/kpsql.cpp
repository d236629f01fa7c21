/*
 * Builds the SQL texts of kitchen printing as plain strings and never touches the database;
 * callers run what comes back. The shared WHERE fragment `whereI` and the menu join `kJoin` feed
 * the list-sort selects, the grouped item-slip select and the KSMark write-back, so those
 * statements all read the same open rows of one posting on one port. `kitchenListItems` builds its
 * own wider filter over the whole order, and `isDefaultListMode` tells which of its modes fall
 * through to the plain select.
 */
#include "data/datacontext.h"
#include "kitchen/kpsql.h"

#include <QSqlQuery>
#include <QStringList>

#include "data/database.h"
#include "util/text.h"

namespace qz {
namespace kpsql {

namespace {

// Numbers go into statements unquoted, in the text form `qtyText` gives.
QString num(double v) { return qtyText(v); }

// Filters ORDERI to one order's open rows (OPDate null) of one posting time on one kitchen port,
// and drops rows whose name starts with '^'. Each clause starts with spaces, so the pieces join
// without running words together.
QString whereI(const QString& orderPID, const QString& orderTime, const QString& port) {
  return QStringLiteral(" WHERE i.OrderPID = ") + QuotStr(orderPID) + QStringLiteral("   AND i.OPDate Is Null") +
         QStringLiteral("   AND i.OrderTime = ") + QuotStr(orderTime) + QStringLiteral("   AND i.KPort = ") +
         QuotStr(port) + QStringLiteral("   AND Left(i.ItemName, 1) <> '^' ");
}

// A left join, so item rows with no menu match by both TypeNo and ItemName still come back, with
// mi.ItemNo null.
const char* kJoin = " From ORDERI i Left Join MenuItem mi    On i.TypeNo = mi.TypeNo and i.Itemname = mi.ItemName ";

}  // namespace

// Selects the open headers whose Remark is "主:" followed by the table name, with CheckNo at most
// six characters long, ordered by area and then table. withFlag only adds the constant fourth
// column.
QString banquetTables(const QString& tblName, bool withFlag) {
  return (withFlag ? QStringLiteral("SELECT TblName, OrderPID, OrderAmt , 'V' ")
                   : QStringLiteral("SELECT TblName, OrderPID, OrderAmt ")) +
         QStringLiteral(" From OrderH  WHERE OPDate is NULL    AND len(CheckNo) <= 6    AND Remark = ") +
         QuotStr(QStringLiteral("主:") + tblName) + QStringLiteral(" order by areano , tblno ");
}

// The mode picks one statement, and every mode shares the same whereI filter. The grouping modes
// sum Qty and Amt over the grouped columns. For example, two "G" rows of one dish at one price in
// one store come back as one row with their Qty added. An unknown mode returns an empty string.
QString listSortItems(const QString& mode, const QString& orderPID, const QString& orderTime, const QString& port) {
  const QString w = whereI(orderPID, orderTime, port);
  const QString nameCols =
      QStringLiteral("i.ItemName , i.ItemType , i.Price , i.PriceCap, i.ServType, i.RefKPType , i.Remark");
  // "Y" and "WREN" share this text: it joins the menu for ItemNo and groups by store, type, menu
  // number and the name columns.
  if (mode == QLatin1String("Y") || mode == QLatin1String("WREN")) {
    const QString g = QStringLiteral("i.StoreID, i.TypeNO, mi.ItemNo, ") + nameCols;
    return QStringLiteral(
               "Select i.StoreID, i.TypeNo, mi.ItemNo, i.ItemName , i.ItemType ,  i.Price , i.PriceCap, i.ServType, "
               "i.RefKPType , i.Remark , Sum(Qty) as Qty , sum(Amt) as Amt ") +
           QLatin1String(kJoin) + w + QStringLiteral(" Group by ") + g + QStringLiteral(" Order By ") + g;
  }
  // Grouped by item code. Price, PriceCap, ItemType and StoreID are constants here, so rows that
  // differ only in those columns merge into one.
  if (mode == QLatin1String("II")) {
    const QString g = QStringLiteral("i.itemcode, i.ItemName , i.ServType, i.RefKPType , i.Remark");
    return QStringLiteral(
               "Select i.itemcode, i.ItemName ,  i.ServType, i.RefKPType , i.Remark , 0 as Price, '' as PriceCap , '' "
               "as itemtype, '' as StoreID , Sum(Qty) as Qty , sum(Amt) as Amt ") +
           QStringLiteral(" From ORDERI i ") + w + QStringLiteral(" Group by ") + g + QStringLiteral(" Order By ") + g;
  }
  // No join and no store column in the grouping: like rows from different stores merge, and
  // StoreID comes back blank.
  if (mode == QLatin1String("NAME")) {
    return QStringLiteral(
               "Select i.ItemName , i.ItemType ,  i.Price , i.PriceCap, i.ServType, i.RefKPType , i.Remark , '' as "
               "StoreID , Sum(Qty) as Qty , sum(Amt) as Amt ") +
           QStringLiteral(" From ORDERI i ") + w + QStringLiteral(" Group by ") + nameCols +
           QStringLiteral(" Order By ") + nameCols;
  }
  if (mode == QLatin1String("G")) {
    const QString g = QStringLiteral("i.StoreID, ") + nameCols;
    return QStringLiteral(
               "Select i.StoreID, i.ItemName , i.ItemType ,  i.Price , i.PriceCap, i.ServType, i.RefKPType , i.Remark "
               ", Sum(Qty) as Qty , sum(Amt) as Amt ") +
           QStringLiteral(" From ORDERI i ") + w + QStringLiteral(" Group by ") + g + QStringLiteral(" Order By ") + g;
  }
  // "S" keeps every row with its own Qty and Amt, ordered as "Y" is but without grouping.
  if (mode == QLatin1String("S")) {
    return QStringLiteral(
               "Select i.StoreID, i.TypeNo, mi.ItemNo, i.ItemName , i.ItemType ,  i.Price , i.PriceCap, i.ServType, "
               "i.RefKPType , i.Remark , Qty , Amt ") +
           QLatin1String(kJoin) + w + QStringLiteral(" Order By i.StoreID, i.TypeNO, mi.ItemNo, ") + nameCols;
  }
  // All columns of each row, ordered by type, store and ListNo.
  if (mode == QLatin1String("T")) {
    return QStringLiteral("Select i.* ") + QStringLiteral(" From ORDERI i ") + w +
           QStringLiteral(" Order By i.TypeNo, i.StoreID, i.ListNo");
  }
  return QString();
}

// Groups as the "Y" list does, but also by OrderUserID and OrderTime, so rows entered by different
// takers print on separate slips.
QString groupedItems(const QString& orderPID, const QString& orderTime, const QString& port) {
  const QString g = QStringLiteral(
      "i.StoreID, i.OrderUserID, i.OrderTime ,i.TypeNo, mi.ItemNo, i.ItemName , i.ItemType ,  i.Price , i.PriceCap, "
      "i.ServType, i.RefKPType , i.Remark");
  return QStringLiteral("Select ") + g + QStringLiteral(" , Sum(Qty) as Qty , sum(Amt) as Amt ") +
         QLatin1String(kJoin) + whereI(orderPID, orderTime, port) + QStringLiteral(" Group by ") + g +
         QStringLiteral(" Order By ") + g;
}

// Marks with serial only the rows of this posting and port whose KSMark is still empty and which
// match the group's name, type, service type, price, kitchen print type and remark. StoreID,
// TypeNo, PriceCap and OrderUserID are not in the match, so every unmarked row sharing the listed
// columns gets the serial.
QString setKSMarkByGroup(const QString& serial, const QString& orderPID, const QString& orderTime, const QString& port,
                         const KRow& g) {
  return QStringLiteral("UPDATE ORDERI SET KSMark = ") + QuotStr(serial) + QStringLiteral(" WHERE OrderPID = ") +
         QuotStr(orderPID) + QStringLiteral("   AND OPDate Is Null") + QStringLiteral("   AND OrderTime = ") +
         QuotStr(orderTime) + QStringLiteral("   AND KPort = ") + QuotStr(port) + QStringLiteral("   AND ItemName = ") +
         QuotStr(g.itemName) + QStringLiteral("   AND KSMark = ") + QuotStr(QString()) +
         QStringLiteral("   AND ItemType = ") + QuotStr(g.itemType) + QStringLiteral("   AND ServType = ") +
         QuotStr(g.servType) + QStringLiteral("   AND Price = ") + num(g.price) +
         QStringLiteral("   AND RefKPType = ") + QuotStr(g.refKPType) + QStringLiteral("   AND Remark = ") +
         QuotStr(g.remark);
}

// Unlike whereI there is no port filter and the time is optional, and only kitchen rows are kept:
// RefKPType starting with 'K', or exactly "AK". With an empty orderTime, every open kitchen row of
// the order across all postings is read.
QString kitchenListItems(const QString& mode, const QString& orderPID, const QString& orderTime, bool groupByName) {
  const bool timed = !orderTime.isEmpty();
  const QString where = QStringLiteral(" WHERE i.OrderPID = ") + QuotStr(orderPID) +
                        QStringLiteral("   AND i.OPDate Is Null") +
                        (timed ? QStringLiteral("   AND i.OrderTime = ") + QuotStr(orderTime) : QString()) +
                        QStringLiteral("   AND ( Left(i.RefKPType, 1) = 'K'      OR i.RefKPType = 'AK' ) ") +
                        QStringLiteral("   AND Left(i.ItemName, 1) <> '^' ");
  // The "Y" grouping adds OrderUserID, so the same dish from two takers stays as two lines.
  const QString yCols = QStringLiteral(
      "i.StoreID, i.TypeNO, mi.ItemNo, i.ItemName , i.ItemType , i.Price , i.PriceCap, i.ServType, i.RefKPType, "
      "i.OrderUserID  , i.Remark");
  if (mode == QLatin1String("Y")) {
    return QStringLiteral(
               "Select i.StoreID, i.TypeNo, mi.ItemNo, i.ItemName , i.ItemType ,  i.Price , i.PriceCap, i.ServType, "
               "i.RefKPType  , i.OrderUserID , i.Remark , Sum(Qty) as Qty , sum(Amt) as Amt ") +
           QLatin1String(kJoin) + where + QStringLiteral(" Group by ") + yCols + QStringLiteral(" Order By ") + yCols;
  }
  // No grouping: each kitchen row is listed with its own Qty and Amt.
  if (mode == QLatin1String("S")) {
    return QStringLiteral(
               "Select i.StoreID, i.TypeNo, mi.ItemNo, i.ItemName , i.ItemType ,  i.Price , i.PriceCap, i.ServType, "
               "i.RefKPType  , i.OrderUserID , i.Remark , i.Qty , i.Amt ") +
           QLatin1String(kJoin) + where +
           QStringLiteral(" Order By i.StoreID, i.TypeNO, mi.ItemNo, i.ItemName , i.ItemType , i.Price ");
  }
  if (mode == QLatin1String("T")) {
    return QStringLiteral("Select i.*  From ORDERI i  ") + where + QStringLiteral(" Order By i.TypeNo, i.ListNo");
  }
  // groupByName merges rows by name alone, so one name under two item codes prints as one line.
  if (mode == QLatin1String("II")) {
    if (groupByName) {
      const QString g = QStringLiteral("i.ItemName  , i.ServType, i.RefKPType, i.OrderUserID  , i.Remark ");
      return QStringLiteral(
                 "  Select i.ItemName , i.ServType, i.RefKPType, 0 as price, '' as PriceCap, '' as StoreID , '' as "
                 "TypeNo, '' as ItemType  , i.OrderUserID , i.Remark , Sum(Qty) as Qty , sum(Amt) as Amt ") +
             QStringLiteral(" From ORDERI i ") + where + QStringLiteral(" Group by ") + g +
             QStringLiteral(" Order by ") + g;
    }
    const QString g = QStringLiteral("i.itemcode, i.ItemName  , i.ServType, i.RefKPType, i.OrderUserID  , i.Remark ");
    return QStringLiteral(
               "  Select i.itemcode, i.ItemName , i.ServType, i.RefKPType, 0 as price, '' as PriceCap, '' as StoreID , "
               "'' as TypeNo, '' as ItemType  , i.OrderUserID , i.Remark , Sum(Qty) as Qty , sum(Amt) as Amt ") +
           QStringLiteral(" From ORDERI i ") + where + QStringLiteral(" Group by ") + g + QStringLiteral(" Order by ") +
           g;
  }
  // The grouping ends with StoreID and TypeNO, so like rows from different stores or types stay
  // separate.
  if (mode == QLatin1String("NAME")) {
    const QString g = QStringLiteral(
        "i.ItemName , i.ItemType , i.Price , i.PriceCap, i.ServType, i.RefKPType, i.OrderUserID  , i.Remark, "
        "i.StoreID, i.TypeNO");
    return QStringLiteral(
               "  Select i.StoreID, i.TypeNo,            i.ItemName , i.ItemType ,  i.Price , i.PriceCap, i.ServType, "
               "i.RefKPType  , i.OrderUserID , i.Remark , Sum(Qty) as Qty , sum(Amt) as Amt ") +
           QStringLiteral(" From ORDERI i ") + where + QStringLiteral(" Group by ") + g + QStringLiteral(" Order by ") +
           g;
  }
  // Default mode: the posting's kitchen rows, or every row of the order.
  QString sql = QStringLiteral(" SELECT * From ORDERI Where OPDate Is Null   AND OrderPID = ") + QuotStr(orderPID);
  // For a posting, only its kitchen rows are read, leaving out port '補單' and '^' names. Without a
  // time, every open row of the order is read whatever its type, ordered by FileDate and then
  // ListNo.
  if (timed) {
    sql += QStringLiteral("   AND ( Left(RefKPType, 1) = 'K'      OR RefKPType = 'AK' ) ") +
           QStringLiteral("   AND KPort <> '補單'    AND Left(ItemName, 1) <> '^'    AND OrderTime = ") +
           QuotStr(orderTime) + QStringLiteral("   ORDER BY ListNO");
  } else {
    sql += QStringLiteral("   ORDER BY FileDate, ListNo ");
  }
  return sql;
}

// The comparison is exact and case-sensitive. "WREN", "G", an empty mode and "y" all count as
// default.
bool isDefaultListMode(const QString& mode) {
  static const QStringList kModes{QStringLiteral("Y"), QStringLiteral("S"), QStringLiteral("T"), QStringLiteral("II"),
                                  QStringLiteral("NAME")};
  return !kModes.contains(mode);
}

}  // namespace kpsql

}  // namespace qz
