#include "data/mssqldialect.h"

#include <QStringList>

namespace qz {

namespace {

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#') || c == QLatin1Char('$'); }

// Index just past a quoted run or comment starting at i, or i when none starts there.
qsizetype skipOpaque(const QString& s, qsizetype i) {
  const qsizetype n = s.size();
  const QChar c = s.at(i);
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
    return n;
  }
  if (c == QLatin1Char('-') && i + 1 < n && s.at(i + 1) == QLatin1Char('-')) {
    const qsizetype e = s.indexOf(QLatin1Char('\n'), i);
    return e < 0 ? n : e;
  }
  if (c == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('*')) {
    const qsizetype e = s.indexOf(QLatin1String("*/"), i + 2);
    return e < 0 ? n : e + 2;
  }
  return i;
}

qsizetype skipSpace(const QString& s, qsizetype i) {
  while (i < s.size() && s.at(i).isSpace()) ++i;
  return i;
}

// The arguments of a call whose '(' is at open; end gets the index past ')'.
bool callArgs(const QString& s, qsizetype open, QStringList* args, qsizetype* end) {
  int depth = 0;
  qsizetype start = open + 1;
  for (qsizetype i = open; i < s.size();) {
    const qsizetype k = skipOpaque(s, i);
    if (k != i) {
      i = k;
      continue;
    }
    const QChar c = s.at(i);
    if (c == QLatin1Char('(')) {
      ++depth;
    } else if (c == QLatin1Char(')')) {
      if (--depth == 0) {
        args->append(s.mid(start, i - start).trimmed());
        *end = i + 1;
        return true;
      }
    } else if (c == QLatin1Char(',') && depth == 1) {
      args->append(s.mid(start, i - start).trimmed());
      start = i + 1;
    }
    ++i;
  }
  return false;
}

// SQL Server date parts and their abbreviations.
QString datePart(const QString& p) {
  const QString u = p.trimmed().toLower().remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
  if (u == QLatin1String("year") || u == QLatin1String("yy") || u == QLatin1String("yyyy")) return QStringLiteral("year");
  if (u == QLatin1String("quarter") || u == QLatin1String("qq") || u == QLatin1String("q")) return QStringLiteral("quarter");
  if (u == QLatin1String("month") || u == QLatin1String("mm") || u == QLatin1String("m")) return QStringLiteral("month");
  if (u == QLatin1String("week") || u == QLatin1String("wk") || u == QLatin1String("ww")) return QStringLiteral("week");
  if (u == QLatin1String("day") || u == QLatin1String("dd") || u == QLatin1String("d") ||
      u == QLatin1String("dayofyear") || u == QLatin1String("dy") || u == QLatin1String("y") ||
      u == QLatin1String("weekday") || u == QLatin1String("dw"))
    return QStringLiteral("day");
  if (u == QLatin1String("hour") || u == QLatin1String("hh")) return QStringLiteral("hour");
  if (u == QLatin1String("minute") || u == QLatin1String("mi") || u == QLatin1String("n")) return QStringLiteral("minute");
  if (u == QLatin1String("second") || u == QLatin1String("ss") || u == QLatin1String("s")) return QStringLiteral("second");
  return QString();
}

class Translator {
 public:
  explicit Translator(SqlTarget t) : pg_(t == SqlTarget::Postgres) {}

