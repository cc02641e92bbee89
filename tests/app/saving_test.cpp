// Saving the output over a file that is already there, on a disk that has no
// room left: the file keeps what it held and the failure is shown. The case
// runs in a private mount namespace on a tiny tmpfs (unshare -m, as root);
// where the machine allows neither, it is skipped with a message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app_fixture.h"

namespace orvane {
namespace {

constexpr const char* kTinyDisk = "ORVANE_TEST_TINY_DISK";
const QByteArray kOriginal = QByteArray("[\"what the file held before\"]\n").repeated(64);

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Fills the disk under `dir` until a write finds no room.
void fillDisk(const QString& dir) {
  int fd = ::open(QFile::encodeName(dir + "/filler").constData(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  const QByteArray block(4096, 'x');
  while (::write(fd, block.constData(), size_t(block.size())) > 0) {
  }
  char one = 'x';
  while (::write(fd, &one, 1) > 0) {
  }
  ::close(fd);
}

TEST_F(ViewerTest, SavingOnAFullDiskKeepsTheFileItWouldReplace) {
  const QString tiny = qEnvironmentVariable(kTinyDisk);
  if (tiny.isEmpty()) {
    // This process is the launcher: the case itself runs in a child that
    // has the tiny disk mounted in its own mount namespace.
    QTemporaryDir mountPoint;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kTinyDisk, mountPoint.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("unshare",
                {"-m", "--propagation", "private", "sh", "-c",
                 "mount -t tmpfs -o size=128k orvane-tiny \"$0\" || exit 77; echo tiny-disk-mounted; "
                 "exec \"$1\" --gtest_filter=ViewerTest.SavingOnAFullDiskKeepsTheFileItWouldReplace",
                 mountPoint.path(), QCoreApplication::applicationFilePath()});
    if (!child.waitForStarted()) GTEST_SKIP() << "unshare cannot be run here: " << child.errorString().toStdString();
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString log = QString::fromLocal8Bit(child.readAll());
    if (!log.contains("tiny-disk-mounted")) {
      GTEST_SKIP() << "no private mount namespace with a tmpfs here (needs unshare -m as root): "
                   << log.toStdString();
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
    return;
  }

  const QString target = tiny + "/out.json";
  {
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(kOriginal), kOriginal.size());
  }
  fillDisk(tiny);
  screen()->setSaveDialog([&](const QString&) { return target; });
  setInput(R"({"saved": "over a full disk", "items": [1, 2, 3]})");
  screen()->actionCompact();
  settle();
  ASSERT_FALSE(output()->utf8Text().isEmpty());
  screen()->actionSave();

  EXPECT_EQ(contents(target), kOriginal) << "the file it would replace is kept whole";
  QStringList alerts = noticeTexts(NoticeKind::alert);
  ASSERT_EQ(alerts.size(), 1) << alerts.join(" | ").toStdString();
  EXPECT_TRUE(alerts[0].startsWith("Could not save " + target + ": ")) << alerts[0].toStdString();
  EXPECT_TRUE(alerts[0].contains("space", Qt::CaseInsensitive)) << alerts[0].toStdString();
  EXPECT_EQ(QDir(tiny).entryList(QDir::Files), QStringList({"filler", "out.json"}))
      << "no half-written file is left behind";
}

}  // namespace
}  // namespace orvane
