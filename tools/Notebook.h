#pragma once
// The program's running text log: an Editor with files, settings and commands, shown in its
// own window (NoteDialog) above the error log pane. The core writes into it through the
// sixteen entries below from any thread; the data bundle stores its text as its notebook
// part.
#include "app/CoreDialog.h"
#include "tools/Editor.h"

#include <QtCore/QPointer>
#include <cstdint>

class ActionPool;
class ErrorLog;
class QContextMenuEvent;
class QFileDevice;
class QHBoxLayout;
class QMenu;
class QToolButton;

class NoteDialog : public CoreDialog {
    Q_OBJECT
public:
    explicit NoteDialog(ActionPool* program);
    ~NoteDialog() override;
    bool closingDown() const { return m_closingDown; }

public slots:
    void readSettings() override;
    void writeSettings() override;

private:
    bool m_closingDown = false;
};

class Notebook : public Editor {
    Q_OBJECT
public:
    Notebook(ActionPool* program, ErrorLog* errorLog);
    ~Notebook() override;

    // The one notebook the core's entries write to (null before it exists and after it went).
    static Notebook* instance();

    NoteDialog* window() const { return m_window.data(); }
    ErrorLog* errorLog() const;
    QMenu* notebookMenu() const { return m_notebookMenu; }
    QString fileName() const { return m_fileName; }
    QString name() const { return m_name; }
    QString suffix() const { return m_suffix; }
    int fontSize() const { return m_fontSize; }
    bool clearOnSave() const { return m_clearOnSave; }
    bool autoStore() const { return m_autoStore; }
    bool showLines() const { return m_showLines; }
    int64_t partLength() const { return m_partLength; }
    QToolButton* toolButton(const char* key) const;

    // The default file name of today: "Notebook_" dd-Mon-yyyy and the suffix, English month.
    QString defaultName() const;

    // The settings group "Notebook".
    void readSettings();
    void writeSettings();

    // ---- the core's entries; texts are 8-bit arrays with their high bound
    static void WriteString(const char* text, int32_t high);
    static void WriteLine(const char* text, int32_t high);
    static void WriteLn();
    static void WriteError(const char* text, int32_t high);
    static void WriteCritical(const char* text, int32_t high);
    static void WriteChar(char c);
    static void WriteBool(bool value);
    static void WriteCard(uint32_t value, int32_t width);
    static void WriteInt(int32_t value, int32_t width);
    static void WriteFixed(double value, int32_t width, int32_t decimals);
    // decimals: digits after the point; the text is right-justified in width.
    static void WriteScientific(double value, int32_t width, int32_t decimals);
    static void WriteEngineering(double value, int32_t width, int32_t innerWidth);
    static void WriteBits(uint16_t bits, int32_t count);
    static void WriteDate(double seconds);
    static void Clear();
    static void Update();

    // Fills the seams through which the lower folders write their notebook lines; pane is
    // the program's error log pane, which takes error lines also before the notebook exists.
    static void InstallEntries(ErrorLog* pane = nullptr);
    // The error lines the program reported before the notebook existed, now in the notebook.
    static void ShowEarlyLines();

    // The bundle's side of its notebook part from whichever thread the bundle runs on: on
    // the GUI thread the text is taken directly, on any other through saveBundle and
    // loadBundle.
    static bool BundleSave(QFileDevice* file, int64_t start, int64_t& written);
    static bool BundleLoad(QFileDevice* file, int64_t start, int64_t length);
    // The notebook file beside an unpacked bundle: a copy of the text; the notebook keeps
    // its own name and text.
    static bool BundleSaveFile(const QString& path);
    static bool BundleLoadFile(const QString& path);
    static void BundleNewFile();

signals:
    void sigActivated(const QByteArray& name);
    void sigCoreEvent(const QByteArray& name, QEvent* event);
    void sigNewFileDone();
    void sigShow();

public slots:
    void newFile();
    bool save();
    bool saveAs();
    bool merge(const QString& fileName = QString(), bool doAppend = true);
    void print();
    void show();
    void hide();
    void setName(const QString& name);
    void updateMenu();
    void updateEditor();
    void forceUpdate();
    void start();
    void setClearOnSave(bool on) { m_clearOnSave = on; }
    void setAutoStore(bool on) { m_autoStore = on; }
    void setShowLines(bool on);
    bool loadFile(const QString& fileName);
    bool saveFile(const QString& fileName);
    // The bundle's notebook part; only on the thread that runs the bundle, never the GUI thread.
    bool loadBundle(QFileDevice* file, qlonglong start, qlonglong length);
    bool saveBundle(QFileDevice* file, qlonglong start, qint64& written);
    void logError(const QString& text);
    void logCritical(const QString& text);
    void toggleView(bool on);
    void eShow() { emit sigShow(); }
    void activate();
    void newFontSize();
    void zoomIn();
    void zoomOut();
    void setBlockCount(int count);
    void handleCtxtMenu(QContextMenuEvent* event);

    // The quit's question for lines the user typed since the notebook was last saved; sets
    // `cancel` when the user keeps the program running (or the save failed).
    void askToSave(bool* cancel);
    // Whether the user typed or pasted text since the last save or new notebook.
    bool typedSinceSave() const { return m_typed; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

private slots:
    void guiReady();

private:
    void buildForm();
    void buildNotebookMenu();
    bool writeText(const QString& path, QString* why) const;
    bool readText(const QString& path, QString& text, QString* why) const;
    QString textForCore();
    bool savePart(QFileDevice* file, qlonglong start, qint64& written, const QString& text);
    bool loadPart(QFileDevice* file, qlonglong start, qlonglong length);
    void applyFontSize();

    QString m_suffix = QStringLiteral(".txt");
    ActionPool* m_program;
    QPointer<NoteDialog> m_window;
    QHBoxLayout* m_toolbar = nullptr;
    bool m_autoStore = true;
    bool m_clearOnSave = true;
    bool m_showLines = false;
    int m_fontSize = 10;
    int64_t m_partLength = 0;
    QString m_fileName;
    bool m_defaultNamed = false;  // the file name is the day's default, not yet written by us
    QString m_name = QStringLiteral("Notebook");
    QMenu* m_notebookMenu = nullptr;
    QPointer<QMenu> m_contextMenu;
    QAction* m_setLength = nullptr;
    QAction* m_fontSizeItem = nullptr;
    QPointer<ErrorLog> m_errorLog;
    bool m_guiReady = false;
    bool m_typed = false;
};