  QString run(const QString& s) {
    QString out;
    out.reserve(s.size() + 16);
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
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
      const qsizetype k = skipOpaque(s, i);
      if (k != i) {
        out += s.mid(i, k - i);
        i = k;
        continue;
      }
      const QChar c = s.at(i);
      if (c == QLatin1Char('(')) {
        ++depth;
        out += c;
        ++i;
        continue;
      }
      if (c == QLatin1Char(')')) {
        flush(depth);
        --depth;
        out += c;
        ++i;
        continue;
      }
      if (c == QLatin1Char(';')) {
        flush(0);
        out += c;
        ++i;
        continue;
      }
      if (!isWordChar(c) || (i > 0 && (isWordChar(s.at(i - 1)) || s.at(i - 1) == QLatin1Char('.')))) {
        out += c;
        ++i;
        continue;
      }
      qsizetype e = i;
      while (e < n && isWordChar(s.at(e))) ++e;
      const QString word = s.mid(i, e - i);
      const QString upper = word.toUpper();
      const qsizetype next = skipSpace(s, e);
      if (upper == QLatin1String("SELECT")) {
        // SELECT [DISTINCT|ALL] TOP n | TOP (n)
        qsizetype j = next;
        QString lead = word + QLatin1Char(' ');
        qsizetype we = j;
        while (we < n && isWordChar(s.at(we))) ++we;
        const QString w2 = s.mid(j, we - j).toUpper();
        if (w2 == QLatin1String("DISTINCT") || w2 == QLatin1String("ALL")) {
          lead += s.mid(j, we - j) + QLatin1Char(' ');
          j = skipSpace(s, we);
          we = j;
          while (we < n && isWordChar(s.at(we))) ++we;
        }
        if (s.mid(j, we - j).toUpper() == QLatin1String("TOP")) {
          qsizetype p = skipSpace(s, we);
          const bool paren = p < n && s.at(p) == QLatin1Char('(');
          if (paren) p = skipSpace(s, p + 1);
          qsizetype d = p;
          while (d < n && s.at(d).isDigit()) ++d;
          qsizetype after = d;
          if (paren) {
            after = skipSpace(s, d);
            after = after < n && s.at(after) == QLatin1Char(')') ? after + 1 : -1;
          }
          if (d > p && after > 0) {
            qsizetype pe = skipSpace(s, after), pw = pe;
            while (pw < n && isWordChar(s.at(pw))) ++pw;
            if (s.mid(pe, pw - pe).toUpper() != QLatin1String("PERCENT")) {
              limits.append({depth, s.mid(p, d - p)});
              out += lead;
              i = skipSpace(s, after);
              continue;
            }
          }
        }
        out += word;
        i = e;
        continue;
      }
      if (next < n && s.at(next) == QLatin1Char('(')) {
        QStringList args;
        qsizetype end = 0;
        if (callArgs(s, next, &args, &end)) {
          QString rewritten;
          if (rewrite(upper, args, &rewritten)) {
            out += rewritten;
            i = end;
            continue;
          }
        }
      }
      out += word;
      i = e;
    }
    flush(0);
    return out;
  }

 private:
  // A date value as the engine reads it: SQLite date texts may use '/'.
  QString date(const QString& x) const {
    return pg_ ? QStringLiteral("CAST(%1 AS timestamp)").arg(x) : QStringLiteral("replace(%1, '/', '-')").arg(x);
  }

  bool rewrite(const QString& fn, const QStringList& a, QString* out) {
    auto arg = [&](int i) { return run(a.at(i)); };
    if (fn == QLatin1String("ISNULL") && a.size() == 2) {
      *out = QStringLiteral("COALESCE(%1, %2)").arg(arg(0), arg(1));
      return true;
    }
    if (fn == QLatin1String("CHARINDEX") && (a.size() == 2 || a.size() == 3)) {
      const QString find = arg(0), in = arg(1);
      const QString pos = pg_ ? QStringLiteral("STRPOS(%1, %2)") : QStringLiteral("INSTR(%1, %2)");
      if (a.size() == 2) {
        *out = pos.arg(in, find);
      } else {
        const QString from = QStringLiteral("(CASE WHEN (%1) > 1 THEN (%1) ELSE 1 END)").arg(arg(2));
        const QString tail = QStringLiteral("SUBSTR(%1, %2)").arg(in, from);
        const QString p = pos.arg(tail, find);
        *out = QStringLiteral("(CASE WHEN %1 > 0 THEN %1 + %2 - 1 ELSE 0 END)").arg(p, from);
      }
      return true;
    }
    if (fn == QLatin1String("DATEADD") && a.size() == 3) {
      const QString part = datePart(a.at(0));
      if (part.isEmpty()) return false;
      QString amount = QStringLiteral("(%1)").arg(arg(1));
      QString unit = part;
      if (part == QLatin1String("quarter")) {
        amount = QStringLiteral("(%1) * 3").arg(arg(1));
        unit = QStringLiteral("month");
      } else if (part == QLatin1String("week")) {
        amount = QStringLiteral("(%1) * 7").arg(arg(1));
        unit = QStringLiteral("day");
      }
      if (pg_)
        *out = QStringLiteral("(%1 + (%2) * INTERVAL '1 %3')").arg(date(arg(2)), amount, unit);
      else
        *out = QStringLiteral("datetime(%1, (%2) || ' %3')").arg(date(arg(2)), amount, unit + QLatin1Char('s'));
      return true;
    }
    if (fn == QLatin1String("DATEDIFF") && a.size() == 3) {
      const QString part = datePart(a.at(0));
      if (part.isEmpty()) return false;
      *out = pg_ ? pgDiff(part, date(arg(1)), date(arg(2))) : sqliteDiff(part, date(arg(1)), date(arg(2)));
      return true;
    }
    if (fn == QLatin1String("CONVERT") && (a.size() == 2 || a.size() == 3)) {
      QString type = a.at(0).simplified();
      QString length;
      const qsizetype lp = type.indexOf(QLatin1Char('('));
      if (lp > 0) {
        length = type.mid(lp + 1).remove(QLatin1Char(')')).trimmed();
        type = type.left(lp).trimmed();
      }
      const QString t = type.toLower();
      const bool text = t.endsWith(QLatin1String("char")) || t == QLatin1String("text") || t == QLatin1String("ntext");
      QString value = arg(1);
      if (a.size() == 3 && text) {
        const QString f = styleFormat(a.at(2).trimmed().toInt());
        if (f.isEmpty()) return false;
        value = pg_ ? QStringLiteral("to_char(%1, '%2')").arg(date(value), f)
                    : QStringLiteral("strftime('%2', %1)").arg(date(value), f);
      } else {
        value = QStringLiteral("CAST(%1 AS %2)").arg(value, castType(t, length));
      }
      if (text && !length.isEmpty() && length.toLower() != QLatin1String("max"))
        value = QStringLiteral("SUBSTR(%1, 1, %2)").arg(value, length);
      *out = value;
      return true;
    }
    return false;
  }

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

