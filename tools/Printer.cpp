/*
 * Prints windows, text lists and scenes built page by page through one QPrinter, asking the user
 * for page setup, margins and printer. A paged job runs newJob, startPage, drawing into the page
 * scene, nextPage between pages, closePage for the last one and endJob. The printer is created on
 * first need and kept between jobs together with the accepted settings, while the page scene and
 * view last only until endJob. The dialog, page and job slots may be called from any thread: off
 * the GUI thread they emit a signal that runs the same slot there and blocks the caller until it
 * is done.
 */
#include "tools/Printer.h"

#include "app/ScreenFit.h"

#include <QtCore/QThread>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtPrintSupport/QPageSetupDialog>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFontComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSpinBox>
#include <cmath>

#include "app/CoreProgram.h"
#include "base/LinkRegister.h"
#include "base/StringList.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/Viewport.h"

namespace {

// Being a QPointer, this turns null when the Printer is destroyed, so the Core entries then do
// nothing or return false.
QPointer<Printer> gPrinterInstance;
Printer::Dialogs gPrinterDialogs;
// The last results of the GUI thread's runs, for the callers that waited on another thread.
bool gPrinterStartResult = false;
bool gPrinterNextResult = false;

}  // namespace

Printer::Printer(CoreProgram* owner) : QObject(owner), m_owner(owner), m_textFont(QStringLiteral("Courier"), 12)
{
    setObjectName(QStringLiteral("Printer"));
    gPrinterInstance = this;
    // The blocking connection lets a waiting caller read the result as soon as emit returns, and
    // keeps its pointer arguments alive for the slot. Emitting one of these on the GUI thread
    // itself would deadlock, so each slot emits only after onGuiThread has returned false.
    const auto blocking = Qt::BlockingQueuedConnection;
    connect(this, &Printer::sigPageDlg, this, &Printer::pageDialog, blocking);
    connect(this, &Printer::sigMarginDlg, this, &Printer::marginDialog, blocking);
    connect(this, &Printer::sigPrintFront, this, &Printer::printFrontDialog, blocking);
    connect(this, &Printer::sigPrintWgt, this, &Printer::printWidget, blocking);
    connect(this, &Printer::sigNewJob, this, &Printer::newJob, blocking);
    connect(this, &Printer::sigStartPage, this, &Printer::startPage, blocking);
    connect(this, &Printer::sigNextPage, this, &Printer::nextPage, blocking);
    connect(this, &Printer::sigClosePage, this, &Printer::closePage, blocking);
    connect(this, &Printer::sigPrintBuf, this, &Printer::printBuf, blocking);
    connect(this, &Printer::sigEndJob, this, &Printer::endJob, blocking);
}

// An active painter has to end while its printer still exists, hence before the members are
// destroyed. The margin dialog may already have gone with its parent window; its pointer is then
// null and the delete does nothing.
Printer::~Printer()
{
    endJob();
    if (m_painter && m_painter->isActive())
        m_painter->end();
    delete m_marginDialog.data();
}

GraphicsWindow* Printer::pageScene() const { return m_pageScene.data(); }

Viewport* Printer::pageView() const { return m_pageView.data(); }

QDialog* Printer::marginDialogWidget() const { return m_marginDialog.data(); }

Printer* Printer::instance() { return gPrinterInstance.data(); }

// Replaceable dialog functions: an entry that is set runs instead of the matching Run function,
// and a null entry leaves the built-in dialog in use.
Printer::Dialogs& Printer::dialogs() { return gPrinterDialogs; }
QG_LINK_TABLE("PrinterDialogs", &gPrinterDialogs, pageSetup, print, margins);

bool Printer::CoreNewJob()
{
    Printer* p = instance();
    return p ? p->newJob() : false;
}

void Printer::CorePrintBuffer(Buffer::BufferEntry* buffer)
{
    if (Printer* p = instance())
        p->printBuf(buffer);
}

void Printer::CoreEndJob()
{
    if (Printer* p = instance())
        p->endJob();
}

bool Printer::onGuiThread() const { return QThread::currentThread() == thread(); }

