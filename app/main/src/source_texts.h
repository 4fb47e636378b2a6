#pragma once
// The texts that describe a source and a profile: sizes, durations, the video and audio
// summaries, and the preview's time texts. Numbers use '.' as the decimal separator, whatever
// the locale.
#include <cstdint>

#include <QString>

namespace orb {

// The words of the summaries that come from the language component.
struct InfoWords {
  QString Mono;              // "IDS_8"
  QString Stereo;            // "IDS_9"
  QString SourceSize;        // "IDS_21": the profile keeps the source's size
  QString SourceFrameRate;   // "IDS_22": the profile keeps the source's frame rate
};

// Thresholds are powers of ten, divisors powers of two: "1.5 GB" ("0.0#"), "0.95 MB" and
// "0.98 KB" ("0.##" in mode 2, "0.0" otherwise), "1000 Bytes", "0 MB" for 0.
QString FormatFileSize(int64_t bytes, int mode);
// The milliseconds as a time of day "h:nn:ss" (from 24 hours on counted from 0 again); with
// the fraction, "." and three digits of milliseconds ("1:02:03.045" for 3,723,045).
QString FormatDuration(int64_t ms, bool withFraction);
// A frame rate brought to three decimals (x 1000 + 0.5, truncated, / 1000); a rate that is not
// finite or too large for that count stays as the reader gave it.
double FrameRateToThreeDecimals(double rate);
// The preview's time: "nn:ss" below an hour, "h:nn:ss" from one hour on; with the fraction,
// "." and three digits of milliseconds.
QString FormatTime(double ms, bool withFraction);
// "codec - N kbps, WxH, R fps"; in profile mode a zero size or frame rate shows the words
// for the source's.
QString VideoInfoText(const QString& codec, int bitrate, double frameRate, int width, int height, bool profileMode,
                      const InfoWords& words);
// "codec - N kbps, R Hz, channels" with "1 (mono)", "2 (stereo)", "5.1" (6),
// "7.1" (8), any other count as its number, or "-" for none.
QString AudioInfoText(const QString& codec, int bitrate, int sampleRate, int channels, const InfoWords& words);
// A number in a format of the class library's kind: at least minDecimals and at most
// maxDecimals digits after the point, rounded half away from zero.
QString FormatDecimal(double value, int minDecimals, int maxDecimals);

// An error text with, beneath it, the file it is about and why (either may be empty).
QString SourceOpenErrorText(const QString& text, const QString& path, const QString& reason);
// The reason given for a source whose name is not UTF-8 (OrbUTILS::NamesEntryNotUtf8).
QString SourceNameNotUtf8Text();
// What the system says of the file as a source (a name that is not UTF-8, missing, a folder, a
// pipe, socket or device, unreadable, empty or too small for a video of `size` bytes); empty
// when it is a readable file of more than 1024 bytes. Nothing but a regular file is opened to
// find out.
QString SourceFileProblem(const QString& path, int64_t size);
// Why the reader refused a readable file, by its result.
QString SourceReaderProblem(long result);

}  // namespace orb