  static QString sqliteDiff(const QString& part, const QString& a, const QString& b) {
    auto num = [](const QString& fmt, const QString& x) { return QStringLiteral("CAST(strftime('%1', %2) AS INTEGER)").arg(fmt, x); };
    auto months = [&](const QString& x) { return QStringLiteral("(%1 * 12 + %2)").arg(num(QStringLiteral("%Y"), x), num(QStringLiteral("%m"), x)); };
    auto truncDays = [](const QString& fmt, const QString& x) { return QStringLiteral("julianday(strftime('%1', %2))").arg(fmt, x); };
    if (part == QLatin1String("year")) return QStringLiteral("(%1 - %2)").arg(num(QStringLiteral("%Y"), b), num(QStringLiteral("%Y"), a));
    if (part == QLatin1String("quarter"))
      return QStringLiteral("((%1 * 4 + (%2 - 1) / 3) - (%3 * 4 + (%4 - 1) / 3))")
          .arg(num(QStringLiteral("%Y"), b), num(QStringLiteral("%m"), b), num(QStringLiteral("%Y"), a), num(QStringLiteral("%m"), a));
    if (part == QLatin1String("month")) return QStringLiteral("(%1 - %2)").arg(months(b), months(a));
    // Weeks start on Sunday, as SQL Server's default first day.
    if (part == QLatin1String("week"))
      return QStringLiteral("CAST(round((julianday(date(%1, '-' || strftime('%w', %1) || ' days')) - "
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
    for (const Unit& u : units)
      if (part == QLatin1String(u.part))
        return QStringLiteral("CAST(round((%1 - %2) * %3) AS INTEGER)")
            .arg(truncDays(QLatin1String(u.fmt), b), truncDays(QLatin1String(u.fmt), a), QString::number(u.perDay));
    return QString();
  }

  static QString pgDiff(const QString& part, const QString& a, const QString& b) {
    auto ex = [](const char* f, const QString& x) { return QStringLiteral("CAST(EXTRACT(%1 FROM %2) AS bigint)").arg(QLatin1String(f), x); };
    if (part == QLatin1String("year")) return QStringLiteral("(%1 - %2)").arg(ex("YEAR", b), ex("YEAR", a));
    if (part == QLatin1String("quarter"))
      return QStringLiteral("((%1 * 4 + %2) - (%3 * 4 + %4))").arg(ex("YEAR", b), ex("QUARTER", b), ex("YEAR", a), ex("QUARTER", a));
    if (part == QLatin1String("month"))
      return QStringLiteral("((%1 * 12 + %2) - (%3 * 12 + %4))").arg(ex("YEAR", b), ex("MONTH", b), ex("YEAR", a), ex("MONTH", a));
    if (part == QLatin1String("week"))
      return QStringLiteral("CAST((CAST(%1 AS date) - CAST(EXTRACT(DOW FROM %1) AS int) - "
                            "(CAST(%2 AS date) - CAST(EXTRACT(DOW FROM %2) AS int))) / 7 AS bigint)")
          .arg(b, a);
    if (part == QLatin1String("day")) return QStringLiteral("CAST(CAST(%1 AS date) - CAST(%2 AS date) AS bigint)").arg(b, a);
    const char* unit = part == QLatin1String("hour") ? "hour" : part == QLatin1String("minute") ? "minute" : "second";
    const int secs = part == QLatin1String("hour") ? 3600 : part == QLatin1String("minute") ? 60 : 1;
    return QStringLiteral("CAST(EXTRACT(EPOCH FROM date_trunc('%1', %2) - date_trunc('%1', %3)) / %4 AS bigint)")
        .arg(QLatin1String(unit), b, a, QString::number(secs));
  }

  bool pg_;
};

}  // namespace

QString translateMsSql(const QString& sql, SqlTarget target) { return Translator(target).run(sql); }

}  // namespace qz
