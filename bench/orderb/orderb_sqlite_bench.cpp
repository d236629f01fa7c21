// Baseline for the ORDERB load test: the statements one posting runs (the
// open-order look-up; for a table's first posting the numbering, the ORDERH
// insert and the TBLINFO count, later the open order's amount; three ORDERI
// inserts), done as plain SQLite transactions on the store schema with one
// connection and no service in between. Prints orders per second and latency p50/p99.
//
//   orderb_sqlite_bench --schema schema/sqlite/store.sql [--orders 2000] [--tables 32] [--db FILE]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Times the database work of one ORDERB posting as plain SQLite, with no service in between. The
// tool parses its flags, runs the whole schema script into a freshly deleted database file, and
// seeds one TBLINFO row and one xxNO counter per table. It then runs the postings round-robin over
// the tables, each as a single BEGIN IMMEDIATE … COMMIT transaction. Every statement goes through
// run(), and the && chain stops the posting at the first failure. Per-posting wall times are
// sorted so percentiles can be read from them, and the database file is deleted at the end.
bool run(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n  %s\n", err ? err : "?", sql.c_str());
    sqlite3_free(err);
    return false;
  }
  return true;
}

// Nothing inside the value is escaped, so callers pass only values with no single quote, such as
// T7 or T7-1.
std::string quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace

