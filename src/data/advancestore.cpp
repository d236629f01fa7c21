/*
 * Single-row lookups and updates on the advance-order tables PO_H and po_i, the menu tables, Cust
 * and xxCode, each run as a statement with bound parameters through boundrows. A database failure
 * comes back as the status of the Result or Status. A missing row is not an error: it gives false,
 * an empty optional, an empty text or 0.0, depending on the function.
 */
#include "data/advancestore.h"

#include "data/boundrows.h"
#include "data/database.h"
#include "data/orderstore.h"
#include "util/dbvalue.h"

namespace qz::advancestore {

using orderstore::numberValue;
using orderstore::textValue;

// True when at least one PO_H row already carries this order number.
Result<bool> orderNoTaken(Database& db, const QString& orderNo) {
  const Result<QSqlRecord> r =
      boundrows::first(db, QStringLiteral("Select OrderNo from PO_H  Where OrderNo = ?"), {textValue(orderNo)});
  if (!r) return r.status();
  return !r->isEmpty();
}

Result<QString> categoryName(Database& db, double typeNo) {
  const Result<QSqlRecord> r =
      boundrows::first(db, QStringLiteral("Select TypeName from menutype where typeno = ?"), {numberValue(typeNo)});
  if (!r) return r.status();
  return boundrows::text(*r, 0);
}

// An unknown customer number gives an empty optional. The fields follow the select's column order:
// name, two bill addresses, TEL1, BNO, mobile.
Result<std::optional<CustRecord>> customer(Database& db, const QString& custNo) {
  const Result<QSqlRecord> r = boundrows::first(
      db, QStringLiteral("Select CustName, BillAddr1, BillAddr2, TEL1, BNO, Mobile from Cust  Where custno = ?"),
      {textValue(custNo)});
  if (!r) return r.status();
  if (r->isEmpty()) return std::optional<CustRecord>();
  return std::optional<CustRecord>(CustRecord{boundrows::text(*r, 0), boundrows::text(*r, 1), boundrows::text(*r, 2),
                                              boundrows::text(*r, 3), boundrows::text(*r, 4), boundrows::text(*r, 5)});
}

// Type number and item name must match together; when several rows match, only the first is used.
Result<std::optional<MenuItemCodes>> itemCodes(Database& db, double typeNo, const QString& itemName) {
  const Result<QSqlRecord> r = boundrows::first(
      db, QStringLiteral("select KPType , ItemType , itemCode  from menuitem  Where typeno = ?   and itemName = ?"),
      {numberValue(typeNo), textValue(itemName)});
  if (!r) return r.status();
  if (r->isEmpty()) return std::optional<MenuItemCodes>();
  return std::optional<MenuItemCodes>(
      MenuItemCodes{boundrows::text(*r, 0), boundrows::text(*r, 1), boundrows::text(*r, 2)});
}

Status setOrderAmount(Database& db, long long rno, double amount) {
  // The header row is chosen by rno, not by order number.
  return boundrows::none(db, QStringLiteral("update po_h set amt = ? where rno = ?"),
                         {numberValue(amount), numberValue(double(rno))});
}

Result<QString> sourceId(Database& db, const QString& sourceName) {
  const Result<QSqlRecord> r =
      boundrows::first(db, QStringLiteral("Select Code From xxCode  Where CodeType = 'SourceID'   And Dscp = ?"),
                       {textValue(sourceName)});
  if (!r) return r.status();
  return r->isEmpty() ? QString() : r->value(0).toString();
}

Status deleteOrder(Database& db, const QString& orderNo) {
  // The header is deleted first and the items only when that succeeded. These are two separate
  // statements, so a failure on po_i leaves the header already deleted.
  Status st = boundrows::none(db, QStringLiteral("Delete from po_h  Where OrderNo = ?"), {textValue(orderNo)});
  if (st) st = boundrows::none(db, QStringLiteral("Delete from po_i  Where OrderNo = ?"), {textValue(orderNo)});
  return st;
}

Result<double> itemPrice(Database& db, double typeNo, const QString& itemName) {
  const Result<QSqlRecord> r =
      boundrows::first(db, QStringLiteral("select Price1 From menuitem  Where typeno = ?   And itemName = ?"),
                       {numberValue(typeNo), textValue(itemName)});
  if (!r) return r.status();
  // An item with no row costs 0.0, the same as an item priced at zero.
  return r->isEmpty() ? 0.0 : dbNumber(r->value(0));
}

}  // namespace qz::advancestore
