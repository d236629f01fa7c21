// frmTMSlip: the item slips. The menu rows and the window's state are read
// into the slip context before the document opens; the layout draws; the
// add-on rows printed with the item get the item's serial before the slip
// is handed on.
#include <QTime>

#include "core/logs.h"
#include "data/database.h"
#include "data/datacontext.h"
#include "kitchen/kslips.h"
#include "data/orderstore.h"
#include "kitchen/tmslip.h"

namespace qz {

// The settings, order and remarks are copied by value, so a layout drawn later sees this moment's
// state. printTime is taken at the call, not when the slip is printed.
SlipContext TMSlip::slipContext(const QString& serial, int split, qint64 guests, const QString& dept) {
  SlipContext c;
  c.settings = s_;
  c.order = order_;
  c.orderRemark = orderRemark_;
  c.areaRemark = areaRemark_;
  c.port = port_;
  c.printer = printer_;
  c.orderTime = orderTime_;
  c.takeOut = takeOut_;
  c.dept = dept;
  c.serial = serial;
  c.split = split;
  c.guests = guests;
  c.title = title_;
  c.businessDate = businessDateText(ctx_);
  c.printTime = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
  return c;
}

// c.menu is indexed like rs and grows to rs.count(). The read flag stops a second lookup of the
// same row within one context, even when the first lookup found nothing. Set components are looked
// up by name alone and other items by type and name; the first match is used. An empty result
// leaves found false. Only failures with a message are logged, and item-code lookup failures never
// are.
void TMSlip::readMenuNames(SlipContext& c, const KRowSet& rs, int row, bool menuRemark, bool itemCode) {
  if (row < 0 || row >= rs.count() || (!menuRemark && !itemCode)) return;
  if (c.menu.size() < rs.count()) c.menu.resize(rs.count());
  MenuNames& m = c.menu[row];
  if (m.read) return;
  m.read = true;
  const KRow& r = rs.rows[row];
  if (menuRemark) {
    const Result<QList<QSqlRecord>> found =
        isSetComponentType(r.itemType) ? orderstore::menuItemsByName(ctx_.storeDb, r.itemName)
                                       : orderstore::menuItemsByTypeAndName(ctx_.storeDb, r.typeNo, r.itemName);
    if (found && !found->isEmpty()) {
      m.found = true;
      m.remark = KRow::fromRecord(found->first()).remark.trimmed();
    } else if (!found && !found.message().isEmpty()) {
      ctx_.logs.WriteErrLog(label_, 5, found.message());
    }
  }
  if (itemCode) {
    const Result<QList<QSqlRecord>> found = orderstore::menuItemsByTypeAndName(ctx_.storeDb, r.typeNo, r.itemName);
    if (found && !found->isEmpty()) m.itemCode = KRow::fromRecord(found->first()).itemCode.trimmed();
  }
}

bool TMSlip::PrintKPortShortSize(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  // At the end of the set the Default layout is passed on, and printItemLayout then returns false.
  const ItemLayout layout = rs.eof() ? ItemLayout::Default : itemLayoutFor(s_, rs.cur());
  return printItemLayout(layout, rs, serial, split, guests, dept);
}

bool TMSlip::PrintKPortRed(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  return printItemLayout(ItemLayout::Red, rs, serial, split, guests, dept);
}
bool TMSlip::PrintKPortItem_2018(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  return printItemLayout(ItemLayout::Finch, rs, serial, split, guests, dept);
}
bool TMSlip::PrintKPortItem_Wren(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  return printItemLayout(ItemLayout::Wren, rs, serial, split, guests, dept);
}
bool TMSlip::PrintKPortItem_Thrush(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  return printItemLayout(ItemLayout::Thrush, rs, serial, split, guests, dept);
}
bool TMSlip::PrintKPortItem_A1PS(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  return printItemLayout(ItemLayout::A1PS, rs, serial, split, guests, dept);
}
bool TMSlip::PrintKPortTKSlip(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept) {
  return printItemLayout(ItemLayout::TK, rs, serial, split, guests, dept);
}

// The context and menu names are read before the document opens. The add-on rows and the cursor
// position after the slip are taken from the live set before layOut, because the lambda draws from
// its own copy of the rows later. Red and TK read only the item code, never the menu remark.
bool TMSlip::printItemLayout(ItemLayout layout, KRowSet& rs, const QString& serial, int split, qint64 guests,
                             const QString& dept) {
  label_ = itemLayoutLabel(layout);
  if (rs.eof()) return false;
  SlipContext c = slipContext(serial, split, guests, dept);
  const bool onlyCode = layout == ItemLayout::Red || layout == ItemLayout::TK;
  readMenuNames(c, rs, rs.pos, !onlyCode && s_.menuRemark, s_.printItemCode);
  if (!openDocument(printer_, itemSlipDocName(c, rs.cur()))) return false;
  // The slip draws from copies (off the loop when printed); the cursor moves
  // here as the layout moves it.
  const QList<int> addOns = itemSlipAddOns(rs);
  const int after = itemSlipCursorAfter(layout, rs);
  kp_.layOut([layout, c = std::move(c), rows = rs](PrintSurface& s) { layoutItemSlip(layout, c, rows, s); });
  rs.pos = after;
  // A reprint serial starting with "補" is not written back, so the add-on rows keep the serial
  // they already had. Otherwise each add-on row gets the serial both in the store and in ksMark,
  // so later passes over this set see it. A failed store write is logged, but the in-memory mark
  // is still set.
  if (!serial.startsWith(QStringLiteral("補"))) {
    for (int i : addOns) {
      KRow& a = rs.rows[i];
      if (const Status st = orderstore::setItemSerial(ctx_.storeDb, serial, a.rno); !st)
        ctx_.logs.WriteErrLog(label_, 5, st.message());
      a.ksMark = serial;
    }
  }
  closeDocument(printer_, true);
  return true;
}

// The long layout: one slip per row with its place among the posting's rows.
bool TMSlip::PrintKPortItem(KRowSet& rs, const QString& serial, int position, int count, const QString& waiter) {
  // Prints one row, with its position among count rows and the waiter, and no department. Preview
  // is switched off on the shared surface and stays off after this call. Add-on rows get no serial
  // written here.
  label_ = QStringLiteral("PrintKPortItem");
  if (rs.eof()) return false;
  SlipContext c = slipContext(serial, 0, order_.custTotal, QString());
  c.position = position;
  c.count = count;
  c.waiter = waiter;
  vsp_.setPreview(false);
  if (!openDocument(printer_, QStringLiteral(".出菜條號: ") + serial)) return false;
  const int after = longItemSlipCursorAfter(rs);
  kp_.layOut([c = std::move(c), rows = rs](PrintSurface& s) { layoutLongItemSlip(c, rows, s); });
  rs.pos = after;
  closeDocument(printer_, true);
  return true;
}

}  // namespace qz
