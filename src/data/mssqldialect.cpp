/*
 * Translates SQL Server statement text into SQLite or PostgreSQL text in one scan. Nesting is
 * built once over the whole text and records where each '(' closes and where its top-level commas
 * are. Translator::run walks a range of the text: it copies quoted runs and comments unchanged,
 * turns SELECT TOP n into a trailing LIMIT n, and hands known calls to rewrite. rewrite translates
 * each argument by calling run again on that argument's range. Binder keeps the output growing
 * linearly by binding an argument that already holds copied text in a sub-select instead of
 * copying it again. translateMsSql checks the size and nesting depth before any translation runs.
 */
#include "data/mssqldialect.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace qz {

namespace {

// Digits count as word characters, so a number is read as one word. The characters '@', '#' and
// '$' also count, so names such as @x or #tmp stay whole.
bool isWordChar(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#') ||
         c == QLatin1Char('$');
}

// Index just past a quoted run or comment starting at i, or i when none starts there.
qsizetype skipOpaque(const QString& s, qsizetype i) {
  const qsizetype n = s.size();
  const QChar c = s.at(i);
  // Single quotes, double quotes and '[' each run to their closer. A doubled quote inside a string
  // or a double-quoted name (it''s) is an escape and is skipped as a pair, but the first ']'
  // always ends a bracketed name.
  if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
    const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
    qsizetype j = i + 1;
    while (j < n) {
      if (s.at(j) == close) {
        if (close != QLatin1Char(']') && j + 1 < n && s.at(j + 1) == close) {
          j += 2;
          continue;
        }
        return j + 1;
      }
      ++j;
    }
    // An unterminated quote or bracket takes in the rest of the text.
    return n;
  }
  if (c == QLatin1Char('-') && i + 1 < n && s.at(i + 1) == QLatin1Char('-')) {
    // A line comment ends before its newline, so the newline is then copied as ordinary text.
    const qsizetype e = s.indexOf(QLatin1Char('\n'), i);
    return e < 0 ? n : e;
  }
  if (c == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('*')) {
    const qsizetype e = s.indexOf(QLatin1String("*/"), i + 2);
    return e < 0 ? n : e + 2;
  }
  // Returning i unchanged tells callers that ordinary text starts here.
  return i;
}

// SQL Server date parts and their abbreviations.
QString datePart(const QString& p) {
  // Case, spaces and quotes are dropped first, so 'MM', "mm" and mm all match.
  const QString u = p.trimmed().toLower().remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
  if (u == QLatin1String("year") || u == QLatin1String("yy") || u == QLatin1String("yyyy"))
    return QStringLiteral("year");
  if (u == QLatin1String("quarter") || u == QLatin1String("qq") || u == QLatin1String("q"))
    return QStringLiteral("quarter");
  if (u == QLatin1String("month") || u == QLatin1String("mm") || u == QLatin1String("m"))
    return QStringLiteral("month");
  if (u == QLatin1String("week") || u == QLatin1String("wk") || u == QLatin1String("ww")) return QStringLiteral("week");
  // dayofyear and weekday are treated as day, so DATEADD moves by days and DATEDIFF counts day
  // boundaries for them.
  if (u == QLatin1String("day") || u == QLatin1String("dd") || u == QLatin1String("d") ||
      u == QLatin1String("dayofyear") || u == QLatin1String("dy") || u == QLatin1String("y") ||
      u == QLatin1String("weekday") || u == QLatin1String("dw"))
    return QStringLiteral("day");
  if (u == QLatin1String("hour") || u == QLatin1String("hh")) return QStringLiteral("hour");
  if (u == QLatin1String("minute") || u == QLatin1String("mi") || u == QLatin1String("n"))
    return QStringLiteral("minute");
  if (u == QLatin1String("second") || u == QLatin1String("ss") || u == QLatin1String("s"))
    return QStringLiteral("second");
  // An empty result makes the caller refuse the rewrite, and the call is then copied as written.
  return QString();
}

// Where every '(' closes and where its top-level commas are, found in one
// pass, so that a call's arguments are known without scanning them again.
struct Nesting {
  // Only positions that hold a '(' get an entry. Example: in f(a,b(c,d),e), close[1] is 12 and
  // close[5] is 9.
  std::vector<qsizetype> close;      // index of the matching ')' (-1: none)
  // Same example: nextComma[1] is 3, nextComma[3] is 10 and nextComma[10] is -1. Inside the inner
  // call, nextComma[5] is 7.
  std::vector<qsizetype> nextComma;  // '(' -> its first comma, ',' -> the next one at its level (-1: none)
  // The largest stack size reached; translateMsSql compares it with kMaxSqlNesting.
  int maxDepth = 0;

