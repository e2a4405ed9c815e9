/*
 * Cuts the text back to its first `limit` characters after a change; setPlainText re-enters
 * checkTextLength, which then finds nothing to cut.
 */
#include "app/LimitedTextEdit.h"

LimitedTextEdit::LimitedTextEdit(QWidget* parent) : QTextEdit(parent)
{
    connect(this, &QTextEdit::textChanged, this, &LimitedTextEdit::checkTextLength);
}

void LimitedTextEdit::checkTextLength()
{
    const QString text = toPlainText();
    if (text.size() > limit) {
        setPlainText(text.left(limit));
        moveCursor(QTextCursor::End);
    }
}