// Later calls return at once, so the printer, its layout and an accepted page setup carry over
// from one job to the next.
void Printer::ensurePrinter()
{
    if (m_printer)
        return;
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_painter = std::make_unique<QPainter>();
    m_pageSetupAccepted = false;
    m_marginsAccepted = false;
    m_pageView = nullptr;
    // The conversion drops the fraction, so 12.7 mm becomes 12. newJob applies these numbers only
    // after an accepted marginDialog has replaced them.
    const QMarginsF own = m_printer->pageLayout().margins(QPageLayout::Millimeter);
    m_margins[0] = int32_t(own.left());
    m_margins[1] = int32_t(own.top());
    m_margins[2] = int32_t(own.right());
    m_margins[3] = int32_t(own.bottom());
}

void Printer::pageDialog()
{
    if (!onGuiThread()) {
        emit sigPageDlg();
        return;
    }
    ensurePrinter();
    QWidget* parent = m_owner ? m_owner->controlWindow() : nullptr;
    m_pageSetupAccepted = gPrinterDialogs.pageSetup ? gPrinterDialogs.pageSetup(m_printer.get(), parent)
                                                    : RunPageSetup(m_printer.get(), parent);
    // Stored as Qt's number, 0 for portrait and 1 for landscape, which newJob compares with 1. A
    // cancelled dialog keeps the earlier orientation.
    if (m_pageSetupAccepted)
        m_orientation = int32_t(m_printer->pageLayout().orientation());
}

bool Printer::newJob()
{
    if (!onGuiThread()) {
        emit sigNewJob();
        return m_jobAccepted;
    }
    // Cleared first, so that a cancelled page setup also reads as a refused job to a caller
    // waiting on another thread.
    m_jobAccepted = false;
    ensurePrinter();
    // Page setup is asked for only until it has been accepted once; after a cancel the next job
    // asks again.
    if (!m_pageSetupAccepted) {
        pageDialog();
        if (!m_pageSetupAccepted)
            return false;
    }
    if (m_marginsAccepted)
        m_printer->setPageMargins(QMarginsF(m_margins[0], m_margins[1], m_margins[2], m_margins[3]),
                                  QPageLayout::Millimeter);
    m_printer->setPageOrientation(m_orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    QWidget* parent = m_owner ? m_owner->controlWindow() : nullptr;
    m_jobAccepted = gPrinterDialogs.print ? gPrinterDialogs.print(m_printer.get(), parent)
                                          : RunPrintDialog(m_printer.get(), parent);
    return m_jobAccepted;
}

bool Printer::RunPageSetup(QPrinter* printer, QWidget* parent)
{
    QPageSetupDialog dialog(printer, parent);
    ScreenFit::Keep(&dialog);
    return dialog.exec() == QDialog::Accepted;
}

bool Printer::RunPrintDialog(QPrinter* printer, QWidget* parent)
{
    QPrintDialog dialog(printer, parent);
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintCollateCopies);
    dialog.setWindowTitle(tr("Print Dialog"));
    // "Options >>" makes it taller: it stays on the screen, Print and Cancel in reach.
    ScreenFit::Keep(&dialog);
    return dialog.exec() == QDialog::Accepted;
}

bool Printer::RunMargins(QDialog* dialog) { return dialog && dialog->exec() == QDialog::Accepted; }