  explicit Nesting(const QString& s) : close(s.size(), -1), nextComma(s.size(), -1) {
    struct Open {
      qsizetype at;
      qsizetype lastComma;
    };
    std::vector<Open> stack;
    const qsizetype n = s.size();
    // Quoted runs and comments are skipped, so parentheses and commas inside them never count.
    for (qsizetype i = 0; i < n;) {
      const qsizetype k = skipOpaque(s, i);
      if (k != i) {
        i = k;
        continue;
      }
      const QChar c = s.at(i);
      if (c == QLatin1Char('(')) {
        stack.push_back({i, -1});
        maxDepth = std::max(maxDepth, static_cast<int>(stack.size()));
      } else if (c == QLatin1Char(')') && !stack.empty()) {
        close[stack.back().at] = i;
        stack.pop_back();
      } else if (c == QLatin1Char(',') && !stack.empty()) {
        Open& o = stack.back();
        // The first comma at a level is linked from the '(' itself; each later comma is linked
        // from the previous one.
        nextComma[o.lastComma < 0 ? o.at : o.lastComma] = i;
        o.lastComma = i;
      }
      ++i;
    }
  }
};

// A translated piece; dup when it holds a text that a rewrite copied more
// than once (such a piece is never copied again, but bound once instead).
struct Piece {
  QString text;
  bool dup = false;
};

// Keeps a reference to the source text, so that text must outlive the translator.
class Translator {
 public:
  Translator(const QString& s, SqlTarget t) : s_(s), nest_(s), pg_(t == SqlTarget::Postgres) {}

  int depth() const { return nest_.maxDepth; }
  QString run() { return run(0, s_.size()).text; }

 private:
  struct Range {
    qsizetype from, to;
  };

  // The arguments of the call whose '(' is at open; end gets the index past ')'.
  bool callArgs(qsizetype open, QList<Range>* args, qsizetype* end) const {
    const qsizetype close = nest_.close[open];
    // An unclosed '(' is never treated as a call.
    if (close < 0) return false;
    // Each argument without its surrounding spaces.
    auto add = [&](qsizetype from, qsizetype to) {
      while (from < to && s_.at(from).isSpace()) ++from;
      while (to > from && s_.at(to - 1).isSpace()) --to;
      args->append({from, to});
    };
    qsizetype from = open + 1;
    // Follows the comma chain of this '(' only, so commas inside nested calls are passed over. An
    // empty call f() still yields one empty argument.
    for (qsizetype c = nest_.nextComma[open]; c >= 0; c = nest_.nextComma[c]) {
      add(from, c);
      from = c + 1;
    }
    add(from, close);
    *end = close + 1;
    return true;
  }

  // Untranslated source text, used where an argument is a date part, a type name or a style rather
  // than an expression.
  QString raw(Range r) const { return s_.mid(r.from, r.to - r.from); }

  qsizetype skipSpace(qsizetype i, qsizetype to) const {
    while (i < to && s_.at(i).isSpace()) ++i;
    return i;
  }
  qsizetype wordEnd(qsizetype i, qsizetype to) const {
    while (i < to && isWordChar(s_.at(i))) ++i;
    return i;
  }

