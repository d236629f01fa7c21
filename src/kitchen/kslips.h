#pragma once
// The kitchen slips as pure layouts: each takes the slip's context (the
// settings as typed values, the order header and everything else the slip
// prints, read beforehand), the rows (item slips: the cursor on the item
// row) and a surface with an open document, and only draws. No database, no
// printer, no window state. Any thread (a surface belongs to its caller).
#include <QList>
#include <QString>

#include "kitchen/kprows.h"
#include "kitchen/kpsettings.h"

namespace qz {

class PrintSurface;

// The menu row of an item, as the print-name rules use it.
struct MenuNames {
  bool read = false;   // looked up (menuRemark or printItemCode on)
  bool found = false;  // a menu row for the remark look-up
  QString remark;      // its Remark, trimmed
  QString itemCode;    // ItemCode of the row by type and name, trimmed
};

// What a kitchen slip prints besides its rows.
struct SlipContext {
  KitchenSettings settings;
  KOrder order;         // the order header
  QString orderPID;     // the order id asked for
  QString orderRemark;  // the order remark (banquet tables added)
  QString areaRemark;   // Remark of the order's area
  QString port;
  QString printer;
  QString orderTime;  // the posting's time
  bool takeOut = false;
  QString dept;          // the department name of the port's KPTYPE
  QString serial;        // the slip's serial as printed ("補" + serial on a reprint)
  bool reprint = false;  // the kitchen list printed again ("補印單-" + its number as serial)
  int split = 0;         // unit number of a split item, 0: the whole row
  qint64 guests = 0;
  QString title;         // the slip title of the kitchen-print window
  QString businessDate;  // "YYYY/MM/DD"
  QString printTime;     // "HH:mm:ss" of the print
  QString today;         // "YYYY/MM/DD" of the print
  QString amtFmt;        // the store's amount format
  // The lists.
  QString taker;               // OrderUserID of the first row
  QString addNo;               // the posting's add-on round ("" for the first)
  QString sortMode;            // KPSortByType as used
  bool listRedHeader = false;  // the port list's header prints red
  // The long layout: the row's place among the posting's rows, the waiter.
  int position = 0;
  int count = 0;
  QString waiter;
  // Menu rows by row index of the row set (entries not read stay empty).
  QList<MenuNames> menu;

  const MenuNames* menuOf(int row) const {
    return row >= 0 && row < menu.size() && menu[row].read ? &menu[row] : nullptr;
  }
};

enum class ItemLayout { Default, Red, A1PS, Thrush, Wren, TK, Finch };

// The layout PrintKPortShortSize prints for a row, and its error-log label.
ItemLayout itemLayoutFor(const KitchenSettings& s, const KRow& row);
QString itemLayoutLabel(ItemLayout layout);

// The print name from the menu row: the menu remark (listRule: the remark
// alone and only when it is no number; else the name followed by it), the
// item code over both. Empty: print the item name.
QString menuPrintName(const KRow& r, const MenuNames* m, bool menuRemark, bool itemCode, bool listRule);

// The document name of an item slip of the cursor row.
QString itemSlipDocName(const SlipContext& c, const KRow& row);

// One item slip of the cursor row. Returns where the slip leaves the cursor:
// on the last add-on row it printed (the Finch layout: on the item row);
// addOns gets the indexes of the add-on rows printed with the item.
int layoutItemSlip(ItemLayout layout, const SlipContext& c, const KRowSet& rs, PrintSurface& vsp,
                   QList<int>* addOns = nullptr);
// The long layout (one slip per row with its place), cursor returned as above.
int layoutLongItemSlip(const SlipContext& c, const KRowSet& rs, PrintSurface& vsp);

// Without drawing: the add-on rows an item slip of the cursor row prints
// with it (the rows after a main item that are add-ons), and where the
// slip leaves the cursor, as layoutItemSlip and layoutLongItemSlip do.
QList<int> itemSlipAddOns(const KRowSet& rs);
int itemSlipCursorAfter(ItemLayout layout, const KRowSet& rs);
int longItemSlipCursorAfter(const KRowSet& rs);

// The list slip of a posting on its kitchen port (the rows in the list's
// order, menu rows read for the rows it prints).
void layoutPortList(const SlipContext& c, const KRowSet& rows, PrintSurface& vsp);

// The kitchen list of an order for the pass (Print_KList) and its variants.
enum class KListVariant { Default = 0, Finch = 1, English = 2 };
void layoutKitchenList(KListVariant variant, const SlipContext& c, const KRowSet& rows, PrintSurface& vsp);

// The raw (ESC/POS) forms: the pieces sent to the printer's pass-through
// blocks in order, each with a line feed or without.
struct EscLine {
  QString text;
  bool lf = false;
};
QList<EscLine> escPortList(const SlipContext& c, const KRowSet& rows);
QList<EscLine> escItemSlip(const SlipContext& c, const KRow& row);

// Drawing helpers shared by the kitchen layouts.
namespace kslip {
inline constexpr long kRed = 255;
QString arial();
QString redFont();
QString blackFont();
void rule(PrintSurface& vsp, double x1, double x2);
// A marker line in the printer's red (text then a step back up), and back to black.
void redMark(PrintSurface& vsp, double size, const QString& text, double up);
void blackMark(PrintSurface& vsp, double size, const QString& text, double up);
}  // namespace kslip

}  // namespace qz
