#pragma once
// The program's hints are plain text. Qt takes a tool tip that looks like markup ("<b>", "&amp;")
// as rich text; a file name or a user's text shown in a hint must read as it stands.
#include <QString>

class QEvent;
class QObject;

namespace orb {

// The tool tip markup that shows the text as it stands, its line breaks and blanks kept.
QString PlainHintMarkup(const QString& text);

// For a tool tip request on a widget whose hint Qt would take as rich text: shows the hint as
// plain text and reports true (the event is handled). False for every other event.
bool ShowHintAsPlainText(QObject* watched, QEvent* event);

}  // namespace orb
