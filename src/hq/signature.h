#pragma once
// Detached signatures of downloaded programs, in minisign format (Ed25519
// through libsodium): the public key as `minisign -G` writes it (the
// base64 line, with or without its comment line) and the signature file
// `<file>.minisig` beside the program. Both signature forms are accepted:
// the file itself ("Ed") and its BLAKE2b-512 digest ("ED", minisign's
// default); the trusted comment is checked as well. Thread-safe (pure
// functions; the file is read where it is called, so call it off the loop
// for large files).
#include <QByteArray>
#include <QString>

#include "util/status.h"

namespace qz::hq {

struct MinisignKey {
  QByteArray keyId;      // 8 bytes
  QByteArray publicKey;  // 32 bytes
};

// The key from a public-key text; an error names what is wrong with it.
Result<MinisignKey> parseMinisignKey(const QString& text);

// Checks file against its detached signature file with key. Ok only when
// the signature is well formed, made by that key and matches the file; the
// value is the trusted comment (signed too), e.g.
// "timestamp:1797161559\tfile:UPD01.EXE\thashed".
Result<QString> verifyMinisign(const QString& file, const QString& signatureFile, const MinisignKey& key);

// The fields of a trusted comment that bind a signature to one file and one
// moment: "file:" (empty when missing) and "timestamp:" (-1 when missing or
// not a number). Fields are separated by tabs.
struct TrustedComment {
  QString file;
  qint64 timestamp = -1;
};
TrustedComment parseTrustedComment(const QString& text);

// BLAKE2b-256 of a file's bytes as lower-case hex; empty when it cannot be read.
QString fileDigest(const QString& file);

// The signature file that belongs beside a file.
QString signatureFileFor(const QString& file);

}  // namespace qz::hq
