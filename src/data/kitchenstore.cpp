/*
 * Builds the kitchen's statements over ORDERH and ORDERI and runs them through boundrows::all,
 * binding every value with orderstore's textValue or dateValue. The list slip and the kitchen list
 * first turn their mode string into a statement text (listSortStatement, kitchenListStatement),
 * then bind values in the order the placeholders appear. isListSortMode asks listSortStatement
 * itself, while isDefaultListMode keeps its own list of the modes kitchenListStatement names, so a
 * mode added there must be added to that list too. Grouped statements pass one column list to
 * grouped(), so Group By and Order By always match. A failed read comes back as the Result's
 * status.
 */
#include "data/kitchenstore.h"

#include <QSqlQuery>

#include "data/boundrows.h"
#include "data/database.h"
#include "data/orderstore.h"

namespace qz {
namespace kitchenstore {

namespace {

using orderstore::textValue;

// The shared readers over the connection's cached statements.
constexpr auto* rows = &boundrows::all;

// One posting's rows of one port (bound: order id, time, port).
const QString kWherePort = QStringLiteral(
    " WHERE i.OrderPID = ?   AND i.OPDate Is Null   AND i.OrderTime = ?   AND i.KPort = ?"
    "   AND Left(i.ItemName, 1) <> '^' ");
// A left join keeps rows whose item has no MenuItem match, with mi.ItemNo null. The match needs
// both TypeNo and ItemName.
const QString kJoinMenu =
    QStringLiteral(" From ORDERI i Left Join MenuItem mi    On i.TypeNo = mi.TypeNo and i.Itemname = mi.ItemName ");
// The name columns: "NAME" groups by exactly these, while "G", "Y" and "WREN" put store and
// category columns in front of them.
const QString kNameCols =
    QStringLiteral("i.ItemName , i.ItemType , i.Price , i.PriceCap, i.ServType, i.RefKPType , i.Remark");

// The same cols text goes to both Group By and Order By, so groups come back sorted by what they
// are grouped on. Every selected column that is not summed must appear in cols. For example
// grouped("Select a, Sum(Qty) ", " From ORDERI i ", where, "a") gives "Select a, Sum(Qty)  From
// ORDERI i  WHERE … Group by a Order By a".
QString grouped(const QString& select, const QString& from, const QString& where, const QString& cols) {
  return select + from + where + QStringLiteral(" Group by ") + cols + QStringLiteral(" Order By ") + cols;
}

// The list slip's statement of a sort mode; empty for the other modes.
QString listSortStatement(const QString& mode) {
  // Every mode uses kWherePort, so each statement binds the same three values in order: order id,
  // time and port. That restricts it to open rows of one posting and one port, without names
  // starting with '^'.
  const QString fromI = QStringLiteral(" From ORDERI i ");
  // "Y" and "WREN" build the same statement. It joins MenuItem for ItemNo, groups by store,
  // category, item number and the name columns, and sums Qty and Amt.
  if (mode == QLatin1String("Y") || mode == QLatin1String("WREN"))
    return grouped(
        QStringLiteral("Select i.StoreID, i.TypeNo, mi.ItemNo, i.ItemName , i.ItemType ,  i.Price , "
                       "i.PriceCap, i.ServType, i.RefKPType , i.Remark , Sum(Qty) as Qty , sum(Amt) as Amt "),
        kJoinMenu, kWherePort, QStringLiteral("i.StoreID, i.TypeNO, mi.ItemNo, ") + kNameCols);
  // "II" groups by item code and the name and remark columns only. Price, PriceCap, ItemType and
  // StoreID come back as constants, so the records still carry those column names.
  if (mode == QLatin1String("II"))
    return grouped(
        QStringLiteral("Select i.itemcode, i.ItemName ,  i.ServType, i.RefKPType , i.Remark , 0 as Price, "
                       "'' as PriceCap , '' as itemtype, '' as StoreID , Sum(Qty) as Qty , sum(Amt) as Amt "),
        fromI, kWherePort, QStringLiteral("i.itemcode, i.ItemName , i.ServType, i.RefKPType , i.Remark"));
  // "NAME" merges rows across stores, and StoreID comes back as ''.
  if (mode == QLatin1String("NAME"))
    return grouped(QStringLiteral("Select i.ItemName , i.ItemType ,  i.Price , i.PriceCap, i.ServType, i.RefKPType , "
                                  "i.Remark , '' as StoreID , Sum(Qty) as Qty , sum(Amt) as Amt "),
                   fromI, kWherePort, kNameCols);
  // "G" groups like "NAME" but keeps each StoreID apart. It needs no MenuItem join.
  if (mode == QLatin1String("G"))
    return grouped(QStringLiteral("Select i.StoreID, i.ItemName , i.ItemType ,  i.Price , i.PriceCap, i.ServType, "
                                  "i.RefKPType , i.Remark , Sum(Qty) as Qty , sum(Amt) as Amt "),
                   fromI, kWherePort, QStringLiteral("i.StoreID, ") + kNameCols);
  // "S" does not group, so each row keeps its own Qty and Amt. Rows are in the same order as "Y".
  if (mode == QLatin1String("S"))
    return QStringLiteral(
               "Select i.StoreID, i.TypeNo, mi.ItemNo, i.ItemName , i.ItemType ,  i.Price , i.PriceCap, "
               "i.ServType, i.RefKPType , i.Remark , Qty , Amt ") +
           kJoinMenu + kWherePort + QStringLiteral(" Order By i.StoreID, i.TypeNO, mi.ItemNo, ") + kNameCols;
  // "T" returns every column of each row, ordered by category, then store, then ListNo.
  if (mode == QLatin1String("T"))
    return QStringLiteral("Select i.* ") + fromI + kWherePort +
           QStringLiteral(" Order By i.TypeNo, i.StoreID, i.ListNo");
  // An empty text marks every other mode, and both isListSortMode and listSortRows rely on that.
  return QString();
}

}  // namespace

// Only open orders (OPDate null) whose CheckNo is at most six characters are read. Only column 0
// (TblName) is kept. No match gives an empty list, not an error.
Result<QStringList> banquetTables(Database& db, const QString& tblName) {
  const Result<QList<QSqlRecord>> found =
      rows(db,
           QStringLiteral("SELECT TblName, OrderPID, OrderAmt  From OrderH  WHERE OPDate is NULL    AND len(CheckNo) "
                          "<= 6    AND Remark = ? order by areano , tblno "),
           {textValue(QStringLiteral("主:") + tblName)});
  if (!found) return found.status();
  QStringList out;
  for (const QSqlRecord& r : *found) out << r.value(0).toString();
  return out;
}

// An OPDate that is either null or equal to the bound date matches, so an order still open is
// found whatever date is passed.
Result<QSqlRecord> orderHeaderOn(Database& db, const QString& dateQuote, const QVariant& opDate,
                                 const QString& orderPID) {
  const Result<QList<QSqlRecord>> found =
      rows(db, QStringLiteral("Select * From ORDERH WHERE (OPDate is NULL OR OPDate = ?)   AND ORDERPID = ?"),
           {orderstore::dateValue(dateQuote, opDate), textValue(orderPID)});
  if (!found) return found.status();
  // No match is an empty QSqlRecord rather than an error, so callers test isEmpty(). If several
  // rows match, only the first is kept.
  return found->isEmpty() ? QSqlRecord() : found->first();
}

// This is derived from listSortStatement, so the test and the statement builder cannot disagree.
bool isListSortMode(const QString& mode) { return !listSortStatement(mode).isEmpty(); }

Result<QList<QSqlRecord>> listSortRows(Database& db, const QString& mode, const QString& orderPID,
                                       const QString& orderTime, const QString& port) {
  const QString sql = listSortStatement(mode);
  // An unknown mode becomes an error status instead of running an empty statement.
  if (sql.isEmpty()) return Status::Error(QStringLiteral("no list sort mode ") + mode);
  return rows(db, sql, {textValue(orderPID), textValue(orderTime), textValue(port)});
}

// These are like the "Y" grouping but also keep OrderUserID and OrderTime apart, so like items
// entered by different users stay in separate groups.
Result<QList<QSqlRecord>> groupedItemRows(Database& db, const QString& orderPID, const QString& orderTime,
                                          const QString& port) {
  const QString g = QStringLiteral(
      "i.StoreID, i.OrderUserID, i.OrderTime ,i.TypeNo, mi.ItemNo, i.ItemName , i.ItemType ,  i.Price , i.PriceCap, "
      "i.ServType, i.RefKPType , i.Remark");
  return rows(db,
              grouped(QStringLiteral("Select ") + g + QStringLiteral(" , Sum(Qty) as Qty , sum(Amt) as Amt "),
                      kJoinMenu, kWherePort, g),
              {textValue(orderPID), textValue(orderTime), textValue(port)});
}

// Only rows whose KSMark is still '' are updated, so a second call with another serial leaves rows
// already marked unchanged. g.price is bound directly as the QString rather than through
// textValue.
Status setGroupSerial(Database& db, const QString& serial, const QString& orderPID, const QString& orderTime,
                      const QString& port, const ItemGroup& g) {
  const Result<QSqlQuery*> q = db.runCached(
      QStringLiteral("UPDATE ORDERI SET KSMark = ? WHERE OrderPID = ?   AND OPDate Is Null   AND OrderTime = ?"
                     "   AND KPort = ?   AND ItemName = ?   AND KSMark = ''   AND ItemType = ?   AND ServType = ?"
                     "   AND Price = ?   AND RefKPType = ?   AND Remark = ?"),
      {textValue(serial), textValue(orderPID), textValue(orderTime), textValue(port), textValue(g.itemName),
       textValue(g.itemType), textValue(g.servType), g.price, textValue(g.refKPType), textValue(g.remark)});
  // finish() tells the driver that no more results will be fetched from this cached query before
  // it next runs.
  if (!q) return q.status();
  (*q)->finish();
  return Status::Ok();
}

// The kitchen list's statement of a mode (bound: order id, and the time when timed).
QString kitchenListStatement(const QString& mode, bool timed, bool groupByName) {
  // The placeholders are the order id and then, only when timed, the time. Only kitchen rows pass:
  // RefKPType starting with 'K' or equal to 'AK'.
  const QString where = QStringLiteral(" WHERE i.OrderPID = ?   AND i.OPDate Is Null") +
                        (timed ? QStringLiteral("   AND i.OrderTime = ?") : QString()) +
                        QStringLiteral(
                            "   AND ( Left(i.RefKPType, 1) = 'K'      OR i.RefKPType = 'AK' ) "
                            "   AND Left(i.ItemName, 1) <> '^' ");
  const QString fromI = QStringLiteral(" From ORDERI i ");
  // "Y" here also groups by OrderUserID, unlike the list slip's "Y".
  if (mode == QLatin1String("Y"))
    return grouped(QStringLiteral("Select i.StoreID, i.TypeNo, mi.ItemNo, i.ItemName , i.ItemType ,  i.Price , "
                                  "i.PriceCap, i.ServType, i.RefKPType  , i.OrderUserID , i.Remark , Sum(Qty) as Qty , "
                                  "sum(Amt) as Amt "),
                   kJoinMenu, where,
                   QStringLiteral("i.StoreID, i.TypeNO, mi.ItemNo, i.ItemName , i.ItemType , i.Price , i.PriceCap, "
                                  "i.ServType, i.RefKPType, i.OrderUserID  , i.Remark"));
  // "S" is ungrouped, and its order ends at Price rather than at all the name columns.
  if (mode == QLatin1String("S"))
    return QStringLiteral(
               "Select i.StoreID, i.TypeNo, mi.ItemNo, i.ItemName , i.ItemType ,  i.Price , i.PriceCap, "
               "i.ServType, i.RefKPType  , i.OrderUserID , i.Remark , i.Qty , i.Amt ") +
           kJoinMenu + where +
           QStringLiteral(" Order By i.StoreID, i.TypeNO, mi.ItemNo, i.ItemName , i.ItemType , i.Price ");
  // "T" returns whole rows by category and ListNo, without the store ordering the list slip uses.
  if (mode == QLatin1String("T"))
    return QStringLiteral("Select i.*  From ORDERI i  ") + where + QStringLiteral(" Order By i.TypeNo, i.ListNo");
  // This must be tested before plain "II": with groupByName it drops itemcode, so rows with one
  // name but different codes are summed together.
  if (mode == QLatin1String("II") && groupByName)
    return grouped(QStringLiteral("  Select i.ItemName , i.ServType, i.RefKPType, 0 as price, '' as PriceCap, '' as "
                                  "StoreID , '' as TypeNo, '' as ItemType  , i.OrderUserID , i.Remark , Sum(Qty) as "
                                  "Qty , sum(Amt) as Amt "),
                   fromI, where, QStringLiteral("i.ItemName  , i.ServType, i.RefKPType, i.OrderUserID  , i.Remark "));
  // Plain "II" groups by item code, so one name with two codes gives two rows.
  if (mode == QLatin1String("II"))
    return grouped(QStringLiteral("  Select i.itemcode, i.ItemName , i.ServType, i.RefKPType, 0 as price, '' as "
                                  "PriceCap, '' as StoreID , '' as TypeNo, '' as ItemType  , i.OrderUserID , i.Remark "
                                  ", Sum(Qty) as Qty , sum(Amt) as Amt "),
                   fromI, where,
                   QStringLiteral("i.itemcode, i.ItemName  , i.ServType, i.RefKPType, i.OrderUserID  , i.Remark "));
  // "NAME" lists StoreID and TypeNo last in the group columns, so rows sort by name first and
  // store second.
  if (mode == QLatin1String("NAME"))
    return grouped(QStringLiteral("  Select i.StoreID, i.TypeNo,            i.ItemName , i.ItemType ,  i.Price , "
                                  "i.PriceCap, i.ServType, i.RefKPType  , i.OrderUserID , i.Remark , Sum(Qty) as Qty , "
                                  "sum(Amt) as Amt "),
                   fromI, where,
                   QStringLiteral("i.ItemName , i.ItemType , i.Price , i.PriceCap, i.ServType, i.RefKPType, "
                                  "i.OrderUserID  , i.Remark, i.StoreID, i.TypeNO"));
  // Default mode: the posting's kitchen rows, or every row of the order.
  if (timed)
    return QStringLiteral(
        " SELECT * From ORDERI Where OPDate Is Null   AND OrderPID = ?"
        "   AND ( Left(RefKPType, 1) = 'K'      OR RefKPType = 'AK' ) "
        "   AND KPort <> '補單'    AND Left(ItemName, 1) <> '^'    AND OrderTime = ?"
        "   ORDER BY ListNO");
  // The untimed default has only the order-id placeholder, matching kitchenListRows binding one
  // value when there is no time. It also keeps non-kitchen rows and '^' names.
  return QStringLiteral(" SELECT * From ORDERI Where OPDate Is Null   AND OrderPID = ?   ORDER BY FileDate, ListNo ");
}

// The match is case-sensitive, so "y", "" or any unlisted text counts as the default mode.
bool isDefaultListMode(const QString& mode) {
  static const QStringList kModes{QStringLiteral("Y"), QStringLiteral("S"), QStringLiteral("T"), QStringLiteral("II"),
                                  QStringLiteral("NAME")};
  return !kModes.contains(mode);
}

Result<QList<QSqlRecord>> kitchenListRows(Database& db, const QString& mode, const QString& orderPID,
                                          const QString& orderTime, bool groupByName) {
  // One flag picks both the statement and whether the time is bound, so the number of placeholders
  // always equals the number of values. For example, orderTime "" gives one value, the order id.
  const bool timed = !orderTime.isEmpty();
  QVariantList values{textValue(orderPID)};
  if (timed) values << textValue(orderTime);
  return rows(db, kitchenListStatement(mode, timed, groupByName), values);
}

}  // namespace kitchenstore
}  // namespace qz
