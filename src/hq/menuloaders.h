#pragma once
// The headquarters menu files: category update files ("TC", ProcTCfile) and
// price-change files ("PC", ProcPCfile), with the two item row writers
// UPD_MENUITEM and ADD_MENUITEM. Loop-only (they use the store connection).
//
// A category file loads in one transaction: a file that fails anywhere leaves
// every table as it was. A price-change file goes line by line, each line
// under a savepoint of its own (a bad line is skipped with its logged reason
// and changes nothing), in slices of lines that each commit once without
// waiting for the disk, all of them synced before the result is given; the
// asynchronous form lets the event loop run between slices.
// Values from the files reach SQL only as checked literals, names only as
// plain names, and numbers only as numbers; anything else is refused.
#include <QString>
#include <functional>
#include <memory>

#include "data/menustore.h"
#include "util/status.h"

namespace qz {
class Database;
class Logs;
}  // namespace qz

namespace qz::hq {

class MenuLoaders {
 public:
  // appLog writes one application-log row (program, action, text).
  using AppLog = std::function<void(const QString& prog, const QString& action, const QString& text)>;
  MenuLoaders(Database& db, Logs& logs, AppLog appLog, QString programName, QString custApp);

  // localPath: the file (a Linux path); shown under displayName in the texts.
  bool ProcTCfile(const QString& localPath, const QString& displayName, QString* msgOut = nullptr);
  bool ProcPCfile(const QString& localPath, const QString& displayName, QString* msgOut = nullptr);
  // The same on the event loop, one slice per turn; done gets the result and
  // the message ProcPCfile would give. Nothing is called after this object
  // is gone.
  void ProcPCfileAsync(const QString& localPath, const QString& displayName,
                       std::function<void(bool ok, const QString& msg)> done);
  bool UPD_MENUITEM(const MenuItemRecord& rec);
  bool ADD_MENUITEM(MenuItemRecord& rec);

  void setCustApp(const QString& custApp);
  // The shared last-message text the loaders leave.
  const QString& lastMessage() const { return lastMessage_; }

 private:
  // At most this many lines, or this long, per slice (one commit each).
  static constexpr int kSliceLines = 200;
  static constexpr qint64 kSliceMs = 2;
  struct PcRun;
  struct PcItem;
  enum class PcLine { Done, Skipped, Unexpected };
  // A line's record; Skipped or Unexpected when it cannot be loaded.
  PcLine pcRead(const PcRun& run, int i, PcItem* item, QString* failText, Status* failure);
  // The item found by its code (the IBIS customer), or by category and name,
  // updated or added.
  PcLine pcByItemCode(MenuItemRecord& rec, QString* failText, Status* failure);
  PcLine pcByName(MenuItemRecord& rec, double typeNo, QString* failText, Status* failure);
  std::shared_ptr<PcRun> pcStart(const QString& localPath, const QString& displayName);
  // One line; Skipped with its logged reason, Unexpected with the failure.
  PcLine pcLine(PcRun& run, int i, QString* failText, Status* failure, int* changed);
  // One slice; true while lines remain and nothing failed.
  bool pcSlice(PcRun& run);
  bool pcFinish(PcRun& run, QString* msgOut);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  void message(const QString& text);
  QString num(const QString& text) const;
  Database& db_;
  Logs& logs_;
  AppLog appLog_;
  QString programName_;
  bool ibis_;
  QString lastMessage_;
};

}  // namespace qz::hq
