/*
 * Turns figures and system results about a source into the texts shown to the user. The formatters
 * work from their arguments alone: sizes go through FormatDecimal, and both time formats share
 * TimeOfDay, which wraps at 24 hours. SourceFileProblem is the one that touches the disk; it
 * checks name, kind, access and size in that order and reports the first obstacle. Its result,
 * like that of SourceReaderProblem, can serve as the reason that SourceOpenErrorText sets beneath
 * a message.
 */
#include "source_texts.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "orb/orb_files.h"
#include "whole_numbers.h"

namespace orb {

// Rounds to maxDecimals first, then strips trailing zeros down to minDecimals. Ties are settled by
// std::round: 0.125 with two decimals becomes 0.13.
QString FormatDecimal(double value, int minDecimals, int maxDecimals) {
  const double scale = std::pow(10.0, maxDecimals);
  const double rounded = std::round(value * scale) / scale;
  QString text = QString::number(rounded, 'f', maxDecimals);
  const int point = static_cast<int>(text.indexOf('.'));
  // With maxDecimals 0 the text has no point and its zeros count, so 100 must not be cut.
  if (point >= 0) {
    // For "2.00" and no minimum, keep falls from 4 to 2 and then drops the point, leaving "2";
    // with a minimum of 1 it stops at 3, leaving "2.0".
    int keep = static_cast<int>(text.size());
    while (keep > point + 1 + minDecimals && text[keep - 1] == '0') --keep;
    if (keep == point + 1) --keep;  // no digit after the point: no point either
    text.truncate(keep);
  }
  return text;
}

// The limits are exclusive: 1000 is still "1000 Bytes", while 1001 gives "0.98 KB" in mode 2 and
// "1.0 KB" otherwise. Gigabytes ignore the mode, and a negative count ends at "0 MB".
QString FormatFileSize(int64_t bytes, int mode) {
  const bool fine = mode == 2;
  if (bytes > 1000000000) return FormatDecimal(bytes / 1073741824.0, 1, 2) + " GB";
  if (bytes > 1000000) return FormatDecimal(bytes / 1048576.0, fine ? 0 : 1, fine ? 2 : 1) + " MB";
  if (bytes > 1000) return FormatDecimal(bytes / 1024.0, fine ? 0 : 1, fine ? 2 : 1) + " KB";
  if (bytes >= 1) return QString::number(bytes) + " Bytes";
  return QStringLiteral("0 MB");
}

namespace {
constexpr int64_t kDay = 86400000;

QString TimeOfDay(int64_t ms, bool hours) {
  // The remainder of a negative number is negative in C++, so a day is added and the remainder
  // taken again: -1000 becomes 86399000, which reads 23:59:59.
  const int64_t t = ((ms % kDay) + kDay) % kDay;
  const int64_t h = t / 3600000, m = t / 60000 % 60, s = t / 1000 % 60;
  const QString ns = QStringLiteral("%1:%2").arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
  return hours ? QString::number(h) + ':' + ns : ns;
}
}  // namespace

QString FormatDuration(int64_t ms, bool withFraction) {
  QString text = TimeOfDay(ms, true);
  // Three digits, as a decimal fraction of a second reads: 45 ms is ".045", never ".45".
  if (withFraction) text += QStringLiteral(".%1").arg(((ms % 1000) + 1000) % 1000, 3, 10, QChar('0'));
  return text;
}

double FrameRateToThreeDecimals(double rate) {
  const double scaled = rate * 1000 + 0.5;
  // Converting a double outside the range of int64_t is undefined, so NaN, infinities and anything
  // near 2^63 leave before the cast.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9e18) return rate;
  // 30000/1001 scales to about 29970.53 with the half added, is cut to 29970 and comes back as
  // 29.97.
  return static_cast<double>(static_cast<int64_t>(scaled)) / 1000.0;
}

QString FormatTime(double ms, bool withFraction) {
  // Converted once, so that the choice of hours, the clock and the fraction agree: 3,599,999 gives
  // "59:59.999" and 3,600,000 gives "1:00:00.000".
  const int64_t t = TruncatedWhole<int64_t>(ms);
  QString text = TimeOfDay(t, t >= 3600000);
  if (withFraction) text += QStringLiteral(".%1").arg(((t % 1000) + 1000) % 1000, 3, 10, QChar('0'));
  return text;
}

QString VideoInfoText(const QString& codec, int bitrate, double frameRate, int width, int height, bool profileMode,
                      const InfoWords& words) {
  QString text = codec + " - " + QString::number(bitrate / 1000) + " kbps, ";
  // The 'g' format drops trailing zeros, so 25 reads "25" and 29.97 stays "29.97".
  const QString rate = QString::number(frameRate, 'g', 15);
  if (!profileMode) return text + QString::number(width) + "x" + QString::number(height) + ", " + rate + " fps";
  // One zero dimension is enough to replace the whole size with the words.
  if (width != 0 && height != 0)
    text += QString::number(width) + "x" + QString::number(height) + ", ";
  else
    text += words.SourceSize + ", ";
  text += frameRate != 0 ? rate + " fps" : words.SourceFrameRate;
  return text;
}

QString AudioInfoText(const QString& codec, int bitrate, int sampleRate, int channels, const InfoWords& words) {
  // The layouts by the names users know them; any other count as the number itself.
  QString layout;
  // The tests for 6 and 8 must come before the one for more than 2, which would take them too.
  // Zero and negative counts end as "-".
  if (channels == 1)
    layout = "1 (" + words.Mono + ")";
  else if (channels == 2)
    layout = "2 (" + words.Stereo + ")";
  else if (channels == 6)
    layout = QStringLiteral("5.1");
  else if (channels == 8)
    layout = QStringLiteral("7.1");
  else if (channels > 2)
    layout = QString::number(channels);
  else
    layout = "-";
  return codec + " - " + QString::number(bitrate / 1000) + " kbps, " + QString::number(sampleRate) + " Hz, " + layout;
}

QString SourceOpenErrorText(const QString& text, const QString& path, const QString& reason) {
  QString result = text;
  // This first newline makes a blank line: text, blank line, path, reason. With neither path nor
  // reason the text is returned unchanged.
  if (!path.isEmpty() || !reason.isEmpty()) result += '\n';
  if (!path.isEmpty()) result += '\n' + QDir::toNativeSeparators(path);
  if (!reason.isEmpty()) result += '\n' + reason;
  return result;
}

QString SourceNameNotUtf8Text() {
  return QStringLiteral("The name is not valid UTF-8 text, which this program cannot open.");
}

QString SourceFileProblem(const QString& path, int64_t size) {
  const QByteArray name = QFile::encodeName(path);
  // The text stands for a name that is not UTF-8, which it cannot name (and may name another).
  if (OrbUTILS::NamesEntryNotUtf8(name.toStdString())) return SourceNameNotUtf8Text();
  // stat follows symbolic links, so a link is judged by its target.
  struct stat st {};
  if (path.isEmpty() || ::stat(name.constData(), &st) != 0) return QString::fromLocal8Bit(std::strerror(errno)) + '.';
  if (S_ISDIR(st.st_mode)) return QString::fromLocal8Bit(std::strerror(EISDIR)) + '.';
  // Only a regular file is opened: an open of a named pipe waits for a writer, one of a
  // device may do anything.
  if (S_ISFIFO(st.st_mode)) return QStringLiteral("It is a named pipe, not a regular file.");
  if (S_ISSOCK(st.st_mode)) return QStringLiteral("It is a socket, not a regular file.");
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return QStringLiteral("It is a device, not a regular file.");
  if (!S_ISREG(st.st_mode)) return QStringLiteral("It is not a regular file.");
  // Not blocking, should the name have become a pipe since.
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // stat succeeds without read permission on the file, so only an open shows whether it can be
  // read; the descriptor is not used further.
  if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno)) + '.';
  ::close(fd);
  if (st.st_size == 0 || size == 0) return QStringLiteral("The file is empty (0 bytes).");
  // 1024 bytes is still refused and 1025 accepted. A negative size skips this test, leaving only
  // the check for an empty file above.
  if (size >= 0 && size <= 1024) return QStringLiteral("The file holds only %1 bytes, too few for a video.").arg(size);
  return QString();
}

QString SourceReaderProblem(long result) {
  // Going through uint32_t keeps a negative result at eight digits where long has 64 bits:
  // -2147467259 gives 80004005.
  const QString code = QStringLiteral("%1").arg(static_cast<qulonglong>(static_cast<uint32_t>(result)), 8, 16, QLatin1Char('0'));
  return QStringLiteral("No video that can be read was found in it (code: 0x%1).").arg(code.toUpper());
}

}  // namespace orb