// Builds the dialog once and reuses it; it is built again only if its parent window has deleted
// it.
void Printer::buildMarginDialog()
{
    if (m_marginDialog)
        return;
    QWidget* parent = m_owner ? m_owner->controlWindow() : nullptr;
    auto* dialog = new QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setObjectName(QStringLiteral("PrinterMargins"));
    // RunMargins still shows the dialog modally, because exec does so whatever is set here.
    dialog->setModal(false);
    dialog->setFixedSize(333, 322);
    auto* grid = new QGridLayout(dialog);
    grid->addWidget(new QLabel(QStringLiteral("Text Size"), dialog), 0, 0);
    m_textSize = new QSpinBox(dialog);
    m_textSize->setObjectName(QStringLiteral("textSize"));
    m_textSize->setRange(6, 96);
    m_textSize->setValue(m_textFont.pointSize());
    grid->addWidget(m_textSize, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Text Font"), dialog), 1, 0);
    m_fontBox = new QFontComboBox(dialog);
    m_fontBox->setObjectName(QStringLiteral("textFont"));
    grid->addWidget(m_fontBox, 1, 1);
    auto* group = new QGroupBox(QStringLiteral("Margins"), dialog);
    auto* inner = new QGridLayout(group);
    // Shown as Left, Right, Top, Bottom; kept as left, top, right, bottom.
    static const struct {
        const char* label;
        const char* name;
        int index;
    } kBoxes[] = {{"Left", "leftMargin", 0}, {"Right", "rightMargin", 2}, {"Top", "topMargin", 1},
                  {"Bottom", "bottomMargin", 3}};
    int row = 0;
    for (const auto& b : kBoxes) {
        inner->addWidget(new QLabel(QString::fromLatin1(b.label), group), row, 0);
        auto* box = new QSpinBox(group);
        box->setObjectName(QString::fromLatin1(b.name));
        box->setRange(0, 100);
        box->setValue(20);
        box->setSuffix(QStringLiteral(" mm"));
        inner->addWidget(box, row, 1);
        // The index is the place in m_margins, not the row: "Right" stands in the second row but
        // is kept at index 2.
        m_marginBoxes[b.index] = box;
        ++row;
    }
    grid->addWidget(group, 2, 0, 1, 2);
    m_wrapping = new QCheckBox(QStringLiteral("Text Wrapping"), dialog);
    m_wrapping->setObjectName(QStringLiteral("textWrapping"));
    grid->addWidget(m_wrapping, 3, 0, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    grid->addWidget(buttons, 4, 0, 1, 2);
    m_marginDialog = dialog;
}

void Printer::marginDialog()
{
    if (!onGuiThread()) {
        emit sigMarginDlg();
        return;
    }
    buildMarginDialog();
    // Without a printer there is no layout to show, and the boxes keep what they last held, at
    // first 20 mm.
    if (m_printer) {
        const QMarginsF shown = m_printer->pageLayout().margins(QPageLayout::Millimeter);
        const double values[4] = {shown.left(), shown.top(), shown.right(), shown.bottom()};
        // Rounded to whole millimetres, so 12.7 shows as 13, and accepting the dialog unchanged
        // stores 13.
        for (int i = 0; i < 4; ++i)
            m_marginBoxes[i]->setValue(int(std::lround(values[i])));
        m_fontBox->setCurrentFont(m_textFont);
        m_textSize->setValue(m_textFont.pointSize());
        m_wrapping->setChecked(m_textWrapping);
    }
    m_marginsAccepted = gPrinterDialogs.margins ? gPrinterDialogs.margins(m_marginDialog) : RunMargins(m_marginDialog);
    // Cancelling keeps the stored values but clears the accepted flag, so newJob then leaves the
    // printer's margins as they are.
    if (!m_marginsAccepted)
        return;
    for (int i = 0; i < 4; ++i)
        m_margins[i] = m_marginBoxes[i]->value();
    m_textFont = m_fontBox->currentFont();
    m_textFont.setPointSize(m_textSize->value());
    m_textWrapping = m_wrapping->isChecked();
}

void Printer::printFrontDialog()
{
    if (!onGuiThread()) {
        emit sigPrintFront();
        return;
    }
    // The front window is determined before newJob, whose dialogs would otherwise become the front
    // window themselves.
    QWidget* active = nullptr;
    const bool printsItself = CoreProgram::canPrintFront(&active);
    const QByteArray front = m_owner ? m_owner->frontWindow() : QByteArray();
    if (!newJob())
        return;
    if (printsItself)
        CoreProgram::printWindow(active);
    else if (m_owner)
        printWidget(m_owner->findWindow(front).data());
}

void Printer::printWidget(QWidget* widget)
{
    if (!onGuiThread()) {
        emit sigPrintWgt(widget);
        return;
    }
    // A widget without an area has no scale to the page.
    if (!widget || !m_printer || widget->width() <= 0 || widget->height() <= 0)
        return;
    QPainter painter;
    // Fails while a paged job's painter is active on the printer, since a paint device takes one
    // painter at a time.
    if (!painter.begin(m_printer.get()))
        return;
    const QRect page = m_printer->pageLayout().paintRectPixels(m_printer->resolution());
    const QRect paper = m_printer->pageLayout().fullRectPixels(m_printer->resolution());
    // The smaller ratio makes the whole widget fit. An 800 by 600 widget on a 4000 by 6000 pixel
    // page gets min(5, 10) = 5 and prints 4000 by 3000, centred with 1500 pixels free above and
    // below.
    const double scale = std::min(double(page.width()) / widget->width(), double(page.height()) / widget->height());
    painter.translate(paper.x() + page.width() / 2, paper.y() + page.height() / 2);
    painter.scale(scale, scale);
    painter.translate(-(widget->width() / 2), -(widget->height() / 2));
    widget->render(&painter, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.end();
}

bool Printer::startPage()
{
    if (!onGuiThread()) {
        emit sigStartPage();
        return gPrinterStartResult;
    }
    if (!m_printer)
        return false;
    if (!m_pageView)
        m_pageView = new Viewport(nullptr, 0, false);
    // The view takes the printable area in printer pixels, set afresh on each call because the
    // layout may have changed: 8 by 10 inches at 600 dpi give 4800 by 6000.
    m_pageView->setGeometry(m_printer->pageLayout().paintRectPixels(m_printer->resolution()));
    if (!m_pageScene)
        m_pageScene = new GraphicsWindow(m_pageView, 1);
    // One painter stays active across the pages, which makes them a single document.
    if (!m_painter->isActive())
        m_painter->begin(m_printer.get());
    gPrinterStartResult = true;
    return true;
}

// Callers make sure that the scene exists and the painter is active.
void Printer::renderScene()
{
    m_pageScene->render(m_painter.get(), QRectF(), QRectF(), Qt::KeepAspectRatio);
}

bool Printer::nextPage(bool doRender)
{
    if (!onGuiThread()) {
        emit sigNextPage(doRender);
        return gPrinterNextResult;
    }
    if (!m_printer || !m_pageView || !m_pageScene || !m_painter)
        return false;
    if (!m_painter->isActive())
        m_painter->begin(m_printer.get());
    // With doRender false the scene's content is dropped undrawn, as it is cleared either way
    // before the new page.
    if (doRender)
        renderScene();
    m_pageScene->clear();
    gPrinterNextResult = m_printer->newPage();
    return gPrinterNextResult;
}

void Printer::closePage()
{
    if (!onGuiThread()) {
        emit sigClosePage();
        return;
    }
    if (!m_printer || !m_pageView)
        return;
    // Draws the last page and ends the painter, which completes the document. The scene and view
    // stay until endJob.
    if (m_pageScene && m_painter && m_painter->isActive()) {
        renderScene();
        m_painter->end();
    }
}

void Printer::printBuf(void* buffer)
{
    if (!onGuiThread()) {
        emit sigPrintBuf(buffer);
        return;
    }
    auto* list = static_cast<Buffer::BufferEntry*>(buffer);
    QPlainTextEdit editor;
    QTextCursor cursor(editor.document());
    const int32_t count = list ? StringList::Count(list) : 0;
    for (int32_t i = 1; i <= count; ++i) {
        char text[256] = {};
        StringList::Get(list, i, text, 255);
        if (!text[0])
            continue;
        cursor.insertText(QString::fromLatin1(text) + QLatin1Char('\n'));
    }
    Printer* target = instance();
    // Each non-empty entry adds a line break, so even one entry gives two blocks, while an empty
    // or null list leaves one and prints nothing. The printer must already exist, normally through
    // newJob.
    if (editor.document()->blockCount() > 1 && target && target->m_printer)
        editor.print(target->m_printer.get());
}

void Printer::endJob()
{
    // The page view is a widget and the printer belongs to the GUI thread: a job ended on
    // another thread is ended there.
    if (!onGuiThread()) {
        emit sigEndJob();
        return;
    }
    // Ends the document without drawing the scene; a last page not yet passed to closePage or
    // nextPage is lost.
    if (m_painter && m_painter->isActive())
        m_painter->end();
    // Both pointers become null on deletion, so the next startPage builds a new view and scene.
    delete m_pageScene.data();
    delete m_pageView.data();
    m_jobAccepted = false;
    if (m_printer) {
        // A job printed to a file would otherwise leave its format and file name set for the next
        // job.
        m_printer->setOutputFormat(QPrinter::NativeFormat);
        m_printer->setOutputFileName(QString());
    }
}