  // SELECT [DISTINCT|ALL] TOP n | TOP (n) (no PERCENT): from `next`, the
  // first word after SELECT, up to `to`. When it is one, *lead is what the
  // SELECT becomes ("SELECT DISTINCT "), *limit the n and *resume where the
  // statement goes on after the TOP.
  bool selectTop(QStringView select, qsizetype next, qsizetype to, QString* lead, QString* limit,
                 qsizetype* resume) const {
    const QString& s = s_;
    const qsizetype n = to;
    qsizetype j = next;
    *lead = select.toString() + QLatin1Char(' ');
    qsizetype we = wordEnd(j, n);
    const QStringView w2 = QStringView(s).mid(j, we - j);
    if (w2.compare(QLatin1String("DISTINCT"), Qt::CaseInsensitive) == 0 ||
        w2.compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0) {
      *lead += w2.toString() + QLatin1Char(' ');
      j = skipSpace(we, n);
      we = wordEnd(j, n);
    }
    // Anything other than TOP here, for example a column name, leaves the SELECT untranslated.
    if (QStringView(s).mid(j, we - j).compare(QLatin1String("TOP"), Qt::CaseInsensitive) != 0) return false;
    qsizetype p = skipSpace(we, n);
    const bool paren = p < n && s.at(p) == QLatin1Char('(');
    if (paren) p = skipSpace(p + 1, n);
    qsizetype d = p;
    while (d < n && s.at(d).isDigit()) ++d;
    qsizetype after = d;
    if (paren) {
      after = skipSpace(d, n);
      // A '(' without its ')' sets after to -1, which the next check refuses.
      after = after < n && s.at(after) == QLatin1Char(')') ? after + 1 : -1;
    }
    // A count that is not made of digits, such as TOP @n or TOP (@n), is left as written.
    if (d <= p || after <= 0) return false;
    const qsizetype pe = skipSpace(after, n), pw = wordEnd(pe, n);
    // TOP n PERCENT is refused because LIMIT only takes a row count.
    if (QStringView(s).mid(pe, pw - pe).compare(QLatin1String("PERCENT"), Qt::CaseInsensitive) == 0) return false;
    *limit = s.mid(p, d - p);
    *resume = skipSpace(after, n);
    return true;
  }

  // The call of `word` whose '(' is at open, when it ends before `to` and
  // the dialect rewrites it: the rewritten text and *end past its ')'.
  bool rewriteCall(QStringView word, qsizetype open, qsizetype to, Piece* rewritten, qsizetype* end) {
    QList<Range> args;
    // The name is upper-cased so matching ignores case. A call whose ')' lies past the range being
    // translated is not rewritten.
    return callArgs(open, &args, end) && *end <= to && rewrite(word.toString().toUpper(), args, rewritten);
  }

  // Limit records the paren depth at which a SELECT TOP appeared. flush inserts LIMIT for every
  // pending entry at that depth or deeper. Example: SELECT * FROM (SELECT TOP 3 x FROM t) q
  // records depth 1. The ')' calls flush(1) before depth drops, giving (SELECT x FROM t LIMIT 3)
  // q.
  Piece run(qsizetype from, qsizetype to) {
    const QString& s = s_;
    Piece result;
    QString& out = result.text;
    out.reserve(to - from + 16);
    struct Limit {
      int depth;
      QString n;
    };
    QList<Limit> limits;
    int depth = 0;
    auto flush = [&](int atDepth) {
      while (!limits.isEmpty() && limits.last().depth >= atDepth) {
        // Before trailing spaces, so "... ) " reads naturally.
        qsizetype cut = out.size();
        while (cut > 0 && out.at(cut - 1).isSpace()) --cut;
        out.insert(cut, QStringLiteral(" LIMIT ") + limits.takeLast().n);
      }
    };
    qsizetype i = from;
    const qsizetype n = to;
    while (i < n) {
      // Clamped so that an opaque run never copies text past the end of the range.
      const qsizetype k = std::min(skipOpaque(s, i), n);
      if (k != i) {
        out += QStringView(s).mid(i, k - i);
        i = k;
        continue;
      }
      const QChar c = s.at(i);
      // Depth is counted from the start of this range, and each argument range starts again at 0.
      if (c == QLatin1Char('(')) {
        ++depth;
      } else if (c == QLatin1Char(')')) {
        flush(depth);
        --depth;
      } else if (c == QLatin1Char(';')) {
        flush(0);
      }
      // Punctuation, and a character inside a word or after a qualifier's dot.
      if (c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(';') || !isWordChar(c) ||
          (i > from && (isWordChar(s.at(i - 1)) || s.at(i - 1) == QLatin1Char('.')))) {
        out += c;
        ++i;
        continue;
      }
      const qsizetype e = wordEnd(i, n);
      const QStringView word = QStringView(s).mid(i, e - i);
      const qsizetype next = skipSpace(e, n);
      // SELECT is checked before calls, so SELECT (...) is never passed to rewrite.
      if (word.compare(QLatin1String("SELECT"), Qt::CaseInsensitive) == 0) {
        QString lead, limit;
        // On success, selectTop moves i directly past the TOP clause.
        if (selectTop(word, next, n, &lead, &limit, &i)) {
          limits.append({depth, limit});
          out += lead;
        } else {
          out += word;
          i = e;
        }
        continue;
      }
      Piece rewritten;
      qsizetype end = 0;
      // Spaces between the name and '(' are allowed, so ISNULL (a, b) is also rewritten.
      if (next < n && s.at(next) == QLatin1Char('(') && rewriteCall(word, next, n, &rewritten, &end)) {
        out += rewritten.text;
        // The dup flag passes upward, so an enclosing template knows this text already holds
        // copies.
        result.dup = result.dup || rewritten.dup;
        i = end;
        continue;
      }
      // A function that is not rewritten keeps its name, and the loop goes on into its '(' and
      // translates the calls in its arguments.
      out += word;
      i = e;
    }
    flush(0);
    return result;
  }

