// The print service on PDF files: a core text buffer printed from another thread (the request
// crosses to the GUI thread and the caller waits), a buffer of empty texts, the page set-up
// before the first job only, margins that take effect at the next job, a widget scaled and
// centred on the page (measured on the rasterised page), a widget without an area, the job
// ended from another thread, the scene pages, the margin dialog's layout, and the core's
// entries without a printer.
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFontComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/Buffer.h"
#include "base/StringList.h"
#include "tools/Printer.h"

namespace printertest {

namespace fs = std::filesystem;

// Names of the replaced dialogs in the order they were asked for, so that a test can tell which
// ones a job showed and which it skipped.
std::vector<std::string> gShown;

// Gives each test its own directory, an emptied buffer store and a new printer whose dialogs are
// functions that answer at once. Tests judge printing mainly by whether out.pdf exists, so nothing
// may be left over from another test.
class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs and neighbouring tests from finding
        // each other's out.pdf.
        dir = fs::temp_directory_path() /
              ("printer-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        Buffer::InitModule();
        Buffer::ReleaseAll();
        gShown.clear();
        pdf = (dir / "out.pdf").string();
        // The dialogs accept; the print dialog chooses a PDF file at 72 dots per inch.
        Printer::dialogs().pageSetup = [](QPrinter*, QWidget*) {
            gShown.push_back("page set-up");
            return true;
        };
        // The function holds this and reads pdf and accept at the time of the call, so a test can
        // change accept later and the next job obeys it.
        Printer::dialogs().print = [this](QPrinter* p, QWidget*) {
            gShown.push_back("print");
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(QString::fromStdString(pdf));
            // At 72 dots per inch one device pixel is one point. The widget test relies on this
            // when it compares paintRectPixels(72) with a page rasterised at 72.
            p->setResolution(72);
            return accept;
        };
        printer = std::make_unique<Printer>(nullptr);
    }
    void TearDown() override
    {
        // The printer goes before its dialog functions are put back. The functions must be
        // replaced in any case, because the print function points to this fixture, which is about
        // to disappear.
        printer.reset();
        Printer::dialogs() = Printer::Dialogs{};
        Buffer::ReleaseAll();
        // With an error code remove_all does not throw, so a directory that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Runs the work on a thread of its own while the GUI thread serves its requests.
    static void OnCoreThread(const std::function<void()>& work)
    {
        // The work may block until the GUI thread has served a request, so a plain join here would
        // deadlock. Events are processed until the work reports its end, and only then is the
        // thread joined.
        std::atomic<bool> done{false};
        std::thread core([&] {
            work();
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        core.join();
    }
    static Buffer::BufferEntry* List(const std::vector<const char*>& texts)
    {
        // The checks in this helper are EXPECT and not ASSERT, because ASSERT returns without a
        // value and this function has to return the list.
        Buffer::BufferEntry* list = Buffer::NewEntry("Print.tmp", 8, Buffer::BufferKind::StringList);
        EXPECT_NE(list, nullptr);
        // The length excludes the terminating zero, so "" is appended as a real entry of length 0
        // and not left out.
        for (const char* t : texts)
            EXPECT_TRUE(StringList::Append(list, t, int32_t(std::strlen(t))));
        return list;
    }
    std::string PdfText() const
    {
        // Needs the pdftotext tool on the search path. The last argument "-" sends the text to
        // standard output, and a tool that cannot be started fails the wait below.
        QProcess run;
        run.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), QString::fromStdString(pdf), QStringLiteral("-")});
        EXPECT_TRUE(run.waitForFinished(30000));
        return run.readAllStandardOutput().toStdString();
    }
    fs::path dir;
    std::string pdf;
    // What the print dialog answers; false plays a user who cancels.
    bool accept = true;
    std::unique_ptr<Printer> printer;
};

