/*
 * Lists the tables a menu file carries and opens a forward-only query over any one of them, both
 * from a single fixed list of names and SELECT texts. Only a listed name leads to a statement, so
 * a table name from outside never reaches the SQL. categoryCount counts MenuType rows.
 * categoryItemList builds the category-item statement with one placeholder for each KP type asked
 * for.
 */
#include "data/menustore_dist.h"

#include <iterator>

#include "data/database.h"
#include "data/orderstore.h"

namespace qz {
namespace menudist {

namespace {

struct MenuTable {
  const char* name;
  const char* sql;
};
// The first five entries (TBLAREA to RPTTIMESET) are written only to a full file; a partial file
// starts at MENUTYPE.
constexpr int kFullOnly = 5;
const MenuTable kTables[] = {
    {"TBLAREA", "Select AreaNo, AreaName, Remark From TBLAREA Order by AreaNo"},
    {"TBLINFO",
     "Select AreaNo, TblNo, TblName, TblType, TblSeat, 0 AS SeqCount, DispTop, DispLeft, DispWidth, DispHeight, "
     "Remark From TBLINFO Order by AreaNo, TblNo"},
    {"KPORT", "Select KPort, KPortType, KPortName, PrintList, PrintItem, Remark From KPORT Order by KPort"},
    {"xxPARAM", "Select ParamID, ParamName, ParamValue, Remark From xxPARAM Order by RNo"},
    {"RPTTIMESET", "Select ListNo, RptTimeName, TimeB, TimeE, Remark From RPTTIMESET Order by ListNo"},
    {"MENUTYPE",
     "Select TypeNo, TypeName, Price1Cap, Price2Cap, Price3Cap, Discount, Remark From MENUTYPE Order by TypeNo"},
    {"MENUITEM",
     "Select TypeNo, ItemNo, ItemName, ItemCode, ItemType, Price1, Price2, Price3, KPtype, OpenCode, ImgFile, Remark "
     "From MENUITEM Order by TypeNo, ItemNo"},
    {"MENUNOTE", "Select TypeNo, ListNo, ItemNote, Remark From MENUNOTE Order by TypeNo, ListNo"},
    {"MATLIST", "Select MatNo, MatType, MatName, MatUnit, MatPrice, Remark From MATLIST Order by MatNo, MatName"},
    {"MATUSAGE", "Select MatName, ItemName, UQty1, UQty2, UQty3, Remark From MATUSAGE Order by MatName, ItemName"},
    {"SHIFT", "Select ShiftID, ShiftName, TimeB, TimeE, Remark From SHIFT Order by ShiftID"},
    {"xxCODETYPE", "Select CodeType, CodeDscp, SysFlag, CodeLen From xxCODETYPE Order by CodeType"},
    {"xxCODE", "Select CodeType, Code, Dscp, Remark From xxCODE Order by CodeType, Code"},
};

}  // namespace

QStringList menuFileTables(bool full) {
  QStringList names;
  // With full false the loop starts at index 5, so it gives 8 of the 13 names, MENUTYPE through
  // xxCODE.
  for (int t = full ? 0 : kFullOnly; t < int(std::size(kTables)); ++t) names << QLatin1String(kTables[t].name);
  return names;
}

// The name must match exactly, including case. On a match q is replaced by a new forward-only
// query that runs the fixed SELECT.
Status selectMenuFileTable(Database& db, const QString& table, QSqlQuery& q) {
  for (const MenuTable& t : kTables) {
    if (table != QLatin1String(t.name)) continue;
    q = db.newQuery();
    q.setForwardOnly(true);
    return db.run(q, QString::fromLatin1(t.sql));
  }
  // On an unknown name q is left untouched.
  return Status::InvalidInput(QStringLiteral("not a table of the menu file: ") + table);
}

Result<long long> categoryCount(Database& db) {
  const Result<QVariant> n = db.scalar(QStringLiteral("Select Count(*) From MenuType"));
  if (!n) return n.status();
  return n->toLongLong();
}

BoundStatement categoryItemList(const QString& kpTypes) {
  BoundStatement st;
  // "Where 1 = 1" lets the KPType filter be added with "And", whether or not it is present.
  QString filter = QStringLiteral(" Where 1 = 1 ");
  const QString types = kpTypes.trimmed();
  if (!types.isEmpty()) {
    QStringList marks;
    // Each comma-separated piece gets its own placeholder and value. For example "K1,K2" gives "IN
    // ( ?,? )" with two values. Blank input adds no filter, so every category item is listed.
    for (const QString& t : types.split(QLatin1Char(','))) {
      marks << QStringLiteral("?");
      st.values << orderstore::textValue(t);
    }
    filter += QStringLiteral(" And i.KPType IN ( ") + marks.join(QLatin1Char(',')) + QStringLiteral(" )");
  }
  st.sql = QStringLiteral(
               "Select t.TypeNo , t.TypeName , i.ItemNo , i.ItemName From MenuType t "
               "Inner Join MenuItem i On i.TypeNo = t.TypeNo ") +
           filter + QStringLiteral(" Order by t.TypeNo , t.RNo , i.ItemNo , i.RNo ");
  return st;
}

}  // namespace menudist
}  // namespace qz
