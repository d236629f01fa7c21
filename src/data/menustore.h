#pragma once
// The menu files' statements on the store connection (MENUTYPE, MENUNOTE,
// MENUITEM), each one prepared statement with its values bound in the form
// orderstore binds them: texts as QuotStr gives them, numbers as numberText
// of the leading number of their text (Val). A category file's own rows are
// the file's format and stay with its loader.
// Loop-only (the store connection's thread).
#include <QString>
#include <optional>

#include "util/status.h"

namespace qz {

class Database;

// One MENUITEM row as the price-change loader fills it (numbers as texts,
// read by their leading number).
struct MenuItemRecord {
  QString RNo, TypeNo, ItemNo, ItemName, ItemType, Price1, Price2, Price3, KPtype, OpenCode, ItemCode, ImgFile, Remark,
      CtrlFlag, AvailTime;
};

namespace menustore {

// The tables a category's rows are in.
enum class CategoryTable { MenuType, MenuNote, MenuItem };
const char* tableName(CategoryTable table);
// Removes the category's rows of one table.
Status deleteCategoryRows(Database& db, CategoryTable table, double typeNo);

// True when MENUTYPE has the category.
Result<bool> categoryExists(Database& db, double typeNo);
// Removes the choices of a set item (the items above category 10000 whose
// remark is the set's name).
Status deleteSetChoices(Database& db, const QString& setName);
// Removes the category's item of that name.
Status deleteItem(Database& db, double typeNo, const QString& itemName);

// The RNo and ItemNo of an item.
struct ItemKey {
  QString rno;
  QString itemNo;
};
// The item with this code; nullopt when none.
Result<std::optional<ItemKey>> itemByCode(Database& db, const QString& itemCode);
// The category's item of that name; nullopt when none.
Result<std::optional<ItemKey>> itemByName(Database& db, double typeNo, const QString& itemName);
// True when the category has an item numbered itemNo (compared as the text).
Result<bool> itemNoTaken(Database& db, double typeNo, const QString& itemNo);
// One more than the category's highest item number below 900 (1 when none).
Result<long long> nextItemNo(Database& db, double typeNo);

// Name and the three prices of the item with rec's ItemCode.
Status updatePricesByCode(Database& db, const MenuItemRecord& rec);
// Every column of the row rec.RNo (FileDate kept, UpdDate now).
Status updateMenuItem(Database& db, const MenuItemRecord& rec);
// A new row; its RNo (empty when the engine tells none).
Result<QString> insertMenuItem(Database& db, const MenuItemRecord& rec);

}  // namespace menustore
}  // namespace qz
