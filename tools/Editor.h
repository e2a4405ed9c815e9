#pragma once
// The plain-text view under the notebook. Writers on any thread only emit the request
// signals; the view's own slots, on the GUI thread, collect the pieces of the current line
// and insert the whole line when it ends. It keeps a maximum number of lines, shows the
// cursor position or a message in a status line, owns the find and replace dialog and
// builds the menus of the editing commands.
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QTextCharFormat>
#include <QtWidgets/QPlainTextEdit>

class Finder;
class QAction;
class QLineEdit;
class QMenu;

class Editor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Editor(QWidget* parent = nullptr);
    ~Editor() override;

    // What other parts call: each only emits its request.
    void appendText(const QString& text) { emit sigAppend(text); }
    void appendLine(const QString& text) { emit sigLine(text); }
    void endLine() { emit sigEOL(); }
    void clearAll() { emit sigClear(); }

    void buildMenus();
    QMenu* editorMenu() const { return m_editorMenu; }
    QMenu* finderMenu() const { return m_finderMenu; }
    QByteArray menuName() const { return m_menuName; }
    Finder* finder() const { return m_finder; }
    QLineEdit* statusLine() const;
    int bufferLength() const { return m_bufferLength; }
    bool textMode() const { return m_textMode; }
    bool canCutCopy() const { return m_canCutCopy; }
    bool canUndo() const { return m_canUndo; }
    bool canRedo() const { return m_canRedo; }
    // The highlight format (white on black) of error lines.
    const QTextCharFormat& highlightFormat() const { return m_highlight; }

signals:
    void sigAppend(QString text);
    void sigLine(QString text);
    void sigErrLine(QString text);
    void sigEOL();
    void sigReplace(const QString& text);
    void sigClear();
    void sigBlockCount(int length);
    void sigUpdate();
    void sigUpdateMenu();

public slots:
    void setBufferLength(int length = 0);
    void setTextMode(bool on) { m_textMode = on; }
    void setFontSize(int size);
    void updatePos();
    void showStatus(QString text = QString());
    void enableCursPos(bool on);

    void showFind();
    void findSame();
    void findSelection();
    void showReplace();
    void replaceSame();
    void goToLine();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

private slots:
    void doAppend(QString text);
    void doLine(QString text);
    void doErrLine(QString text);
    void doEOL();
    void doReplace(const QString& text);
    void doClear();
    void insert(const QString& text);
    void store();
    void truncEditor();
    void setCutCopy(bool on);
    void setUndoable(bool on);
    void setRedoable(bool on);

private:
    struct Piece {
        QString text;
        bool highlighted;
    };
    void trim();
    void showEnd();
    const QTextCharFormat& modeFormat() const { return m_textMode ? m_highlight : m_normal; }

    QPointer<QLineEdit> m_status;
    QByteArray m_menuName;
    bool m_textMode = false;
    QTextCharFormat m_highlight;
    QTextCharFormat m_normal;
    QList<Piece> m_pending;
    QString m_lineEnd = QStringLiteral("\n");
    int m_bufferLength = -1;
    bool m_canCutCopy = false;
    bool m_canUndo = false;
    bool m_canRedo = false;
    bool m_expandTabs = true;
    bool m_showCursPos = false;
    QMenu* m_editorMenu = nullptr;
    QMenu* m_finderMenu = nullptr;
    QList<QAction*> m_shortcutActions;
    Finder* m_finder = nullptr;
};
