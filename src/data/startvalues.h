#pragma once
// Start-up values: read by the start sequence and by InitQZ3 (the order
// module's initialisation) once per start, then read-only for the order,
// printing and exchange code for the rest of the run. One set lives in the
// store context (DataContext::startValues). Loop-only.
#include <QList>
#include <QString>
#include <QStringList>

namespace qz {

struct StartValues {
  // --- start sequence
  QList<QStringList> areaPrinters;  // rows: 桌號類別, 點單印表機, 菜口印表機, 第2台菜口印表機, PB出單機
  QString areaPrinterFlag = QStringLiteral("N");
  QString startCustApp = QStringLiteral("N");  // the start sequence's own customer code (default "N")
  QString poHead;
  QString kpByArea = QStringLiteral("N");
  QString storeId;  // StoreID, else the INI customer name
  QString printPackCopy = QStringLiteral("N");
  QString orioleHost;  // customer pair (xxPARAM Oriole)
  int oriolePort = 0;
  QString tkHost;  // ticket host pair (xxPARAM TKHOST)
  int tkPort = 0;
  QString octopusPayCode;  // xxCODE PayType 八達通
  QString dbHost;          // for "\\" & dbHost & "\DO35\DAT" paths
  bool menuOpen = false;
  QString ftpHost, ftpUser, ftpPassword, ftpSendDir, ftpGetDir;
  bool busyDownloading = false;  // true while the start-up downloads run

  // --- order module (InitQZ3)
  QString calAmtMode = QStringLiteral("1");
  QString useInvE;
  QString invEMode;  // e-invoice mode: "Y", "ML", "CHT01" or other
  QString hideCheckNo;
  double vipPointRate = 0;
  QString kpPrintPrice;
  QString hideTimeMark = QStringLiteral("N");
  QString cdType, cdPort;  // customer display
  QString opDate;          // shared business date "YYYY/MM/DD"
  QString opDateText;      // the same as "YYYYMMDD"
  QString slipRemark;
  QString posId;  // settings QZ3/SYS/POSID (default WS01)
  QString prodApp = QStringLiteral("N");
  QString kpSplitS1Item = QStringLiteral("N");
  QString kpSplitS2Item = QStringLiteral("N");
  QString easyCardPayCode;
  QString printOrderNoAmt = QStringLiteral("N");
  QString kpPrintItemCode = QStringLiteral("N");
  double kpFontSize = 14;
  QString custApp;  // customer code read by the order, printing and exchange code (default empty)
  QString invPrintType;
  QString useNatecCard = QStringLiteral("N");
};

}  // namespace qz
