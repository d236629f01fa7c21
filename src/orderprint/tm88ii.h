#pragma once
// The order-print window frmTM88II, headless: it holds the printer surface
// the order, pack and to-go slips are drawn on, the settings read when it
// loads (start step "30.3", or the first print), the slip-number text (the
// caption and number of the last numbered order slip, reused by a copy) and
// KPortSlipNo, the serial of the last port kitchen slip.
//
// Each procedure reads its document's record (opreaders.h), hands it to a
// pure layout (surfaceslips.h, portslips.h) and queues the finished document: surface
// documents are rendered and every job is stored in the persistent spool off
// the event loop. Port names (LPT1, LPT2, COM1..COM8) reach their devices
// through the printer registry's port map. While a batch is open the
// documents wait and go out together, in order, when it is flushed.
// Loop-only, one document at a time.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

#include "orderprint/openv.h"
#include "orderprint/opreaders.h"
#include "orderprint/opsettings.h"
#include "orderprint/surfaceslips.h"
#include "platform/print/printsystem.h"
#include "platform/print/surface.h"

namespace qz {

class TM88II : public QObject {
  Q_OBJECT
 public:
  explicit TM88II(OrderPrintEnv env, QObject* parent = nullptr);
  ~TM88II() override;

  // Reads the settings and sets the surface up.
  void Load();
  bool loaded() const { return loaded_; }
  OrderPrintSettings& settings() { return s_; }
  PrintSurface& surface() { return vsp_; }
  const OrderPrintEnv& env() const { return env_; }

  // --- order slips (the copy flag "Y" reuses the slip-number text)
  bool PrintOrder(const QString& orderPID, const QString& orderTime, bool preview = false,
                  const QString& copy = QString());
  bool PrintOrderS1(const QString& orderPID, const QString& orderTime, bool preview = false,
                    const QString& copy = QString(), const QVariant& orderDate = QVariant(),
                    const QString& printer = QString());
  bool PrintOrder_Wren(const QString& orderPID, const QString& orderTime, bool preview = false,
                       const QString& copy = QString(), const QVariant& orderDate = QVariant(),
                       const QString& printer = QString());
  bool CalcOrderService(const QVariant& opDate, const QString& orderPID, qint64 areaNo, qint64 tblNo,
                        const QString& tblName, double& service, double& orderAmt, double& deduction);
  void PrintTagFans(const QString& orderPID, const QString& printer = QString());

  // --- port slips
  bool TM_LPTorder(const QString& orderPID, const QString& orderTime, const QString& port,
                   const QString& copy = QString(), const QVariant& orderDate = QVariant());
  bool PrintOrder58mm(const QString& orderPID, const QString& orderTime, bool preview, const QString& copy,
                      const QVariant& orderDate, const QString& printer);
  bool TM_LPTKPort(const QString& orderPID, const QString& orderTime, const QString& kport, const QString& port,
                   const QString& printList, const QString& printItem);
  qint64 KPortSlipNo() const { return kportSlipNo_; }

  // --- pack and to-go slips
  bool PrintPack(const QString& tblName, qint64 tblSeq, const QString& orderTime, bool preview = false);
  bool TM_LPTpack(const QString& tblName, qint64 tblSeq, const QString& orderTime, const QString& port);
  bool PrintToGo(const QString& tblName, qint64 tblSeq, const QString& orderTime, bool preview = false);
  bool TM_LPTtogo(const QString& tblName, qint64 tblSeq, const QString& orderTime, const QString& port);

  bool IsPrinterInstalled(const QString& printerName) const;
  // A date as the store shows dates.
  QString dateText(const QVariant& v) const;
  // Ends the document open on another surface (a report window's) and
  // queues it like the slips.
  bool queueDocument(PrintSurface& vsp);
  // The slip footer (SlipRemark, else the corporation name), set by the dispatch.
  void setSlipRemark(const QString& t) { slipRemark_ = t; }
  QString slipRemark() const;
  QString slipNoText() const { return slipNoText_; }
  void setSlipNoText(const QString& t) { slipNoText_ = t; }

  // Queues the last document or job once more (a copy printed as it is, not
  // read and drawn again). False when nothing was queued yet.
  bool repeatLast();

  // Batches: documents wait until flushBatch() and then go out together.
  void beginBatch();
  void flushBatch();

  // Tests: every document and raw job is also kept.
  struct Recorded {
    QString printer;  // printer or port name
    QString docName;
    SurfaceDocument doc;  // surface documents
    QByteArray raw;       // port and raw jobs
  };
  void setRecording(bool on) { recording_ = on; }
  const QList<Recorded>& recorded() const { return recorded_; }
  void clearRecorded() { recorded_.clear(); }

 private:
  bool orderS1(bool wren, const QString& orderPID, const QString& orderTime, bool preview, const QString& copy,
               const QVariant& orderDate, const QString& printer);
  // The printer of a drawn order slip; empty (logged) when it is not installed.
  QString orderS1Printer(bool wren, const QString& copy, const QString& printerArg);
  // A reader of the documents with the settings loaded (at the first print
  // when the start step did not load them); failures go under label.
  OrderDocReader reader(const QString& label);
  const OrderPrintSettings& ready();
  QString kp(const char* key) const;
  bool param(const char* id, QString& value) const;
  QString businessDate() const;
  QString noBy() const;
  qint64 nextOrderNo();
  QString nextOrderNnnn();
  // Marks slipNoText_ (holding the number nnnn) as a reprint when the
  // number last drawn was one the round had stored.
  void markReprint(const QString& nnnn);
  bool reprintNo_ = false;
  void notify(const QString& text);
  // False when the port has no device (said on the status line).
  bool portReady(const QString& port);
  // A reader's failure: a missing order is said (notFound, or the
  // status' own text when notFound is null), other failures logged.
  bool readFailed(const QString& label, const Status& st, const QString& notFound = QString());
  // The window's part of an order slip record: number text, time, footer, date.
  void finishSlip(OrderSlipData& d, const QString& orderTime);
  bool openDoc(const QString& label, const QString& printer, const QString& docName);
  void closeDoc(bool buzzer);
  bool queueRaw(const PrinterInfo& printer, const QString& docName, const QByteArray& bytes);
  bool queuePort(const QString& port, const QString& docName, const QByteArray& bytes);
  void spoolPending();
  void queueJob(PrintSystem::DocumentJob job, bool print);
  bool fail(const QString& label, const QString& why);

  OrderPrintEnv env_;
  PrintSurface vsp_;
  OrderPrintSettings s_;
  bool loaded_ = false;
  QString slipNoText_;
  std::optional<QString> slipRemark_;
  qint64 kportSlipNo_ = 0;
  bool batching_ = false;
  QList<PrintSystem::DocumentJob> pending_;
  PrintSystem::DocumentJob last_;
  bool haveLast_ = false;
  bool recording_ = false;
  QList<Recorded> recorded_;
};

// PrintOrder_TM: one copy of an advance order on a report surface whose
// printer the caller selected; the document is queued like the slips.
// False when nothing was printed (the order missing is logged, not an error).
bool PrintOrder_TM(TM88II& window, PrintSurface& vsp, const QString& orderNo, const QString& copyTitle);

}  // namespace qz
