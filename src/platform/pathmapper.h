#pragma once
// The one mapping from the Windows paths the service speaks (drive paths, UNC
// paths, relative paths) to files under the store root, and back.
//  C:\DO35\DAT\X.TXT      -> <root>/C/DO35/DAT/X.TXT
//  \\HOST\SHARE\rest      -> <root>/C/SHARE/rest when HOST is this computer, else <root>/UNC/HOST/SHARE/rest
//  relative               -> against the program directory C:\DO35\EXE
// Each component matches case-insensitively against what exists (exact first);
// new names keep the case given. A path that would leave the root is refused:
// ".." above the drive folder or above a UNC share, "." or ".." as a UNC host
// or share, or a Linux absolute path.
// A value: const calls are safe on any thread; assigning one is loop-only.
#include <QString>
#include <QStringList>

namespace qz {

class PathMapper {
 public:
  PathMapper() = default;
  PathMapper(QString root, QString computerName);

  const QString& root() const { return root_; }
  // <root>/C/DO35/EXE (or the override).
  QString programDir() const { return programDir_; }
  void setProgramDir(const QString& dir) { programDir_ = dir; }
  // Windows form of the program directory, "C:\DO35\EXE".
  QString programDirWin() const;

  // Maps a Windows (or relative) path. Returns false when refused.
  bool toLocal(const QString& winPath, QString* local) const;
  // A file name inside a Windows directory ("\\" added when missing), as the
  // messages that name a directory and a file separately (FTPGET, FTPPUT,
  // DDMENU) need it; confined like toLocal.
  bool toLocalIn(const QString& winDir, const QString& name, QString* local) const;
  // Convenience: the mapped path, or an empty string when refused.
  QString local(const QString& winPath) const;
  // The Windows form of a local path under the root ("C:\DO35\X.TXT"); empty if outside.
  QString toWindows(const QString& localPath) const;

  // Case-insensitive lookup of one name inside a local directory: the existing
  // entry's real name, or name unchanged when nothing matches.
  static QString matchEntry(const QString& dir, const QString& name);

  // A single file name as another party names it (an FTP listing): not
  // empty, not "." or "..", no separator or NUL. Anything else is no name to
  // store a file under.
  static bool isPlainName(const QString& name);

  // Whether host names this computer (its name, localhost or a loopback address).
  bool isLocalHost(const QString& host) const;

 private:
  QString root_;
  QString computerName_;
  QString programDir_;
};

}  // namespace qz
