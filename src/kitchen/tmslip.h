#pragma once
// The kitchen-print window frmTMSlip, headless: the orchestration of kitchen
// printing. It holds the kitchen-print settings read when it loads (start
// step "22.B"), the last port serial KPortSlipNo, the slip title and the
// order being printed; each print reads what it needs (order header, rows,
// serials, menu rows) into a SlipContext, lets the layout (kslips.h) draw
// it, and hands the document to its KitchenPrinter (surface, buzzer,
// batches, spooling).
//
// PrintKPort prints one posting's items of one kitchen port: the list slip,
// the item slips (serials drawn with getXXNo and written to ORDERI.KSMark
// before printing; a row printed again shows "補" + serial and is written to
// xxAPLOG), or the same through the raw ESC/POS path. Print_KList prints the
// kitchen list of an order. Loop-only, one document at a time.
#include <QHash>
#include <QList>
#include <QSqlRecord>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "kitchen/kitchenprinter.h"
#include "kitchen/kprows.h"
#include "kitchen/kslips.h"
#include "kitchen/kpsettings.h"
#include "platform/print/printsystem.h"
#include "platform/print/surface.h"

namespace qz {

struct DataContext;

class TMSlip : public QObject {
  Q_OBJECT
 public:
  static constexpr double kLineStep = 100;  // twips
  static constexpr double kRuleEnd = 3680;  // X end of horizontal rules, twips

  explicit TMSlip(DataContext& ctx, QObject* parent = nullptr);
  ~TMSlip() override;

  // Reads the settings and sets the surface up (margins 0, Arial, no preview).
  void Load();
  bool loaded() const { return loaded_; }
  // Tests and the operator window: settings as loaded, changeable.
  KitchenSettings& settings() { return s_; }
  PrintSurface& surface() { return kp_.surface(); }

  // --- kitchen slips
  bool PrintKPort(const QString& orderPID, const QString& orderTime, const QString& port, const QString& printer,
                  const QString& printList, const QString& printItem, bool preview = false,
                  const QString& noSort = QString());
  qint64 KPortSlipNo() const { return kportSlipNo_; }
  bool ESCKPort(const QString& orderPID, const QString& orderTime, const QString& port, const QString& printer,
                const QString& printList, const QString& printItem, bool preview = false);

  // --- kitchen lists (printer empty: the OPrinter2 setting)
  bool Print_KList(const QString& orderPID, const QString& orderTime, const QString& printer = QString());
  bool Print_KList_2018(const QString& orderPID, const QString& orderTime, const QString& printer = QString());
  bool Print_KListENG(const QString& orderPID, const QString& orderTime, const QString& printer = QString());

  bool IsPrinterInstalled(const QString& printerName) const;

  // A print round (one posting's or return's documents): while it runs, the
  // order header and the area rows are read once and kept, since nothing
  // of the round changes them.
  void beginRound();
  void endRound();

  // Delivery of ended documents, batches and recording: see KitchenPrinter.
  KitchenPrinter& printer() { return kp_; }
  void beginBatch() { kp_.beginBatch(); }
  bool flushBatch();
  bool batching() const { return kp_.batching(); }
  void setRecording(bool on) { kp_.setRecording(on); }
  const QList<SurfaceDocument>& recorded() const { return kp_.recorded(); }
  void clearRecorded() { kp_.clearRecorded(); }
  QString title() const { return title_; }

  // --- item slip layouts (cursor on the item row; they may leave it on the
  // last add-on row they used). Public so tests can drive one layout.
  bool PrintKPortShortSize(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept);
  bool PrintKPortRed(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept);
  bool PrintKPortItem(KRowSet& rs, const QString& serial, int position, int count, const QString& waiter);
  bool PrintKPortItem_2018(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept);
  bool PrintKPortItem_Wren(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept);
  bool PrintKPortItem_Thrush(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept);
  bool PrintKPortItem_A1PS(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept);
  bool PrintKPortTKSlip(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept);
  bool ESCKPortItem(KRowSet& rs, const QString& serial, int split, qint64 guests, const QString& dept);

  // The order a layout prints (set by PrintKPort; tests may set it).
  void setOrderContext(const KOrder& order, const QString& areaRemark, const QString& port, const QString& printer,
                       const QString& orderTime);

 private:
  enum class PrepareResult { Failed, Nothing, Ready };
  struct Posting {
    KRowSet items;
    QString taker, kpType, dept, codeRemark, nnnn;
  };
  // Steps shared by the surface and raw paths: header, take-out rule, area
  // remark, the posting's rows, department, port serial and title.
  PrepareResult preparePosting(const QString& orderPID, const QString& orderTime, const QString& port,
                               const QString& printer, Posting& p);

  bool openDocument(const QString& printer, const QString& docName);
  void closeDocument(const QString& printer, bool buzzer);

  bool readOrder(const QString& orderPID, const QString& label, bool withFlag);
  // TBLAREA.Remark of the order's area (kept for the round); false when the read failed.
  bool readAreaRemark(const QString& label, QString* why = nullptr);
  void printListSlip(const QString& orderPID, const QString& orderTime, const QString& port, const QString& printer,
                     const QString& dept, const QString& codeRemark, const QString& nnnn, const QString& taker,
                     const QString& sortMode, const KRowSet& items);
  void printItemSlips(const QString& orderPID, const QString& orderTime, const QString& port, const QString& printer,
                      const QString& dept, bool grouped, KRowSet& items);
  void printGroupedItemSlips(const QString& orderPID, const QString& orderTime, const QString& port,
                             const QString& dept);
  void printLongItemSlips(const KRowSet& items, const QString& port);
  void printEachItemSlip(const KRowSet& items, const QString& port, const QString& dept);
  bool splitsIntoUnits(const KRow& row) const;
  QString itemSerial(const KRow& row, const QString& port, bool apLog, bool* ok);
  // The window's state as a slip context, and the menu rows a layout prints from.
  SlipContext slipContext(const QString& serial, int split, qint64 guests, const QString& dept);
  void readMenuNames(SlipContext& c, const KRowSet& rs, int row, bool menuRemark, bool itemCode);
  QString menuPrintName(const KRow& r, bool menuRemark, bool itemCode, bool listRule);
  bool printItemLayout(ItemLayout layout, KRowSet& rs, const QString& serial, int split, qint64 guests,
                       const QString& dept);
  void escText(const QString& text);
  void escTextLF(const QString& text);
  void sendEsc(const QList<EscLine>& lines);
  // The kitchen list's rows in the sort mode, and what it prints besides them.
  Status readKListRows(bool finch, const QString& orderPID, const QString& orderTime, KRowSet& rs);
  SlipContext kListContext(bool finch, const QString& orderPID, const QString& orderTime, const QString& taker);
  bool printKListImpl(int variant, const QString& orderPID, const QString& orderTime, const QString& printer);

  DataContext& ctx_;
  KitchenPrinter kp_;
  PrintSurface& vsp_;  // kp_'s surface
  KitchenSettings s_;
  bool loaded_ = false;
  qint64 kportSlipNo_ = 0;
  QString title_;
  QString orderRemark_;

  // The posting being printed.
  KOrder order_;
  QString areaRemark_;
  QString port_;
  QString printer_;
  QString orderTime_;
  bool takeOut_ = false;
  QString label_;  // error-log label of the running layout

  // What the running round has read (beginRound / endRound).
  bool roundOpen_ = false;
  QHash<QString, QSqlRecord> roundHeaders_;
  QHash<qint64, QString> roundAreaRemarks_;
};

// The process-wide kitchen-print window (created on first use, loaded by
// start step "22.B" or at the first print).

}  // namespace qz
