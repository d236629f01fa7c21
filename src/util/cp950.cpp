#include "util/cp950.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qz {
namespace {

// One converter pair per thread: iconv handles are stateful and not thread-safe.
// main() checks with cp950Ready() that the system has them; one missing later
// ends the process, as no text could be read or written.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      std::fprintf(stderr, "qz: no converter from %s to %s\n", from, to);
      std::abort();
    }
  }
  ~Converter() { iconv_close(cd_); }
  iconv_t get() {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    return cd_;
  }

 private:
  iconv_t cd_;
};

iconv_t encoder() {
  thread_local Converter c("CP950", "UTF-16LE");
  return c.get();
}
iconv_t decoder() {
  thread_local Converter c("UTF-16LE", "CP950");
  return c.get();
}

// User-defined characters. Code page 950 keeps four blocks of double-byte
// codes for characters a store defines itself; they map, row by row, onto the
// private-use area from U+E000 up to U+F848. A row is 157 codes: trail bytes
// 40-7E then A1-FE. iconv knows none of the first three blocks; the last one
// (C6A1-C8FE) holds characters iconv decodes itself, so only encoding uses it.
struct EudcBlock {
  unsigned char firstLead, lastLead;
  int firstCell;  // cell of the block's first code within its first row
  char16_t base;  // code point of the first code
  int cells() const { return (lastLead - firstLead + 1) * kEudcRow - firstCell; }
  static constexpr int kEudcRow = 157;
};
constexpr EudcBlock kEudc[] = {
    {0xFA, 0xFE, 0, 0xE000},
    {0x8E, 0xA0, 0, 0xE311},
    {0x81, 0x8D, 0, 0xEEB8},
    {0xC6, 0xC8, 63, 0xF6B1},
};

int trailCell(unsigned char t) {
  if (t >= 0x40 && t <= 0x7E) return t - 0x40;
  if (t >= 0xA1 && t <= 0xFE) return t - 0xA1 + 63;
  return -1;
}

// The private-use code of a user-defined double-byte code, or 0.
char16_t eudcToUnicode(unsigned char lead, unsigned char trail) {
  const int cell = trailCell(trail);
  if (cell < 0) return 0;
  for (const EudcBlock& b : kEudc) {
    if (lead < b.firstLead || lead > b.lastLead) continue;
    const int index = (lead - b.firstLead) * EudcBlock::kEudcRow + cell - b.firstCell;
    if (index < 0) return 0;
    return static_cast<char16_t>(b.base + index);
  }
  return 0;
}

// The double-byte code of a private-use character, or false.
bool eudcToBytes(char16_t u, char out[2]) {
  for (const EudcBlock& b : kEudc) {
    if (u < b.base || u >= b.base + b.cells()) continue;
    const int index = u - b.base + b.firstCell;
    const int cell = index % EudcBlock::kEudcRow;
    out[0] = static_cast<char>(b.firstLead + index / EudcBlock::kEudcRow);
    out[1] = static_cast<char>(cell < 63 ? 0x40 + cell : 0xA1 + cell - 63);
    return true;
  }
  return false;
}

bool isAscii(const char* p, qsizetype n) {
  for (qsizetype i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

}  // namespace

Status cp950Ready() {
  const char* const pairs[][2] = {{"CP950", "UTF-16LE"}, {"UTF-16LE", "CP950"}};
  for (const auto& p : pairs) {
    const iconv_t cd = iconv_open(p[0], p[1]);
    if (cd == reinterpret_cast<iconv_t>(-1))
      return Status::IOError(
          QStringLiteral("no converter from %1 to %2: %3")
              .arg(QLatin1String(p[1]), QLatin1String(p[0]), QString::fromLocal8Bit(std::strerror(errno))));
    iconv_close(cd);
  }
  return Status::Ok();
}

QByteArray toCp950(const QString& text) {
  if (text.isEmpty()) return {};
  {
    bool ascii = true;
    for (QChar c : text)
      if (c.unicode() >= 0x80) {
        ascii = false;
        break;
      }
    if (ascii) return text.toLatin1();
  }
  iconv_t cd = encoder();
  QByteArray out;
  out.resize(text.size() * 2 + 8);
  char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.constData()));
  size_t inLeft = static_cast<size_t>(text.size()) * 2;
  char* dst = out.data();
  size_t outLeft = static_cast<size_t>(out.size());
  while (inLeft > 0) {
    size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      qsizetype used = dst - out.data();
      out.resize(out.size() * 2);
      dst = out.data() + used;
      outLeft = static_cast<size_t>(out.size() - used);
      continue;
    }
    // Unmappable or broken input: a user-defined character becomes its
    // double-byte code; any other UTF-16 unit (or a surrogate pair) becomes '?'.
    if (outLeft < 2) {
      qsizetype used = dst - out.data();
      out.resize(out.size() * 2);
      dst = out.data() + used;
      outLeft = static_cast<size_t>(out.size() - used);
    }
    ushort u;
    memcpy(&u, in, 2);
    char eudc[2];
    if (eudcToBytes(u, eudc)) {
      *dst++ = eudc[0];
      *dst++ = eudc[1];
      outLeft -= 2;
    } else {
      *dst++ = '?';
      --outLeft;
    }
    size_t skip = (u >= 0xD800 && u < 0xDC00 && inLeft >= 4) ? 4 : 2;
    in += skip;
    inLeft -= skip;
  }
  out.resize(dst - out.data());
  return out;
}

QString fromCp950(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  if (isAscii(bytes.constData(), bytes.size())) return QString::fromLatin1(bytes);
  iconv_t cd = decoder();
  QString out;
  out.resize(bytes.size() + 4);
  char* in = const_cast<char*>(bytes.constData());
  size_t inLeft = static_cast<size_t>(bytes.size());
  char* dst = reinterpret_cast<char*>(out.data());
  size_t outLeft = static_cast<size_t>(out.size()) * 2;
  while (inLeft > 0) {
    size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen: one unit per input byte at most
    // A user-defined code becomes its private-use character; any other invalid
    // or truncated sequence: replace one byte and go on.
    if (outLeft < 2) break;
    char16_t unit = 0xFFFD;
    size_t used = 1;
    if (inLeft >= 2) {
      if (char16_t e = eudcToUnicode(static_cast<unsigned char>(in[0]), static_cast<unsigned char>(in[1]))) {
        unit = e;
        used = 2;
      }
    }
    memcpy(dst, &unit, 2);
    dst += 2;
    outLeft -= 2;
    in += used;
    inLeft -= used;
  }
  out.resize((dst - reinterpret_cast<char*>(out.data())) / 2);
  return out;
}

int cp950Width(const QString& text) { return static_cast<int>(toCp950(text).size()); }

}  // namespace qz
