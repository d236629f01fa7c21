// The data tests' entry: a QCoreApplication for QtSql, and the worker mode
// the numbering race starts this binary in.
#include <QCoreApplication>
#include <gtest/gtest.h>

int numberWorker(const QString& root, const QString& gcnt, int n);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 5 && QByteArray(argv[1]) == "--number-worker")
    return numberWorker(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atoi(argv[4]));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