  // Binds the pieces a template uses more than once: a piece that already
  // holds copies is computed once in a sub-select and named, so that nested
  // calls grow the text linearly, not by a factor per level.
  class Binder {
   public:
    explicit Binder(int* serial) : serial_(serial) {}
    // The text to put where the template uses p more than once.
    QString many(const Piece& p) {
      // Even a piece that a part's expression happens to use only once is marked copied here, so
      // the result counts as dup.
      if (!p.dup) {
        copied_ = true;
        return QLatin1Char('(') + p.text + QLatin1Char(')');
      }
      // Bound once; the result still holds it, so it is never copied either.
      inner_ = true;
      // serial_ is shared by every Binder of one Translator, so the qz_a and qz_b names are unique
      // within a statement.
      const QString name = QStringLiteral("qz_a%1").arg(++*serial_);
      binds_ << p.text + QStringLiteral(" AS ") + name;
      return name;
    }
    QString once(const Piece& p) {
      inner_ = inner_ || p.dup;
      return p.text;
    }
    Piece wrap(const QString& expr) const {
      Piece out;
      out.dup = copied_ || inner_;
      // When nothing was bound, the expression is returned without a sub-select.
      out.text = binds_.isEmpty() ? expr
                                  // LIMIT/OFFSET keep the engines from merging the sub-select
                                  // into its user, which would copy the bound text again.
                                  : QStringLiteral("(SELECT %1 FROM (SELECT %2 LIMIT 1 OFFSET 0) AS qz_b%3)")
                                        .arg(expr, binds_.join(QStringLiteral(", ")), QString::number(++*serial_));
      return out;
    }

   private:
    int* serial_;
    QStringList binds_;
    bool copied_ = false;
    bool inner_ = false;
  };

  // A date value as the engine reads it: SQLite date texts may use '/'.
  QString date(const QString& x) const {
    // SQLite's date functions need '-' separators, so slashes are replaced. PostgreSQL casts the
    // value to a timestamp instead.
    return pg_ ? QStringLiteral("CAST(%1 AS timestamp)").arg(x) : QStringLiteral("replace(%1, '/', '-')").arg(x);
  }

