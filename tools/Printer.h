#pragma once
// The program's print service: the printer with its page set-up, margins and orientation, the
// page set-up, margin and print dialogs, the print of the front window or of any widget scaled
// to the page, pages drawn into an off-screen plot scene, and the text buffers of the core.
// Every operation runs on the GUI thread: called from another thread it sends its request and
// waits until the GUI thread has run it.
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <cstdint>
#include <functional>
#include <memory>

class CoreProgram;
class GraphicsWindow;
class QCheckBox;
class QDialog;
class QFontComboBox;
class QPainter;
class QPrinter;
class QSpinBox;
class Viewport;

namespace Buffer {
struct BufferEntry;
}

class Printer : public QObject {
    Q_OBJECT
public:
    explicit Printer(CoreProgram* owner);
    ~Printer() override;

    // The process-wide printer, or null.
    static Printer* instance();
    // The core's entries: a job, a text buffer (a string list) on it, its end. Without the
    // printer the job is refused and the others do nothing.
    static bool CoreNewJob();
    static void CorePrintBuffer(Buffer::BufferEntry* buffer);
    static void CoreEndJob();

    // How the dialogs run: each answers whether it was accepted. Unset, they run modally.
    struct Dialogs {
        std::function<bool(QPrinter*, QWidget* parent)> pageSetup;
        std::function<bool(QPrinter*, QWidget* parent)> print;
        std::function<bool(QDialog*)> margins;
    };
    static Dialogs& dialogs();
    // The dialogs as the program runs them: modally, on the GUI thread.
    static bool RunPageSetup(QPrinter* printer, QWidget* parent);
    static bool RunPrintDialog(QPrinter* printer, QWidget* parent);
    static bool RunMargins(QDialog* dialog);

    QPrinter* printer() const { return m_printer.get(); }
    GraphicsWindow* pageScene() const;
    Viewport* pageView() const;
    QDialog* marginDialogWidget() const;
    bool jobAccepted() const { return m_jobAccepted; }
    bool marginsAccepted() const { return m_marginsAccepted; }
    bool textWrapping() const { return m_textWrapping; }
    QFont textFont() const { return m_textFont; }
    int32_t orientation() const { return m_orientation; }
    // Left, top, right, bottom in millimetres.
    const int32_t* margins() const { return m_margins; }

signals:
    void sigPageDlg();
    void sigMarginDlg();
    void sigPrintFront();
    void sigPrintWgt(QWidget* widget);
    void sigNewJob();
    void sigStartPage();
    void sigNextPage(bool doRender);
    void sigClosePage();
    void sigPrintBuf(void* buffer);
    void sigEndJob();

public slots:
    void pageDialog();
    void marginDialog();
    void printFrontDialog();
    void printWidget(QWidget* widget);
    bool newJob();
    bool startPage();
    bool nextPage(bool doRender = true);
    void closePage();
    void printBuf(void* buffer);
    void endJob();

private:
    bool onGuiThread() const;
    void ensurePrinter();
    void buildMarginDialog();
    void renderScene();

    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
    QPointer<Viewport> m_pageView;
    QPointer<GraphicsWindow> m_pageScene;
    CoreProgram* m_owner = nullptr;
    bool m_jobAccepted = false;
    bool m_pageSetupAccepted = false;
    bool m_marginsAccepted = false;
    bool m_textWrapping = false;
    int32_t m_margins[4] = {20, 20, 20, 20};
    QFont m_textFont;
    int32_t m_orientation = 1;
    QPointer<QDialog> m_marginDialog;
    QSpinBox* m_textSize = nullptr;
    QFontComboBox* m_fontBox = nullptr;
    QSpinBox* m_marginBoxes[4] = {};  // left, top, right, bottom
    QCheckBox* m_wrapping = nullptr;
};