int main(int argc, char** argv) {
  std::string schema, file = "/tmp/orderb_bench.db";
  int orders = 2000, tables = 32;
  // Flags are read as flag/value pairs. Unknown flags are skipped along with their value, a final
  // flag with no value is ignored, and atoi turns a non-numeric value into 0.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--schema") schema = argv[i + 1];
    else if (a == "--orders") orders = std::atoi(argv[i + 1]);
    else if (a == "--tables") tables = std::atoi(argv[i + 1]);
    else if (a == "--db") file = argv[i + 1];
  }
  if (schema.empty()) {
    std::fprintf(stderr, "usage: %s --schema store.sql [--orders N] [--tables T] [--db FILE]\n", argv[0]);
    return 2;
  }
  std::ifstream in(schema);
  std::stringstream ss;
  ss << in.rdbuf();
  // Deleting the file before opening makes every run start from an empty database built only from
  // the schema script.
  std::remove(file.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return 1;
  // With the 30 s busy timeout, a lock held by another connection makes statements wait instead of
  // failing with SQLITE_BUSY.
  sqlite3_busy_timeout(db, 30000);
  // A single sqlite3_exec call runs every statement in the schema text in order.
  if (!run(db, ss.str())) return 1;
  // The code built here is '05' followed by t+10, so t=0 gives '0510'. The posting loop rebuilds
  // the same code from n % tables + 10, so each table's numbering UPDATE finds its row.
  for (int t = 0; t < tables; ++t) {
    run(db, "INSERT INTO TBLINFO (AreaNo, TblNo, TblName, TblSeat, SeqCount) VALUES (5, " + std::to_string(t + 1) +
                ", 'T" + std::to_string(t + 1) + "', 4, 0)");
    run(db, "INSERT INTO xxNO (NoCode, NoBy, NoNext) VALUES ('05" + std::to_string(t + 10) + "', '20240501', 1)");
  }

  std::vector<double> lat;
  lat.reserve(orders);
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < orders; ++n) {
    const auto t0 = std::chrono::steady_clock::now();
    // Tables are used round-robin: with 32 tables, posting 33 (n=32) goes to T1 again and n=33
    // goes to T2.
    const std::string tbl = "T" + std::to_string(n % tables + 1);
    // Only the first round of tables postings creates an ORDERH row. Every later posting for that
    // table updates the row created in that first round.
    const bool first = n < tables;  // later postings extend the table's open order
    // Every table has the single order id "<table>-1", so the first and later postings all address
    // the same order.
    const std::string pid = tbl + "-1";
    // BEGIN IMMEDIATE takes the write lock at the start of the transaction. If any later statement
    // fails, the chain also skips COMMIT and main returns with the transaction still open.
    bool ok = run(db, "BEGIN IMMEDIATE");
    // run() passes no callback, so the rows are stepped through and then discarded. Only the cost
    // of the query is measured.
    ok = ok && run(db,
                   "SELECT Rno, OrderPID, TblSeq FROM OrderH WHERE (opdate is null or opdate = '2024-05-01') "
                   "AND BillTime = '' AND TblName = " +
                       quote(tbl) +
                       " AND OrderDate = '2024-05-01' "
                       "ORDER BY tblseq desc");
    if (first) {
      // Numbering: the next number of the table's code and the free-id check.
      ok = ok && run(db, "UPDATE xxNO SET NoNext = NoNext + 1 WHERE NoCode = '05" + std::to_string(n % tables + 10) +
                             "' AND NoBy = '20240501'");
      ok = ok && run(db, "SELECT OrderPID FROM OrderH WHERE OrderDate = '2024-05-01' AND OrderPID = " + quote(pid));
      ok = ok && run(db,
                     "INSERT INTO ORDERH (OPDate, OrderPID, OrderDate, AreaNo, TblNo, TblName, TblSeq, OrderAmt, "
                     "CheckNo, BillTime, CustTotal, ServID, UserID, Remark, POSID, StoreID, FileDate) VALUES (NULL, " +
                         quote(pid) + ", '2024-05-01', 5, 1, " + quote(tbl) +
                         ", 1, 90, '', '', 2, 'W01', 'W01', '', 'P01', '', strftime('%Y-%m-%d %H:%M:%S', 'now', "
                         "'localtime'))");
      ok = ok && run(db, "SELECT last_insert_rowid()");
      ok = ok && run(db, "UPDATE TBLINFO SET SeqCount = SeqCount + 1 WHERE TblName = " + quote(tbl));
    } else {
      ok = ok && run(db, "UPDATE OrderH SET OrderAmt = orderamt + 90 WHERE OrderPID = " + quote(pid) +
                             " AND OrderDate = '2024-05-01'");
      ok = ok && run(db, "SELECT Max(OrderTime) FROM ORDERI WHERE OPDate is NULL AND OrderPID = " + quote(pid) +
                             " AND OrderDate = '2024-05-01'");
    }
    // The three items get ListNo 1, 2 and 3. The loop condition ends the loop at the first failed
    // insert.
    for (int l = 1; l <= 3 && ok; ++l) {
      ok = run(db,
               "INSERT INTO ORDERI (OPDate, OrderPID, OrderDate, OrderTime, TblName, TblSeq, TypeNo, ListNo, "
               "ItemName, ItemType, Price, Qty, Amt, PriceType, PriceCap, KPort, POSID, DelMark, KPMark, Remark, "
               "ItemCode, OrderUserID, RefCheckNo, RefKPType, ServType, KSMark, StoreID, UpdDate, FileDate) VALUES "
               "(NULL, " +
                   quote(pid) + ", '2024-05-01', '12:00:00', " + quote(tbl) + ", 1, 1, " + std::to_string(l) +
                   ", 'item', 'A1', 30, 1, 30, '1', '', 'PK', 'P01', '', '', '', 'C1', 'W01', "
                   "'', 'K', '', '', '', NULL, strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))") &&
           run(db, "SELECT last_insert_rowid()");
    }
    ok = ok && run(db, "COMMIT");
    if (!ok) return 1;
    // This is the latency of one posting in milliseconds, taken from BEGIN to COMMIT.
    lat.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::sort(lat.begin(), lat.end());
  // The index is p × count, truncated and capped at the last element. With 2000 samples, p50 reads
  // index 1000 and p99 reads index 1980.
  auto pct = [&lat](double p) { return lat[std::min(lat.size() - 1, static_cast<size_t>(p * lat.size()))]; };
  std::printf("raw sqlite transactions: orders=%d  %.1f orders/s  p50=%.2f ms  p99=%.2f ms\n", orders, orders / secs,
              pct(0.50), pct(0.99));
  sqlite3_close(db);
  std::remove(file.c_str());
  return 0;
}
