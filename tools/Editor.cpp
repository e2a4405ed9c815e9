#include "tools/Editor.h"

#include "tools/Finder.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>

Editor::Editor(QWidget* parent) : QPlainTextEdit(parent)
{
    m_highlight.setBackground(QBrush(Qt::black, Qt::SolidPattern));
    m_highlight.setForeground(QBrush(Qt::white, Qt::SolidPattern));
    m_normal.setBackground(palette().brush(QPalette::Base));
    m_normal.setForeground(palette().brush(QPalette::Text));

    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setCenterOnScroll(true);
    setTabChangesFocus(false);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* status = new QLineEdit(parent);
    status->setReadOnly(true);
    status->setDragEnabled(false);
    status->setFocusPolicy(Qt::NoFocus);
    status->setMinimumWidth(400);
    status->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    addScrollBarWidget(status, Qt::AlignLeft);
    m_status = status;

    m_finder = new Finder(this);
    connect(m_finder, &Finder::sigMessage, this, &Editor::showStatus);

    connect(this, &Editor::sigAppend, this, &Editor::doAppend);
    connect(this, &Editor::sigLine, this, &Editor::doLine);
    connect(this, &Editor::sigErrLine, this, &Editor::doErrLine);
    connect(this, &Editor::sigEOL, this, &Editor::doEOL);
    connect(this, &Editor::sigReplace, this, &Editor::doReplace);
    connect(this, &Editor::sigClear, this, &Editor::doClear);

    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &Editor::updatePos);
    connect(this, &QPlainTextEdit::undoAvailable, this, &Editor::setUndoable);
    connect(this, &QPlainTextEdit::redoAvailable, this, &Editor::setRedoable);
    connect(this, &QPlainTextEdit::copyAvailable, this, &Editor::setCutCopy);
}

QLineEdit* Editor::statusLine() const { return m_status.data(); }

Editor::~Editor()
{
    delete m_editorMenu;
    delete m_finderMenu;
}

// ---------------------------------------------------------------------------------------------
// The writing road

void Editor::doAppend(QString text) { m_pending.append({text, m_textMode}); }

void Editor::doLine(QString text)
{
    m_pending.append({text, m_textMode});
    doEOL();
}

void Editor::doErrLine(QString text)
{
    m_textMode = true;
    m_pending.append({text, true});
    doEOL();
    m_textMode = false;
}

void Editor::doEOL()
{
    QTextCursor c = textCursor();
    c.movePosition(QTextCursor::End);
    for (const Piece& p : qAsConst(m_pending))
        c.insertText(p.text, p.highlighted ? m_highlight : m_normal);
    c.insertText(m_lineEnd);
    setTextCursor(c);
    trim();
    showEnd();
    m_pending.clear();
    emit sigUpdate();
}

// The new line at the view's bottom with the lines before it above: centring on scroll would
// put the end of the text at the view's middle or top, the lines before it out of sight. The
// view scrolls by lines; each line is one block, since lines do not wrap.
void Editor::showEnd()
{
    QScrollBar* bar = verticalScrollBar();
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    const int shown = std::max(1, viewport()->height() / lineHeight);
    bar->setValue(std::max(0, document()->blockCount() - shown));
}

void Editor::doReplace(const QString& text)
{
    disconnect(this, &QPlainTextEdit::cursorPositionChanged, this, &Editor::updatePos);
    QTextCursor c(document());
    c.movePosition(QTextCursor::Start);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(text, modeFormat());
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &Editor::updatePos);
}

void Editor::doClear()
{
    m_pending.clear();
    clear();
}

void Editor::insert(const QString& text)
{
    textCursor().insertText(text, modeFormat());
    trim();
}

void Editor::trim()
{
    if (m_bufferLength > 0 && m_bufferLength < document()->blockCount()) {
        // The maximum block count drops the oldest lines in one go; it also switches undo
        // off, which the user keeps.
        document()->setMaximumBlockCount(m_bufferLength);
        document()->setMaximumBlockCount(0);
        setUndoRedoEnabled(true);
    }
}

void Editor::store() { trim(); }
void Editor::truncEditor() { trim(); }

void Editor::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText())
        insert(source->text());
}

// ---------------------------------------------------------------------------------------------
// Settings of the view

void Editor::setBufferLength(int length)
{
    if (length == 0) {
        bool ok = false;
        const int asked = QInputDialog::getInt(this, QStringLiteral("Notebook"),
                                               QStringLiteral("Maximum number of lines:"), m_bufferLength, 0,
                                               100000, 1, &ok);
        if (!ok)
            return;
        length = asked;
    }
    m_bufferLength = length;
    emit sigBlockCount(length);
    trim();
}

