/*
 * Runs the menu statements on MENUTYPE, MENUNOTE and MENUITEM through boundrows: none() for writes
 * and first() for one-row reads. Texts are bound with textValue, and numbers held as texts with
 * number(), which takes their leading number through Val before numberValue. The three item
 * lookups share itemKey, which gives the RNo and ItemNo of the first match, or nullopt. Writes put
 * the dialect's serverNow expression into the SQL text for UpdDate or FileDate instead of binding
 * a time. insertMenuItem then reads the new RNo with the dialect's newRowIdSql.
 */
#include "data/menustore.h"

#include "data/boundrows.h"
#include "data/database.h"
#include "data/orderstore.h"
#include "util/text.h"

namespace qz::menustore {

namespace {

using orderstore::numberValue;
using orderstore::textValue;

// A number field of the record as its statement binds it.
QVariant number(const QString& text) { return numberValue(Val(text)); }

// Only the first row is read, and the statement must select RNo and ItemNo as its first two
// columns. An empty record becomes nullopt, which is kept apart from an error status.
Result<std::optional<ItemKey>> itemKey(Database& db, const QString& sql, const QVariantList& values) {
  const Result<QSqlRecord> r = boundrows::first(db, sql, values);
  if (!r) return r.status();
  if (r->isEmpty()) return std::optional<ItemKey>();
  return std::optional<ItemKey>(ItemKey{r->value(0).toString(), r->value(1).toString()});
}

}  // namespace

// The MenuItem case breaks to the final return, so any value outside the listed cases also gives
// "menuitem".
const char* tableName(CategoryTable table) {
  switch (table) {
    case CategoryTable::MenuType:
      return "menutype";
    case CategoryTable::MenuNote:
      return "menunote";
    case CategoryTable::MenuItem:
      break;
  }
  return "menuitem";
}

// The table name comes only from tableName's fixed texts and is never caller text, so only typeNo
// is bound.
Status deleteCategoryRows(Database& db, CategoryTable table, double typeNo) {
  return boundrows::none(
      db, QStringLiteral("Delete from ") + QLatin1String(tableName(table)) + QStringLiteral(" where typeno = ?"),
      {numberValue(typeNo)});
}

// Only whether a row exists matters. The RNo value read is not used.
Result<bool> categoryExists(Database& db, double typeNo) {
  const Result<QSqlRecord> r =
      boundrows::first(db, QStringLiteral("Select RNo FROM MENUTYPE  WHERE TypeNo = ?"), {numberValue(typeNo)});
  if (!r) return r.status();
  return !r->isEmpty();
}

// typeno > 10000 keeps this to set choices, so an ordinary item whose remark happens to equal
// setName is not removed.
Status deleteSetChoices(Database& db, const QString& setName) {
  return boundrows::none(db, QStringLiteral("delete from menuitem  where typeno > 10000    and remark = ?"),
                         {textValue(setName)});
}

Status deleteItem(Database& db, double typeNo, const QString& itemName) {
  return boundrows::none(db, QStringLiteral("Delete FROM MENUITEM  WHERE TypeNo = ?   AND ItemName = ?"),
                         {numberValue(typeNo), textValue(itemName)});
}

Result<std::optional<ItemKey>> itemByCode(Database& db, const QString& itemCode) {
  return itemKey(db, QStringLiteral("Select RNo, ItemNo FROM MENUITEM  WHERE ItemCode = ?"), {textValue(itemCode)});
}

Result<std::optional<ItemKey>> itemByName(Database& db, double typeNo, const QString& itemName) {
  return itemKey(db, QStringLiteral("Select RNo, ItemNo FROM MENUITEM  WHERE TypeNo = ?   AND ItemName = ?"),
                 {numberValue(typeNo), textValue(itemName)});
}

// This is true when any row of the category has that ItemNo, bound as text.
Result<bool> itemNoTaken(Database& db, double typeNo, const QString& itemNo) {
  const Result<std::optional<ItemKey>> k =
      itemKey(db, QStringLiteral("Select RNo, ItemNo FROM MENUITEM  WHERE TypeNo = ?   AND ItemNo = ?"),
              {numberValue(typeNo), textValue(itemNo)});
  if (!k) return k.status();
  return k->has_value();
}

// Item numbers of 900 and above are left out of the maximum, so they never push new numbers up.
// For example, items 3, 12 and 905 give 13.
Result<long long> nextItemNo(Database& db, double typeNo) {
  const Result<QSqlRecord> r = boundrows::first(
      db, QStringLiteral("Select Max(ItemNo) as MaxNo FROM MENUITEM WHERE TypeNo = ?   And ItemNo < 900 "),
      {numberValue(typeNo)});
  if (!r) return r.status();
  return ValInt(r->value(0).toString()) + 1;
}

// Rows are matched by ItemCode alone, so every row sharing the code gets the new name and prices.
Status updatePricesByCode(Database& db, const MenuItemRecord& rec) {
  return boundrows::none(
      db,
      QStringLiteral("Update MenuItem Set ItemName = ? , Price1 = ? , Price2 = ? , Price3 = ? , "
                     "UpdDate =  ") +
          db.dialect().serverNow + QStringLiteral(" WHERE ItemCode = ?"),
      {textValue(rec.ItemName), number(rec.Price1), number(rec.Price2), number(rec.Price3), textValue(rec.ItemCode)});
}

// FileDate = FileDate keeps the row's creation stamp while UpdDate takes the server time. RNo is
// bound last, matching the WHERE placeholder after the fourteen SET ones.
Status updateMenuItem(Database& db, const MenuItemRecord& r) {
  const QString sql = QStringLiteral(
                          "UPDATE MENUITEM SET  TypeNo = ?,  ItemNo = ?,  ItemName = ?,  ItemType = ?,  Price1 = ?,  "
                          "Price2 = ?,  Price3 = ?,  KPtype = ?,  OpenCode = ?,  ItemCode = ?,  ImgFile = ?,  "
                          "Remark = ?,  CtrlFlag = ?,  AvailTime = ?,  FileDate = FileDate, UpdDate = ") +
                      db.dialect().serverNow + QStringLiteral(" WHERE RNo = ?");
  return boundrows::none(
      db, sql,
      {number(r.TypeNo), number(r.ItemNo), textValue(r.ItemName), textValue(r.ItemType), number(r.Price1),
       number(r.Price2), number(r.Price3), textValue(r.KPtype), textValue(r.OpenCode), textValue(r.ItemCode),
       textValue(r.ImgFile), textValue(r.Remark), textValue(r.CtrlFlag), textValue(r.AvailTime), number(r.RNo)});
}

// The fourteen bound values follow the column list, with FileDate filled by serverNow. RNo is not
// given, so the engine assigns it.
Result<QString> insertMenuItem(Database& db, const MenuItemRecord& r) {
  const QString sql = QStringLiteral(
                          "INSERT INTO MENUITEM ( TypeNo, ItemNo, ItemName, ItemType, Price1, Price2, Price3, KPtype, "
                          "OpenCode, ItemCode, ImgFile, Remark, CtrlFlag, AvailTime, FileDate ) VALUES ( "
                          "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ") +
                      db.dialect().serverNow + QStringLiteral(") ");
  if (const Status st = boundrows::none(
          db, sql,
          {number(r.TypeNo), number(r.ItemNo), textValue(r.ItemName), textValue(r.ItemType), number(r.Price1),
           number(r.Price2), number(r.Price3), textValue(r.KPtype), textValue(r.OpenCode), textValue(r.ItemCode),
           textValue(r.ImgFile), textValue(r.Remark), textValue(r.CtrlFlag), textValue(r.AvailTime)});
      !st)
    return st;
  // The new-id statement runs right after the insert on the same connection. An empty answer gives
  // an empty string, not an error.
  const Result<QSqlRecord> id = boundrows::first(db, db.dialect().newRowIdSql, {});
  if (!id) return id.status();
  return id->isEmpty() ? QString() : id->value(0).toString();
}

}  // namespace qz::menustore
