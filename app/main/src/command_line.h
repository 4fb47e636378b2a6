#pragma once
// The program's command line: the converter's thread mode and the source named on it.
#include <functional>

#include <QString>
#include <QStringList>

namespace orb {

// Every argument whose lower-case form contains "-th:" sets the mode from its fifth character
// (a digit; anything else gives -1); the last such argument wins; -1 when none is given.
int ParseThreadOption(const QStringList& arguments);
// The first argument that names an existing file the reader accepts; or, for the first
// argument that names an existing folder, its VIDEO_TS.IFO (directly or in VIDEO_TS/), empty
// when it holds none: the first folder ends the search. An argument that stands for a name that
// is not UTF-8 (OrbUTILS::NamesEntryNotUtf8) is passed over and added to notUtf8 when given.
QString FindCommandLineSource(const QStringList& arguments, const std::function<bool(const QString&)>& isVideoFile,
                              QStringList* notUtf8 = nullptr);

}  // namespace orb
