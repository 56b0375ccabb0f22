#pragma once

// The tooltip on screen as the user reads it: the characters its label
// draws, after whatever markup the label took from its text.

#include <QApplication>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QToolTip>

namespace tavrelo {
namespace vantorra {
namespace client {
namespace test {

// The label of the tooltip on screen; null when none shows.
inline QLabel* ToolTipLabel()
{
    if (!QToolTip::isVisible()) {
        return nullptr;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible()) {
            return qobject_cast<QLabel*>(widget);
        }
    }
    return nullptr;
}

// The document a label lays its text out in when it takes the text as rich
// text; null when it draws its text as it is.
inline QTextDocument* DrawnDocument(QLabel* label)
{
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    return rich ? label->findChild<QTextDocument*>() : nullptr;
}

// The characters the tooltip on screen shows; empty when none shows.
inline QString ShownToolTip()
{
    QLabel* label = ToolTipLabel();
    if (label == nullptr) {
        return QString();
    }
    QTextDocument* document = DrawnDocument(label);
    return document != nullptr ? document->toPlainText() : label->text();
}

// Whether the tooltip on screen draws a picture its text asked for.
inline bool ToolTipDrawsAnImage()
{
    QLabel* label = ToolTipLabel();
    QTextDocument* document = label != nullptr ? DrawnDocument(label) : nullptr;
    if (document == nullptr) {
        return false;
    }
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat()) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace test
}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
