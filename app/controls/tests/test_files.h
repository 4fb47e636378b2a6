#pragma once
// Files a test writes into a temporary folder of its own, removed with it.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class TestFiles {
 public:
  // A new file holding the bytes; its path.
  QString Write(const QByteArray& bytes) {
    const QString path = dir_.filePath(QStringLiteral("file%1.rtf").arg(++count_));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
  int count_ = 0;
};