void Editor::setFontSize(int size)
{
    QFont f(QStringLiteral("Courier"), size);
    f.setFixedPitch(true);
    f.setStyleHint(QFont::TypeWriter);
    setFont(f);
    if (m_status) {
        QFont s(QStringLiteral("Courier"), 12);
        s.setFixedPitch(true);
        m_status->setFont(s);
    }
}

void Editor::updatePos()
{
    if (!m_status)
        return;
    if (m_showCursPos) {
        const QTextCursor c = textCursor();
        m_status->setText(
            QStringLiteral("line: %1; column: %2").arg(c.blockNumber() + 1).arg(c.positionInBlock() + 1));
    } else {
        m_status->clear();
    }
    m_status->deselect();
}

void Editor::showStatus(QString text)
{
    if (text.isNull()) {
        updatePos();
        return;
    }
    if (m_status) {
        m_status->setText(text);
        m_status->selectAll();
    }
}

void Editor::enableCursPos(bool on)
{
    m_showCursPos = on;
    updatePos();
}

void Editor::setCutCopy(bool on)
{
    m_canCutCopy = on;
    emit sigUpdateMenu();
}

void Editor::setUndoable(bool on)
{
    m_canUndo = on;
    emit sigUpdateMenu();
}

void Editor::setRedoable(bool on)
{
    m_canRedo = on;
    emit sigUpdateMenu();
}

// ---------------------------------------------------------------------------------------------
// Keys and commands

void Editor::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    if (key == Qt::Key_Tab && m_expandTabs) {
        const int column = textCursor().positionInBlock();
        insert(QString(3 - column % 3, QLatin1Char(' ')));
        return;
    }
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt ||
        key == Qt::Key_AltGr) {
        e->ignore();
        return;
    }
    // The event's own modifiers: those of some earlier key elsewhere would make a plain
    // letter match a Ctrl shortcut.
    const int code = key | int(e->modifiers() & ~Qt::KeypadModifier);
    for (QAction* a : qAsConst(m_shortcutActions)) {
        const QKeySequence seq = a->shortcut();
        for (int i = 0; i < seq.count(); ++i) {
            if (seq[i] == code) {
                a->trigger();
                return;
            }
        }
    }
    QPlainTextEdit::keyPressEvent(e);
}

void Editor::keyReleaseEvent(QKeyEvent* e) { QPlainTextEdit::keyReleaseEvent(e); }

void Editor::showFind() { m_finder->runFind(); }
void Editor::showReplace() { m_finder->runReplace(); }
void Editor::findSelection() { m_finder->findSelection(); }

void Editor::findSame()
{
    m_finder->findNext(false, QApplication::keyboardModifiers() & Qt::ShiftModifier);
}

void Editor::replaceSame()
{
    m_finder->findNext(true, QApplication::keyboardModifiers() & Qt::ShiftModifier);
}

void Editor::goToLine()
{
    bool ok = false;
    const int line = QInputDialog::getInt(this, QStringLiteral("Notebook"), QStringLiteral("Go to line:"), 1, 1,
                                          document()->blockCount(), 1, &ok);
    if (!ok)
        return;
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    if (!block.isValid())
        return;
    QTextCursor c = textCursor();
    c.setPosition(block.position());
    setTextCursor(c);
}

void Editor::buildMenus()
{
    if (m_editorMenu)
        return;
    m_menuName = "Editor";
    auto item = [](QMenu* menu, const char* text, const char* key) {
        QAction* a = menu->addAction(QString::fromLatin1(text));
        a->setObjectName(QString::fromLatin1(key));
        return a;
    };
    m_editorMenu = new QMenu(QStringLiteral("Editor"));
    m_editorMenu->setObjectName(QStringLiteral("Editor"));
    item(m_editorMenu, "Undo", "Notebook_Undo");
    item(m_editorMenu, "Redo", "Notebook_Redo");
    m_editorMenu->addSeparator();
    item(m_editorMenu, "Cut", "Notebook_Cut");
    item(m_editorMenu, "Copy", "Notebook_Copy");
    item(m_editorMenu, "Paste", "Notebook_Paste");
    item(m_editorMenu, "Clear", "Notebook_Clear");
    item(m_editorMenu, "SelectAll", "Notebook_SelectAll");
    m_finderMenu = new QMenu(QStringLiteral("Finder"));
    m_finderMenu->setObjectName(QStringLiteral("Finder"));
    m_shortcutActions = {item(m_finderMenu, "Find...", "Finder_Find"),
                         item(m_finderMenu, "Find Same", "Finder_FindSame"),
                         item(m_finderMenu, "Find Selection...", "Finder_FindSelection"),
                         item(m_finderMenu, "Replace...", "Finder_Replace"),
                         item(m_finderMenu, "Replace Same", "Finder_ReplaceSame")};
}
