#pragma once
// A minisign key pair in a temporary folder, made with the minisign tool, for
// signing test programs the way headquarters would.
#include <QString>
#include <QTemporaryDir>

namespace qztest {

class Signer {
 public:
  Signer();
  bool ok() const { return ok_; }
  // The public key line ("RW...") an administrator would configure.
  QString publicKey() const { return publicKey_; }
  // Writes file.minisig (prehashed, or the legacy form with legacy set).
  bool sign(const QString& file, bool legacy = false) const;
  // Signs file and puts the signature in sigFile (e.g. a name beside another file).
  bool signTo(const QString& file, const QString& sigFile, bool legacy = false) const;
  // Signs file into sigFile with the trusted comment minisign would write,
  // "timestamp:<timestamp>\tfile:<name>\thashed", for a chosen time and name.
  bool signAt(const QString& file, const QString& sigFile, qint64 timestamp, const QString& name) const;
  // Signs file into sigFile with any trusted comment.
  bool signWithComment(const QString& file, const QString& sigFile, const QString& comment) const;

 private:
  QTemporaryDir dir_;
  QString publicKey_;
  bool ok_ = false;
};

}  // namespace qztest
