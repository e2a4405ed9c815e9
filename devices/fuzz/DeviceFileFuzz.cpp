// The perfusion device description files (".ddt"), which users write for their valve changers:
// chosen in the configuration window's perfusion list as a user does, read into the valve
// changer, whose valves are then opened and closed through the I/O control window, so that what
// the file let through drives the outputs.
#include "cmake/FuzzApp.h"
#include "app/CoreProgram.h"
#include "app/ListBox.h"
#include "app/ListModel.h"
#include "devices/IOControl.h"
#include "devices/SolChanger.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <cstdlib>
#include <unistd.h>

namespace {
QString gFile;
ListBox* gPerfusion = nullptr;
SolChanger* gChanger = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzApplication(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    CoreProgram::setLogSink([](CoreProgram::LogKind, const QString&) {});
    const char* tmp = std::getenv("TMPDIR");
    const QString folder = QString::fromLocal8Bit(tmp && *tmp ? tmp : "/tmp") +
                           QStringLiteral("/qgfuzz-%1-Perfusion").arg(getpid());
    QDir().mkpath(folder);
    SolChanger::setDeviceFolder(folder);
    gFile = folder + QStringLiteral("/Pump.ddt");
    QFile(gFile).open(QIODevice::WriteOnly);   // listed from the start, as a lab's files are
    // The folder is this process's own: gone with it, unless it ends by a crash worth reading.
    std::atexit([] { QDir(QFileInfo(gFile).path()).removeRecursively(); });
    SolChanger::links().daChannels = [] { return 4; };
    SolChanger::links().isStimDac = [](int channel) { return channel == 0; };

    auto* program = new CoreProgram(QStringLiteral("QUELLOGRAPH"));
    program->loadFunctions("Quellograph.glp");
    auto* config = new QDialog();
    config->setObjectName(QStringLiteral("Configuration"));
    gPerfusion = new ListBox(config);
    gPerfusion->setObjectName(QStringLiteral("Configuration_Perfusion"));
    program->registerDialog(config);
    auto* menu = new QMenu(QStringLiteral("Windows"));
    menu->setObjectName(QStringLiteral("Windows"));
    menu->addAction(QStringLiteral("Perfusion Control"))->setObjectName(QStringLiteral("Windows_SolChanger"));
    program->registerMenu("Windows", menu);
    program->registerDialog(menu);
    auto* io = new IOControl(program);
    program->registerDialog(io);
    auto* solutions = new ListModel();
    for (const char* name : {"No Solution", "Ringer", "Low Ca", "High K"})
        solutions->appendRow(new QStandardItem(QString::fromLatin1(name)));
    io->findChild<ListBox*>(QStringLiteral("IOControl_ExtSolList"))->setModel(solutions);
    gChanger = new SolChanger(program, solutions);
    program->registerDialog(gChanger);
    program->primePool(true);
    emit program->sigGuiReady();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile f(gFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // "Off", then the device: the file is read again at every choice.
    gPerfusion->setCurrentIndex(0);
    gPerfusion->setCurrentIndex(gPerfusion->findText(QStringLiteral("Pump")));
    for (int n = 1; n <= SolChanger::kRows; ++n)
        if (QToolButton* valve = gChanger->valveButton(n)) {
            valve->click();
            valve->click();
        }
    return 0;
}
