#include "plain_hints.h"

#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include "vcl/controls.h"

namespace orb {

QString PlainHintMarkup(const QString& text) {
  return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

bool ShowHintAsPlainText(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ToolTip || !watched || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  const QString tip = widget->toolTip();
  // A plain-looking hint Qt shows as it stands; an empty one passes on to the parent.
  if (tip.isEmpty() || !Qt::mightBeRichText(tip)) return false;
  // A control whose hint is switched off shows none.
  if (auto* control = dynamic_cast<vcl::TCustomControl*>(widget); control && !control->ShowHint()) return false;
  const auto* help = static_cast<QHelpEvent*>(event);
  QToolTip::showText(help->globalPos(), PlainHintMarkup(tip), widget, QRect(), widget->toolTipDuration());
  event->accept();
  return true;
}

}  // namespace orb
