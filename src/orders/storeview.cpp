/*
 * Answers QSTORE. It looks up the main pay-type names, sums the day's figures for the requested
 * date against the business date, and sends the text built in storetext. getMainPayType clears its
 * four outputs first, so when the lookup fails they stay empty. StoreView ignores that result and
 * carries on with an empty pay-type-1 name.
 */
#include "data/datacontext.h"
#include "orders/storeview.h"

#include "core/logs.h"
#include "core/reply.h"
#include "core/session.h"
#include "orders/orderdb.h"
#include "data/storesums.h"
#include "orders/storetext.h"
#include "util/globals.h"

namespace qz {

bool getMainPayType(OrderDb& odb, QString& pay1, QString& pay2, QString& pay3, QString& pay4) {
  pay1.clear();
  pay2.clear();
  pay3.clear();
  pay4.clear();
  const Result<QStringList> names = mainPayTypeNames(odb.context().storeDb, odb.context().dialect);
  if (!names) {
    odb.context().logs.WriteErrLog(QStringLiteral("fdQZ3_getMainPayType"), 5, names.message());
    return false;
  }
  pay1 = names->at(0);
  pay2 = names->at(1);
  pay3 = names->at(2);
  pay4 = names->at(3);
  return true;
}

Status StoreView(OrderDb& odb, Session& s, const Request& req) {
  const QString dateAsked = req.body;
  // The business date, formatted yyyy/MM/dd, is recorded with setStartupBusinessDate and also
  // passed to the sum query, next to the date given in the request body.
  const QString business = odb.businessDate().toString(QStringLiteral("yyyy/MM/dd"));
  odb.setStartupBusinessDate(business);

  QString pay1, pay2, pay3, pay4;
  getMainPayType(odb, pay1, pay2, pay3, pay4);

  const Result<StoreFigures> f = sumStoreFigures(odb.context().storeDb, odb.dateQuote(), dateAsked, business);
  if (!f) {
    odb.context().logs.WriteErrLog(QStringLiteral("StoreView"), 5, f.message());
    return Status::Error(f.message());
  }
  // The Godwit match ignores case, so "godwit" also selects the variant with cash detail.
  const bool godwit = odb.custApp().compare(QLatin1String("Godwit"), Qt::CaseInsensitive) == 0;
  const QString text = buildStoreViewText(*f, godwit, pay1, odb.context().globals.amtFmt);
  s.send(buildReply(odb.apid(), QStringLiteral("QSTORE"), QStringLiteral("00"), text));
  return Status::Ok();
}

}  // namespace qz