TEST_F(PrinterTest, ACoreBufferIsPrintedOnTheGuiThreadWhileTheCoreWaits)
{
    // The empty text in the middle must not end the printing early: "beta line" after it still has
    // to reach the page.
    Buffer::BufferEntry* list = List({"alpha line", "", "beta line"});
    const QThread* gui = QThread::currentThread();
    std::vector<const QThread*> requests;
    // A direct connection runs the function in the thread that emits the signal, so the recorded
    // thread is the sender's. With an automatic connection it would run in the printer's thread
    // and record the GUI thread whoever had sent the request.
    QObject::connect(printer.get(), &Printer::sigPrintBuf, printer.get(),
                     [&](void*) { requests.push_back(QThread::currentThread()); }, Qt::DirectConnection);
    bool job = false, printedWhenBack = false;
    const QThread* dialogThread = nullptr;
    Printer::dialogs().pageSetup = [&](QPrinter*, QWidget*) {
        dialogThread = QThread::currentThread();
        return true;
    };
    OnCoreThread([&] {
        // A refused job only leaves the work early here; the ASSERT after the join reports it on
        // the test's own thread.
        job = Printer::CoreNewJob();
        if (!job)
            return;
        Printer::CorePrintBuffer(list);
        // The call came back only after the GUI thread had written the page.
        printedWhenBack = fs::exists(pdf) && fs::file_size(pdf) > 0;
        // The file was looked at before this call, so the end of the job cannot be what wrote the
        // page.
        Printer::CoreEndJob();
    });
    ASSERT_TRUE(job);
    EXPECT_EQ(dialogThread, gui) << "the dialogs ran on the GUI thread";
    // The core thread filled the list, and reading it here needs no lock because that thread has
    // been joined.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0], gui) << "the buffer was sent from the core thread";
    EXPECT_TRUE(printedWhenBack);
    const std::string text = PdfText();
    const size_t alpha = text.find("alpha line"), beta = text.find("beta line");
    ASSERT_NE(alpha, std::string::npos) << text;
    ASSERT_NE(beta, std::string::npos) << text;
    EXPECT_LT(alpha, beta);
    EXPECT_FALSE(printer->jobAccepted()) << "the job has ended";
    EXPECT_TRUE(printer->printer()->outputFileName().isEmpty());
}