  // Returning false leaves i where it was: run then copies the name and translates the arguments
  // in place.
  bool rewrite(const QString& fn, const QList<Range>& a, Piece* out) {
    // Each argument is translated once, and only once the call is known to be rewritten.
    auto arg = [&](int i) { return run(a.at(i).from, a.at(i).to); };
    Binder b(&serial_);
    // Only exactly two arguments are rewritten; any other count is left as written.
    if (fn == QLatin1String("ISNULL") && a.size() == 2) {
      const Piece x = arg(0), y = arg(1);
      *out = b.wrap(QStringLiteral("COALESCE(%1, %2)").arg(b.once(x), b.once(y)));
      return true;
    }
    // SQL Server takes (needle, haystack), while INSTR and STRPOS take (haystack, needle), so the
    // order is swapped below.
    if (fn == QLatin1String("CHARINDEX") && (a.size() == 2 || a.size() == 3)) {
      const Piece find = arg(0), in = arg(1);
      const QString pos = pg_ ? QStringLiteral("STRPOS(%1, %2)") : QStringLiteral("INSTR(%1, %2)");
      if (a.size() == 2) {
        *out = b.wrap(pos.arg(b.once(in), b.once(find)));
        return true;
      }
      const Piece start = arg(2);
      // Every piece is used more than once, because the start goes into from twice and p appears
      // twice in the result. Example: CHARINDEX('b', 'abcb', 3) searches 'cb', finds 2, and
      // returns 2 + 3 - 1 = 4. A miss returns 0.
      const QString f = b.many(find), t = b.many(in), st = b.many(start);
      const QString from = QStringLiteral("(CASE WHEN %1 > 1 THEN %1 ELSE 1 END)").arg(st);
      const QString p = pos.arg(QStringLiteral("SUBSTR(%1, %2)").arg(t, from), f);
      *out = b.wrap(QStringLiteral("(CASE WHEN %1 > 0 THEN %1 + %2 - 1 ELSE 0 END)").arg(p, from));
      return true;
    }
    if (fn == QLatin1String("DATEADD") && a.size() == 3) {
      // The part is read from raw text before any argument is translated, so an unknown part
      // refuses the call early.
      const QString part = datePart(raw(a.at(0)));
      if (part.isEmpty()) return false;
      const Piece n = arg(1), d = arg(2);
      QString amount = QStringLiteral("(%1)").arg(b.once(n));
      QString unit = part;
      // Quarters and weeks become months and days. Example: DATEADD(week, 2, d) on SQLite gives
      // datetime(replace(d, '/', '-'), ((2) * 7) || ' days').
      if (part == QLatin1String("quarter")) {
        amount += QStringLiteral(" * 3");
        unit = QStringLiteral("month");
      } else if (part == QLatin1String("week")) {
        amount += QStringLiteral(" * 7");
        unit = QStringLiteral("day");
      }
      if (pg_) *out = b.wrap(QStringLiteral("(%1 + (%2) * INTERVAL '1 %3')").arg(date(b.once(d)), amount, unit));
      else
        *out =
            b.wrap(QStringLiteral("datetime(%1, (%2) || ' %3')").arg(date(b.once(d)), amount, unit + QLatin1Char('s')));
      return true;
    }
    // The second argument is the start and the third the end; both diff builders return end minus
    // start.
    if (fn == QLatin1String("DATEDIFF") && a.size() == 3) {
      const QString part = datePart(raw(a.at(0)));
      if (part.isEmpty()) return false;
      const Piece x = arg(1), y = arg(2);
      // Some parts use each date more than once.
      const QString dx = date(b.many(x)), dy = date(b.many(y));
      *out = b.wrap(pg_ ? pgDiff(part, dx, dy) : sqliteDiff(part, dx, dy));
      return true;
    }
    if (fn == QLatin1String("CONVERT") && (a.size() == 2 || a.size() == 3)) {
      // Example: nvarchar(20) splits into type nvarchar and length 20. decimal(10,2) keeps the
      // length 10,2.
      QString type = raw(a.at(0)).simplified();
      QString length;
      const qsizetype lp = type.indexOf(QLatin1Char('('));
      if (lp > 0) {
        length = type.mid(lp + 1).remove(QLatin1Char(')')).trimmed();
        type = type.left(lp).trimmed();
      }
      const QString t = type.toLower();
      // Any type name ending in char, as well as text and ntext, counts as text.
      const bool text = t.endsWith(QLatin1String("char")) || t == QLatin1String("text") || t == QLatin1String("ntext");
      QString f;
      // A style only matters when converting to text. A style that is unknown or not a number
      // parses to an unknown value and refuses the rewrite. A style given with a non-text type is
      // ignored.
      if (a.size() == 3 && text) {
        f = styleFormat(raw(a.at(2)).toInt());
        if (f.isEmpty()) return false;
      }
      QString value = b.once(arg(1));
      if (a.size() == 3 && text) {
        value = pg_ ? QStringLiteral("to_char(%1, '%2')").arg(date(value), f)
                    : QStringLiteral("strftime('%2', %1)").arg(date(value), f);
      } else {
        value = QStringLiteral("CAST(%1 AS %2)").arg(value, castType(t, length));
      }
      // Example: CONVERT(varchar(10), d, 120) on SQLite gives SUBSTR(strftime('%Y-%m-%d %H:%M:%S',
      // replace(d, '/', '-')), 1, 10).
      if (text && !length.isEmpty() && length.toLower() != QLatin1String("max"))
        value = QStringLiteral("SUBSTR(%1, 1, %2)").arg(value, length);
      *out = b.wrap(value);
      return true;
    }
    return false;
  }

