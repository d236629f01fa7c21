/*
 * Verifies minisign signatures with libsodium and digests files. parseMinisignKey decodes the
 * first line that is neither blank nor an untrusted comment into key id and public key;
 * verifyMinisign reads the four-line signature file, checks algorithm and key id, verifies the
 * file (its raw bytes for "Ed", a 64-byte BLAKE2b hash for "ED"), then verifies the global
 * signature over the signature and comment, and returns the comment text. parseTrustedComment
 * takes file and timestamp from tab-separated fields, and fileDigest gives a 32-byte BLAKE2b hex
 * digest.
 */
#include "hq/signature.h"

#include <sodium.h>

#include <QFile>
#include <QStringList>

namespace qz::hq {

namespace {

// Layout: 2 algorithm bytes, an 8-byte key id, then a 32-byte key or a 64-byte signature, so 42
// and 74 bytes.
constexpr qsizetype kKeyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr qsizetype kSigBytes = 2 + 8 + crypto_sign_BYTES;

bool sodiumReady() {
  // sodium_init runs once on first use; later calls reuse its result, a failure included.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a minisign text, without line ends.
QList<QByteArray> textLines(const QByteArray& text) {
  QList<QByteArray> lines;
  for (QByteArray l : text.split('\n')) {
    // CRLF text reads like LF text; text ending in a newline leaves one empty last line.
    if (l.endsWith('\r')) l.chop(1);
    lines << l;
  }
  return lines;
}

QByteArray decodeBase64(const QByteArray& text, bool* ok) {
  // Any bad character fails the decode instead of being skipped; surrounding whitespace is trimmed
  // first.
  auto r = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  *ok = bool(r);
  return r.decoded;
}

}  // namespace

QString signatureFileFor(const QString& file) { return file + QStringLiteral(".minisig"); }

Result<MinisignKey> parseMinisignKey(const QString& text) {
  QByteArray line;
  for (const QByteArray& l : textLines(text.toUtf8())) {
    const QByteArray t = l.trimmed();
    // With no such line, line stays empty, decodes to zero bytes and fails the size check.
    if (t.isEmpty() || t.startsWith("untrusted comment:")) continue;
    line = t;
    break;
  }
  bool ok = false;
  const QByteArray raw = decodeBase64(line, &ok);
  if (!ok || raw.size() != kKeyBytes || raw.left(2) != "Ed") return Status::Error(QStringLiteral("公鑰格式錯誤"));
  return MinisignKey{raw.mid(2, 8), raw.mid(10)};
}

Result<QString> verifyMinisign(const QString& file, const QString& signatureFile, const MinisignKey& key) {
  if (!sodiumReady()) return Status::Error(QStringLiteral("libsodium無法初始化"));
  QFile sf(signatureFile);
  if (!sf.open(QIODevice::ReadOnly)) return Status::Error(QStringLiteral("沒有簽章檔"));
  // Only the first 64 KiB are read; anything beyond is never seen.
  const QList<QByteArray> lines = textLines(sf.read(64 * 1024));
  // untrusted comment, signature, trusted comment, global signature
  if (lines.size() < 4 || !lines[0].startsWith("untrusted comment:") || !lines[2].startsWith("trusted comment: "))
    return Status::Error(QStringLiteral("簽章檔格式錯誤"));
  bool ok1 = false, ok2 = false;
  const QByteArray sig = decodeBase64(lines[1], &ok1);
  const QByteArray global = decodeBase64(lines[3], &ok2);
  if (!ok1 || !ok2 || sig.size() != kSigBytes || global.size() != crypto_sign_BYTES)
    return Status::Error(QStringLiteral("簽章檔格式錯誤"));
  const QByteArray alg = sig.left(2);
  if (alg != "Ed" && alg != "ED") return Status::Error(QStringLiteral("簽章檔格式錯誤"));
  // A key id mismatch is refused before the file is opened.
  if (sig.mid(2, 8) != key.keyId) return Status::Error(QStringLiteral("簽章不是此公鑰所簽"));
  const auto* pk = reinterpret_cast<const unsigned char*>(key.publicKey.constData());
  const auto* s = reinterpret_cast<const unsigned char*>(sig.constData() + 10);

  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return Status::Error(QStringLiteral("無法讀取檔案"));
  int verified = -1;
  if (alg == "ED") {
    crypto_generichash_state st;
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // Unkeyed, with 64-byte output, as "ED" signatures expect.
    crypto_generichash_init(&st, nullptr, 0, sizeof digest);
    QByteArray chunk;
    // read gives an empty array at end of file or on error, so the error is checked after the
    // loop.
    while (!(chunk = f.read(1 << 20)).isEmpty())
      crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(chunk.constData()), size_t(chunk.size()));
    if (f.error() != QFileDevice::NoError) return Status::Error(QStringLiteral("無法讀取檔案"));
    crypto_generichash_final(&st, digest, sizeof digest);
    verified = crypto_sign_verify_detached(s, digest, sizeof digest, pk);
  } else {
    const QByteArray all = f.readAll();
    if (f.error() != QFileDevice::NoError) return Status::Error(QStringLiteral("無法讀取檔案"));
    verified =
        crypto_sign_verify_detached(s, reinterpret_cast<const unsigned char*>(all.constData()), size_t(all.size()), pk);
  }
  if (verified != 0) return Status::Error(QStringLiteral("簽章不符"));
  // The trusted comment is signed together with the signature.
  const QByteArray trusted = sig.mid(10) + lines[2].mid(int(sizeof("trusted comment: ")) - 1);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.constData()),
                                  reinterpret_cast<const unsigned char*>(trusted.constData()), size_t(trusted.size()),
                                  pk) != 0)
    return Status::Error(QStringLiteral("簽章註解不符"));
  return QString::fromUtf8(lines[2].mid(int(sizeof("trusted comment: ")) - 1));
}

TrustedComment parseTrustedComment(const QString& text) {
  TrustedComment t;
  for (const QString& field : text.split(QLatin1Char('\t'))) {
    // Field order does not matter, and a later field of the same kind overrides an earlier one:
    // "timestamp:17\tfile:A.EXE" gives A.EXE and 17, while "timestamp:-5" gives -1.
    if (field.startsWith(QLatin1String("file:"))) {
      t.file = field.mid(5);
    } else if (field.startsWith(QLatin1String("timestamp:"))) {
      bool ok = false;
      const qint64 v = field.mid(10).toLongLong(&ok);
      t.timestamp = ok && v >= 0 ? v : -1;
    }
  }
  return t;
}

QString fileDigest(const QString& file) {
  if (!sodiumReady()) return QString();
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  crypto_generichash_state st;
  // 32 bytes make 64 hex characters; an empty string signals failure, which install treats as an
  // unreadable file.
  unsigned char digest[32];
  crypto_generichash_init(&st, nullptr, 0, sizeof digest);
  QByteArray chunk;
  while (!(chunk = f.read(1 << 20)).isEmpty())
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(chunk.constData()), size_t(chunk.size()));
  if (f.error() != QFileDevice::NoError) return QString();
  crypto_generichash_final(&st, digest, sizeof digest);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

}  // namespace qz::hq