TEST_F(PrinterTest, ABufferOfEmptyTextsPrintsNothing)
{
    // Even a blank page would leave a PDF file, so the missing file shows that no page was begun.
    // A null buffer has to end the same way.
    Buffer::BufferEntry* list = List({"", "", ""});
    ASSERT_TRUE(printer->newJob());
    printer->printBuf(list);
    EXPECT_FALSE(fs::exists(pdf));
    printer->printBuf(nullptr);
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(PrinterTest, ThePageSetUpComesBeforeTheFirstJobOnly)
{
    ASSERT_TRUE(printer->newJob());
    EXPECT_EQ(gShown, (std::vector<std::string>{"page set-up", "print"}));
    printer->endJob();
    // Cleared so that the next comparison sees the second job alone. The page set-up accepted in
    // the first job must be remembered past endJob.
    gShown.clear();
    ASSERT_TRUE(printer->newJob());
    EXPECT_EQ(gShown, (std::vector<std::string>{"print"}));
    // Cancelled dialogs refuse the job.
    accept = false;
    EXPECT_FALSE(printer->newJob());
    // A second printer has had no job yet, so it asks for the page set-up again. That makes it
    // possible to test a cancelled set-up, which printer no longer shows.
    Printer other(nullptr);
    Printer::dialogs().pageSetup = [](QPrinter*, QWidget*) { return false; };
    gShown.clear();
    EXPECT_FALSE(other.newJob());
    EXPECT_TRUE(gShown.empty()) << "no print dialog after a cancelled page set-up";
}

TEST_F(PrinterTest, MarginsTakeEffectAtTheNextJob)
{
    // The first job is needed to have a QPrinter at all, whose margins can then be compared before
    // and after the dialog.
    ASSERT_TRUE(printer->newJob());
    const QMarginsF before = printer->printer()->pageLayout().margins(QPageLayout::Millimeter);
    // Fills in the dialog as a user would, finding the widgets by object name. These names are
    // therefore part of what the dialog must keep.
    Printer::dialogs().margins = [](QDialog* dialog) {
        dialog->findChild<QSpinBox*>(QStringLiteral("leftMargin"))->setValue(10);
        dialog->findChild<QSpinBox*>(QStringLiteral("topMargin"))->setValue(15);
        dialog->findChild<QSpinBox*>(QStringLiteral("textSize"))->setValue(9);
        dialog->findChild<QCheckBox*>(QStringLiteral("textWrapping"))->setChecked(true);
        return true;
    };
    printer->marginDialog();
    // The stored margins begin with left and top, in whole millimetres, so 10 and 15 appear at
    // index 0 and 1.
    EXPECT_TRUE(printer->marginsAccepted());
    EXPECT_EQ(printer->margins()[0], 10);
    EXPECT_EQ(printer->margins()[1], 15);
    EXPECT_EQ(printer->textFont().pointSize(), 9);
    EXPECT_TRUE(printer->textWrapping());
    EXPECT_EQ(printer->printer()->pageLayout().margins(QPageLayout::Millimeter), before) << "not at once";
    ASSERT_TRUE(printer->newJob());
    const QMarginsF after = printer->printer()->pageLayout().margins(QPageLayout::Millimeter);
    // The tolerance leaves room for rounding when the page layout converts between units.
    EXPECT_NEAR(after.left(), 10, 0.01);
    EXPECT_NEAR(after.top(), 15, 0.01);
    // A cancelled margin dialog keeps the stored margins out of later jobs.
    Printer::dialogs().margins = [](QDialog*) { return false; };
    printer->marginDialog();
    EXPECT_FALSE(printer->marginsAccepted());
}

// For a page of W by H the widget is 2W by H. The width allows a factor of 0.5 and the height a
// factor of 1; the smaller one holds, so the picture is W by H/2, with H/4 left free above and
// below it.
TEST_F(PrinterTest, AWidgetTwiceAsWideAsThePageIsHalvedAndCentred)
{
    ASSERT_TRUE(printer->newJob());
    const QRect page = printer->printer()->pageLayout().paintRectPixels(72);
    QWidget widget;
    // Lets the widget be rendered without a window appearing on the display.
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.resize(2 * page.width(), page.height());
    QPalette palette = widget.palette();
    // A black widget on a white page makes the bounding box of the dark pixels equal to the
    // printed area.
    palette.setColor(QPalette::Window, Qt::black);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
    printer->printWidget(&widget);
    ASSERT_TRUE(fs::exists(pdf));
    const std::string png = (dir / "page").string();
    // With -singlefile the tool adds only the extension to the given name, so "page" becomes
    // page.png, which is read below.
    ASSERT_EQ(QProcess::execute(QStringLiteral("pdftoppm"),
                                {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                 QStringLiteral("-singlefile"), QString::fromStdString(pdf),
                                 QString::fromStdString(png)}),
              0);
    const QImage image(QString::fromStdString(png + ".png"));
    ASSERT_FALSE(image.isNull());
    // Starts as an inside-out box that the first dark pixel turns into a proper one. On a blank
    // page right stays -1 and the check after the loops fails.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left) << "something was printed";
    // Both corners belong to the rectangle, so its width is right - left + 1.
    const QRect box(QPoint(left, top), QPoint(right, bottom));
    // Two pixels of tolerance cover rounding and blended edges.
    EXPECT_NEAR(box.width(), page.width(), 2) << "scale 0.5";
    EXPECT_NEAR(box.height(), page.height() / 2.0, 2);
    // The paint rectangle is given in coordinates of the whole page, margins included, as is the
    // image, so the two centres can be compared directly.
    EXPECT_NEAR(box.center().x(), page.center().x(), 2) << "centred on the page";
    EXPECT_NEAR(box.center().y(), page.center().y(), 2);
}

TEST_F(PrinterTest, AWidgetWithoutAnAreaPrintsNothing)
{
    ASSERT_TRUE(printer->newJob());
    // One side of zero is enough to leave no usable scale, so each side is tried alone.
    for (const QSize size : {QSize(0, 100), QSize(100, 0)}) {
        QWidget widget;
        widget.setAttribute(Qt::WA_DontShowOnScreen);
        widget.resize(size);
        printer->printWidget(&widget);
        EXPECT_FALSE(fs::exists(pdf)) << size.width() << "x" << size.height();
    }
    printer->printWidget(nullptr);
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(PrinterTest, ScenePagesAndAJobEndedFromAnotherThread)
{
    // Before newJob there is no QPrinter: the page calls must answer false, and closePage must
    // tolerate having nothing to close.
    EXPECT_FALSE(printer->startPage()) << "no printer yet";
    EXPECT_FALSE(printer->nextPage());
    printer->closePage();
    ASSERT_TRUE(printer->newJob());
    ASSERT_TRUE(printer->startPage());
    ASSERT_NE(printer->pageView(), nullptr);
    ASSERT_NE(printer->pageScene(), nullptr);
    EXPECT_TRUE(printer->nextPage());
    std::vector<const QThread*> requests;
    // Connected directly, as in the core buffer test, to record the thread that sends the end of
    // the job.
    QObject::connect(printer.get(), &Printer::sigEndJob, printer.get(),
                     [&] { requests.push_back(QThread::currentThread()); }, Qt::DirectConnection);
    bool started = false;
    OnCoreThread([&] {
        // The view and the scene belong to the GUI thread, so this call has to cross over and
        // bring the answer back.
        started = printer->startPage();
        Printer::CoreEndJob();
    });
    EXPECT_TRUE(started) << "the result of the GUI thread's run";
    ASSERT_EQ(requests.size(), 1u) << "the end of the job crossed to the GUI thread";
    EXPECT_NE(requests[0], QThread::currentThread());
    // The end of the job must have taken the view and the scene away by the time the core thread
    // is joined; no further events are processed before these checks.
    EXPECT_EQ(printer->pageView(), nullptr);
    EXPECT_EQ(printer->pageScene(), nullptr);
    EXPECT_FALSE(printer->nextPage()) << "no scene after the end of the job";
    EXPECT_TRUE(fs::exists(pdf));
}

TEST_F(PrinterTest, TheMarginDialogsLayout)
{
    // The dialog is handed only to this function, so its layout is checked in here. The function
    // then returns false, which makes it a cancelled dialog.
    Printer::dialogs().margins = [](QDialog* dialog) {
        EXPECT_EQ(dialog->size(), QSize(333, 322));
        EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_FALSE(dialog->isModal());
        const QSpinBox* size = dialog->findChild<QSpinBox*>(QStringLiteral("textSize"));
        EXPECT_EQ(size->minimum(), 6);
        EXPECT_EQ(size->maximum(), 96);
        EXPECT_EQ(size->value(), 12);
        EXPECT_NE(dialog->findChild<QFontComboBox*>(QStringLiteral("textFont")), nullptr);
        EXPECT_EQ(dialog->findChild<QGroupBox*>()->title(), QStringLiteral("Margins"));
        for (const char* name : {"leftMargin", "rightMargin", "topMargin", "bottomMargin"}) {
            const QSpinBox* box = dialog->findChild<QSpinBox*>(QString::fromLatin1(name));
            EXPECT_EQ(box->minimum(), 0) << name;
            EXPECT_EQ(box->maximum(), 100) << name;
            EXPECT_EQ(box->value(), 20) << name;
            EXPECT_EQ(box->suffix(), QStringLiteral(" mm")) << name;
        }
        EXPECT_EQ(dialog->findChild<QCheckBox*>(QStringLiteral("textWrapping"))->text(), QStringLiteral("Text Wrapping"));
        // A picture is saved only when the variable names a directory; an ordinary run never shows
        // the dialog.
        const QString shots = qEnvironmentVariable("QG_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            dialog->show();
            EXPECT_TRUE(dialog->grab().save(shots + QStringLiteral("/printer-margins.png")));
            dialog->hide();
        }
        return false;
    };
    printer->marginDialog();
    EXPECT_FALSE(printer->marginsAccepted());
    EXPECT_EQ(printer->margins()[0], 20) << "nothing stored from a cancelled dialog";
}

TEST_F(PrinterTest, WithoutThePrinterTheCoreEntriesDoNothing)
{
    // Destroys the printer early. The static entries must then return at once instead of waiting
    // for a GUI thread that has nothing to serve them with.
    printer.reset();
    EXPECT_EQ(Printer::instance(), nullptr);
    EXPECT_FALSE(Printer::CoreNewJob());
    Printer::CorePrintBuffer(List({"text"}));
    Printer::CoreEndJob();
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_TRUE(gShown.empty());
}

}  // namespace printertest