  // Unknown type names pass through in lower case. On SQLite, dates and datetimes become TEXT.
  QString castType(const QString& t, const QString& length) const {
    if (t.endsWith(QLatin1String("char")) || t == QLatin1String("text") || t == QLatin1String("ntext"))
      return pg_ ? QStringLiteral("varchar") : QStringLiteral("TEXT");
    if (t == QLatin1String("int") || t == QLatin1String("integer") || t == QLatin1String("bigint") ||
        t == QLatin1String("smallint") || t == QLatin1String("tinyint"))
      return pg_ ? QStringLiteral("bigint") : QStringLiteral("INTEGER");
    if (t == QLatin1String("float") || t == QLatin1String("real") || t == QLatin1String("money"))
      return pg_ ? QStringLiteral("double precision") : QStringLiteral("REAL");
    if (t == QLatin1String("decimal") || t == QLatin1String("numeric"))
      return pg_ ? (length.isEmpty() ? QStringLiteral("numeric") : QStringLiteral("numeric(%1)").arg(length))
                 : QStringLiteral("NUMERIC");
    if (t == QLatin1String("datetime") || t == QLatin1String("smalldatetime") || t == QLatin1String("datetime2"))
      return pg_ ? QStringLiteral("timestamp") : QStringLiteral("TEXT");
    if (t == QLatin1String("date")) return pg_ ? QStringLiteral("date") : QStringLiteral("TEXT");
    return t;
  }

  // The text of the common CONVERT date styles (SQLite strftime or PostgreSQL to_char).
  QString styleFormat(int style) const {
    // In SQLite, %f already gives seconds with their fraction, so style 121 needs no separate
    // milliseconds field.
    switch (style) {
      case 23:
        return pg_ ? QStringLiteral("YYYY-MM-DD") : QStringLiteral("%Y-%m-%d");
      case 101:
        return pg_ ? QStringLiteral("MM/DD/YYYY") : QStringLiteral("%m/%d/%Y");
      case 102:
        return pg_ ? QStringLiteral("YYYY.MM.DD") : QStringLiteral("%Y.%m.%d");
      case 108:
      case 8:
        return pg_ ? QStringLiteral("HH24:MI:SS") : QStringLiteral("%H:%M:%S");
      case 111:
        return pg_ ? QStringLiteral("YYYY/MM/DD") : QStringLiteral("%Y/%m/%d");
      case 112:
        return pg_ ? QStringLiteral("YYYYMMDD") : QStringLiteral("%Y%m%d");
      case 120:
      case 20:
        return pg_ ? QStringLiteral("YYYY-MM-DD HH24:MI:SS") : QStringLiteral("%Y-%m-%d %H:%M:%S");
      case 121:
      case 21:
        return pg_ ? QStringLiteral("YYYY-MM-DD HH24:MI:SS.MS") : QStringLiteral("%Y-%m-%d %H:%M:%f");
      default:
        return QString();
    }
  }

  // Each builder returns end minus start, counted in whole unit boundaries.
  static QString sqliteDiff(const QString& part, const QString& a, const QString& b) {
    auto num = [](const QString& fmt, const QString& x) {
      return QStringLiteral("CAST(strftime('%1', %2) AS INTEGER)").arg(fmt, x);
    };
    auto months = [&](const QString& x) {
      return QStringLiteral("(%1 * 12 + %2)").arg(num(QStringLiteral("%Y"), x), num(QStringLiteral("%m"), x));
    };
    auto truncDays = [](const QString& fmt, const QString& x) {
      return QStringLiteral("julianday(strftime('%1', %2))").arg(fmt, x);
    };
    if (part == QLatin1String("year"))
      return QStringLiteral("(%1 - %2)").arg(num(QStringLiteral("%Y"), b), num(QStringLiteral("%Y"), a));
    // Months 1 to 3 give quarter 0 of their year, and months 4 to 6 give quarter 1.
    if (part == QLatin1String("quarter"))
      return QStringLiteral("((%1 * 4 + (%2 - 1) / 3) - (%3 * 4 + (%4 - 1) / 3))")
          .arg(num(QStringLiteral("%Y"), b), num(QStringLiteral("%m"), b), num(QStringLiteral("%Y"), a),
               num(QStringLiteral("%m"), a));
    if (part == QLatin1String("month")) return QStringLiteral("(%1 - %2)").arg(months(b), months(a));
    // Weeks start on Sunday, as SQL Server's default first day.
    if (part == QLatin1String("week"))
      return QStringLiteral(
                 "CAST(round((julianday(date(%1, '-' || strftime('%w', %1) || ' days')) - "
                 "julianday(date(%2, '-' || strftime('%w', %2) || ' days'))) / 7) AS INTEGER)")
          .arg(b, a);
    struct Unit {
      const char* part;
      const char* fmt;
      int perDay;
    };
    static const Unit units[] = {{"day", "%Y-%m-%d", 1},
                                 {"hour", "%Y-%m-%d %H:00:00", 24},
                                 {"minute", "%Y-%m-%d %H:%M:00", 1440},
                                 {"second", "%Y-%m-%d %H:%M:%S", 86400}};
    // Both dates are cut down to the unit, and the julianday difference is scaled by perDay and
    // rounded. Example for hour: 10:59 and 11:01 cut to 10:00 and 11:00, so 1/24 day times 24
    // gives 1.
    for (const Unit& u : units)
      if (part == QLatin1String(u.part))
        return QStringLiteral("CAST(round((%1 - %2) * %3) AS INTEGER)")
            .arg(truncDays(QLatin1String(u.fmt), b), truncDays(QLatin1String(u.fmt), a), QString::number(u.perDay));
    return QString();
  }

