// The print service in the started program: the program builds it with its "File" menu, the
// self-test's protocol printing reaches it, the Edit menu's "Print Front Window" prints the
// front window through the page set-up and the print dialog into a PDF file chosen there, and
// "Print Margins..." stores the margins its dialog is given, as a user would. The program life
// runs in a child process of this test.
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"

#include "amplifier/service/KorvTest.h"
#include "tools/Printer.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtPrintSupport/QPageSetupDialog>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QDialogButtonBox>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;

QString PrinterRunDir() { return Env("QG_PRINTER_DIR"); }
void PrinterReport(const QString& key, const QString& value) { AppendReport(PrinterRunDir(), key, value); }

// The print dialog: the PDF file, then Print.
bool ChoosePdf(QWidget* w, const QString& file)
{
    auto* d = qobject_cast<QPrintDialog*>(w);
    if (!d)
        return false;
    if (auto* printers = d->findChild<QComboBox*>(QStringLiteral("printers")))
        for (int i = 0; i < printers->count(); ++i)
            if (printers->itemText(i).contains(QStringLiteral("PDF")))
                printers->setCurrentIndex(i);
    if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("filename")))
        name->setText(file);
    PrinterReport("printTitle", d->windowTitle());
    QMetaObject::invokeMethod(d, "accept");
    // Without a print server the dialog leaves the file to its printer.
    if (d->printer()->outputFileName().isEmpty())
        d->printer()->setOutputFileName(file);
    return true;
}

}  // namespace

TEST(PrinterRun, DISABLED_PrintTheFrontWindow)
{
    RunProgram([] {
        StartWithoutHardwareToNewFile(PrinterRunDir() + "/print.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        Quellograph* p = ProgramStart::program();
        PrinterReport("printer", p->printer() && Printer::instance() == p->printer() ? "yes" : "no");
        PrinterReport("protocolLinks", KorvTest::printLinks().newJob == &Printer::CoreNewJob &&
                                               KorvTest::printLinks().printBuffer == &Printer::CorePrintBuffer &&
                                               KorvTest::printLinks().endJob == &Printer::CoreEndJob
                                           ? "yes"
                                           : "no");
        QWidget* control = Window("Control");
        ASSERT_NE(control, nullptr);
        // A window the start-up shows late can come in front after the first click: the user
        // brings the Control window forward again until it stays there.
        ASSERT_TRUE(WaitFor([p, control] {
            if (p->frontWindow() == "Control")
                return true;
            control->activateWindow();
            control->raise();
            return false;
        }, 10000)) << "front: " << p->frontWindow().toStdString();
        const QString pdf = PrinterRunDir() + "/control.pdf";
        new Answerer([](QWidget* w) {
            auto* d = qobject_cast<QPageSetupDialog*>(w);
            if (d) {
                PrinterReport("pageSetup", "shown");
                QMetaObject::invokeMethod(d, "accept");
            }
            return d != nullptr;
        });
        new Answerer([pdf](QWidget* w) { return ChoosePdf(w, pdf); });
        auto item = [p](const char* text) -> QAction* {
            if (QMenu* edit = p->menuOf("Edit"))
                for (QAction* a : edit->actions())
                    if (a->text() == text)
                        return a;
            return nullptr;
        };
        QAction* print = item("Print Front Window");
        ASSERT_NE(print, nullptr) << "no Print Front Window item in the Edit menu";
        print->trigger();
        PrinterReport("written", WaitFor([pdf] { return QFileInfo(pdf).size() > 0; }, 20000) ? "yes" : "no");
        // The margins for the next job: the user sets the left margin to 10 mm.
        QAction* margins = item("Print Margins...");
        ASSERT_NE(margins, nullptr) << "no Print Margins item in the Edit menu";
        new Answerer([](QWidget* w) {
            if (w->objectName() != "PrinterMargins")
                return false;
            PrinterReport("marginsSize", QString("%1x%2").arg(w->width()).arg(w->height()));
            const QScreen* screen = w->screen();
            PrinterReport("marginsOnScreen",
                          screen && screen->availableGeometry().contains(w->frameGeometry()) ? "yes" : "no");
            const QString shots = Env("QG_SCREENSHOT_DIR");
            if (!shots.isEmpty())
                w->grab().save(shots + "/program-printer-margins.png");
            w->findChild<QSpinBox*>("leftMargin")->setValue(10);
            for (QAbstractButton* b : w->findChild<QDialogButtonBox*>()->buttons())
                if (b->text().remove('&') == "OK")
                    b->click();
            return true;
        });
        margins->trigger();
        PrinterReport("leftMargin", QString::number(p->printer()->margins()[0]));
    });
}

TEST(PrinterProgram, TheEditMenuPrintsTheFrontWindowAndSetsTheMargins)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_PRINTER_DIR", home.path());
    const Child run = RunChild("PrinterRun.DISABLED_PrintTheFrontWindow", home.path(), extra, 200000);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const std::map<QString, QString> report = ReadReport(home.path());
    auto value = [&](const char* key) {
        const auto it = report.find(key);
        return it == report.end() ? QString("<none>") : it->second;
    };
    EXPECT_EQ(value("printer"), "yes") << "the program builds the printer with its File menu";
    EXPECT_EQ(value("protocolLinks"), "yes");
    EXPECT_EQ(value("pageSetup"), "shown") << "the first job asks for the page set-up";
    EXPECT_EQ(value("printTitle"), "Print Dialog");
    ASSERT_EQ(value("written"), "yes") << run.output.toStdString();
    EXPECT_EQ(value("marginsSize"), "333x322");
    EXPECT_EQ(value("marginsOnScreen"), "yes");
    EXPECT_EQ(value("leftMargin"), "10") << "the margin dialog's OK stores the margins";
    // The window fills the page's width (it is wider than high), drawn on the page's middle.
    ASSERT_EQ(QProcess::execute("pdftoppm", {"-r", "30", "-png", "-singlefile", home.path() + "/control.pdf",
                                             home.path() + "/control"}),
              0);
    const QImage page(home.path() + "/control.png");
    ASSERT_FALSE(page.isNull());
    int left = page.width(), right = -1, top = page.height(), bottom = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 200) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GT(right, left) << "an empty page";
    EXPECT_GT(right - left, page.width() * 3 / 4);
    EXPECT_NEAR((top + bottom) / 2.0, page.height() / 2.0, page.height() / 20.0);
}
