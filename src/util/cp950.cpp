#include "util/cp950.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace qz {
namespace {

// One converter pair per thread: iconv handles are stateful and not thread-safe.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed for CP950");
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

bool isAscii(const char* p, qsizetype n) {
  for (qsizetype i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

}  // namespace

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
    // Unmappable or broken input: one UTF-16 unit (or a surrogate pair) becomes '?'.
    if (outLeft < 1) {
      qsizetype used = dst - out.data();
      out.resize(out.size() * 2);
      dst = out.data() + used;
      outLeft = static_cast<size_t>(out.size() - used);
    }
    *dst++ = '?';
    --outLeft;
    ushort u = *reinterpret_cast<ushort*>(in);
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
    // Invalid or truncated sequence: replace one byte and go on.
    if (outLeft < 2) break;
    ushort rep = 0xFFFD;
    memcpy(dst, &rep, 2);
    dst += 2;
    outLeft -= 2;
    ++in;
    --inLeft;
  }
  out.resize((dst - reinterpret_cast<char*>(out.data())) / 2);
  return out;
}

int cp950Width(const QString& text) { return static_cast<int>(toCp950(text).size()); }

}  // namespace qz