  static QString pgDiff(const QString& part, const QString& a, const QString& b) {
    auto ex = [](const char* f, const QString& x) {
      return QStringLiteral("CAST(EXTRACT(%1 FROM %2) AS bigint)").arg(QLatin1String(f), x);
    };
    if (part == QLatin1String("year")) return QStringLiteral("(%1 - %2)").arg(ex("YEAR", b), ex("YEAR", a));
    if (part == QLatin1String("quarter"))
      return QStringLiteral("((%1 * 4 + %2) - (%3 * 4 + %4))")
          .arg(ex("YEAR", b), ex("QUARTER", b), ex("YEAR", a), ex("QUARTER", a));
    if (part == QLatin1String("month"))
      return QStringLiteral("((%1 * 12 + %2) - (%3 * 12 + %4))")
          .arg(ex("YEAR", b), ex("MONTH", b), ex("YEAR", a), ex("MONTH", a));
    // Subtracting the day-of-week number (0 on Sunday) moves each date back to its Sunday.
    // Subtracting two dates gives whole days, which are then divided by 7.
    if (part == QLatin1String("week"))
      return QStringLiteral(
                 "CAST((CAST(%1 AS date) - CAST(EXTRACT(DOW FROM %1) AS int) - "
                 "(CAST(%2 AS date) - CAST(EXTRACT(DOW FROM %2) AS int))) / 7 AS bigint)")
          .arg(b, a);
    if (part == QLatin1String("day"))
      return QStringLiteral("CAST(CAST(%1 AS date) - CAST(%2 AS date) AS bigint)").arg(b, a);
    // The remaining parts are hour, minute and second. Example for minute: 10:00:59 to 10:01:00
    // truncate one minute apart, so 60 seconds / 60 gives 1.
    const char* unit = part == QLatin1String("hour") ? "hour" : part == QLatin1String("minute") ? "minute" : "second";
    const int secs = part == QLatin1String("hour") ? 3600 : part == QLatin1String("minute") ? 60 : 1;
    return QStringLiteral("CAST(EXTRACT(EPOCH FROM date_trunc('%1', %2) - date_trunc('%1', %3)) / %4 AS bigint)")
        .arg(QLatin1String(unit), b, a, QString::number(secs));
  }

  // A reference to the text passed to translateMsSql.
  const QString& s_;
  Nesting nest_;
  bool pg_;
  int serial_ = 0;
};

}  // namespace

Result<QString> translateMsSql(const QString& sql, SqlTarget target) {
  // The size check runs before Nesting allocates two entries per character.
  if (const Status fits = checkTerminalSqlSize(sql); !fits) return fits;
  Translator t(sql, target);
  // Depth is checked before run, because each nested rewritten call recurses once more.
  if (t.depth() > kMaxSqlNesting)
    return Status::Error(QStringLiteral("SQL 指令的括號層數超過 %1 層").arg(kMaxSqlNesting));
  return t.run();
}

Status checkTerminalSqlSize(const QString& sql) {
  // Counted as the UTF-8 text the engine gets; a QChar is at most 3 bytes of it.
  if (sql.size() * 3 > kMaxSqlBytes && sql.toUtf8().size() > kMaxSqlBytes)
    return Status::Error(QStringLiteral("SQL 指令超過 %1 KB").arg(kMaxSqlBytes / 1024));
  return Status::Ok();
}

}  // namespace qz
