#pragma once
// The advance orders' reads and writes on the store connection (PO_H, PO_I,
// and what they look up in CUST, MENUTYPE, MENUITEM and xxCODE), each one
// prepared statement with its values bound in the form orderstore binds
// them (texts as QuotStr gives them, numbers as numberText). The PO_H and
// PO_I rows themselves are written by their records' own statements.
// Loop-only (the store connection's thread).
#include <QString>
#include <optional>

#include "util/status.h"

namespace qz {

class Database;

namespace advancestore {

// The CUST card of a customer number, as an advance order's head uses it.
struct CustRecord {
  QString custName;
  QString billAddr1;
  QString billAddr2;
  QString tel1;
  QString bno;
  QString mobile;
};

// The MENUITEM codes an advance order's line carries.
struct MenuItemCodes {
  QString kpType;
  QString itemType;
  QString itemCode;
};

// True when a PO_H row has this order number.
Result<bool> orderNoTaken(Database& db, const QString& orderNo);
// MENUTYPE.TypeName of a category; empty when there is no row.
Result<QString> categoryName(Database& db, double typeNo);
// The customer's card; nullopt when the number has none.
Result<std::optional<CustRecord>> customer(Database& db, const QString& custNo);
// The codes of the category's item of that name; nullopt when none.
Result<std::optional<MenuItemCodes>> itemCodes(Database& db, double typeNo, const QString& itemName);
// PO_H.Amt of the row rno.
Status setOrderAmount(Database& db, long long rno, double amount);
// xxCODE's SourceID code described as sourceName; empty when none.
Result<QString> sourceId(Database& db, const QString& sourceName);
// Removes an order's PO_H and PO_I rows.
Status deleteOrder(Database& db, const QString& orderNo);
// MENUITEM.Price1 of the category's item of that name (0 when none).
Result<double> itemPrice(Database& db, double typeNo, const QString& itemName);

}  // namespace advancestore
}  // namespace qz
