// The perfusion device description files: INI texts "<name>.ddt" in Devices/Perfusion under the
// program's folder, listed in the configuration window's perfusion list and read into the
// valve changer's device fields. The program only reads them.
#include "devices/SolChanger.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "app/IOFiles.h"
#include "app/ListBox.h"
#include "settings/Setup.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

namespace {

// Has to stay equal to kDigitalBits in SolChanger.cpp: this limit refuses a whole device at load,
// the other one stops a single valve when it is driven.
constexpr int kDeviceDigitalBits = 16;

// Reads the value as text, so " 4 " gives 4, while a missing key, "4.5", or a number too large for
// an int gives 0. Callers cannot tell those from a written 0.
int IntOf(const QSettings& s, const QString& key)
{
    bool ok = false;
    const int v = s.value(key).toString().trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Same rule for reals, with a decimal point in any locale: "1.5" is read as 1.5, and text that is
// no number gives 0.0.
double RealOf(const QSettings& s, const QString& key)
{
    bool ok = false;
    const double v = s.value(key).toString().trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

}  // namespace

namespace {
// Shared by all windows of the process; empty means the folder under the program's own.
QString gDeviceFolder;
}

void SolChanger::setDeviceFolder(const QString& folder)
{
    // The closing slash is needed because file names are appended directly. An empty folder stays
    // empty and so restores the default.
    gDeviceFolder = folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString SolChanger::deviceFolder()
{
    if (!gDeviceFolder.isEmpty())
        return gDeviceFolder;
    // Nothing is put between appDir() and "Devices", so this relies on appDir() ending in a slash.
    return IOFiles::appDir() + QStringLiteral("Devices") + QStringLiteral("/") + QStringLiteral("Perfusion") +
           QStringLiteral("/");
}

void SolChanger::scanDevices()
{
    // "Off" has to be row 0, since deviceChosen and loadDeviceIndex take an index above 0 for a
    // device. It is there even if the folder does not exist.
    if (m_deviceNames.isEmpty())
        m_deviceNames << QStringLiteral("Off");
    const QDir folder(deviceFolder());
    if (!folder.exists())
        return;
    // The order ignores case and becomes the order of the configuration's list.
    const QFileInfoList files = folder.entryInfoList({QStringLiteral("*.ddt")}, QDir::Files | QDir::NoDotAndDotDot,
                                                     QDir::Name | QDir::IgnoreCase);
    // Only the last suffix goes: "Pump.new.ddt" is the device "Pump.new", read from its own file.
    for (const QFileInfo& f : files)
        m_deviceNames << f.completeBaseName();
}

void SolChanger::loadDeviceIndex(int deviceIndex)
{
    if (ActionPool* ap = program())
        ap->setEnabled("Windows_SolChanger", deviceIndex > 0);
    ListBox* list = perfusionList();
    // An index outside the list, such as -1 for no selection, gives an empty text, and the device
    // in force then stays loaded.
    const QString text = list && deviceIndex >= 0 && deviceIndex < list->count() ? list->itemText(deviceIndex)
                                                                                  : QString();
    if (text == QLatin1String("Off")) {
        close();
        return;
    }
    if (text.isEmpty())
        return;
    loadDevice(text);
    // The list text is stored, not the DeviceName inside the file, because initGUI looks the
    // stored text up in the same list.
    Setup::setPerfusionKind(text);
}

void SolChanger::loadDevice(const QString& name)
{
    // The valves of the device in force go off with its own settings before another file
    // decides what the outputs mean.
    closeAllOpen();
    m_maxOpenValves = 1;
    m_firstBit = 0;
    m_analogOut = 0;
    m_offVoltage = 0.0;
    m_valveVolts.clear();

    // The file of that name, found without regard to the case of its suffix.
    QString path = deviceFolder() + name + QStringLiteral(".ddt");
    const QFileInfoList files =
        QDir(deviceFolder()).entryInfoList({QStringLiteral("*.ddt")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : files)
        if (f.completeBaseName() == name) {
            // If two names differ only in the case of the suffix, the first in the sorted list is
            // used.
            path = f.absoluteFilePath();
            break;
        }
    if (!QFileInfo(path).isFile())
        return;
    const QSettings s(path, QSettings::IniFormat);
    if (s.value(QStringLiteral("Device/DeviceClass")).toString() != QLatin1String("Perfusion"))
        return;
    // From here on values go into locals and are copied to the fields after the checks, so a file
    // refused for its bits or DA channel does not change the name, control type or valve count.
    const QString deviceName = s.value(QStringLiteral("Device/DeviceName")).toString();
    // Starts from the type in force, kDigital in a new window; a ControlType that is missing or
    // none of the three texts keeps it.
    int type = m_controlType;
    const QString control = s.value(QStringLiteral("Device/ControlType")).toString();
    if (control == QLatin1String("Analog"))
        type = kAnalog;
    else if (control == QLatin1String("Digital"))
        type = kDigital;
    else if (control == QLatin1String("DigitalBCD"))
        type = kDigitalBCD;
    int valves = IntOf(s, QStringLiteral("Outputs/ValveCount"));
    if (valves > kRows) {
        CoreProgram::note(QStringLiteral("Perfusion Control: %1 has %2 valves, only %3 are used.")
                              .arg(name)
                              .arg(valves)
                              .arg(kRows));
        valves = kRows;
    }
    // A negative count becomes 0, so 12 valves end as 8 and -2 as none.
    valves = qMax(0, valves);
    int maxOpen = 1, firstBit = 0, analogOut = 0;
    double offVoltage = 0.0;
    QList<double> volts;
    // A BCD device takes neither branch and keeps the defaults: one open valve, bit 0, channel 0
    // and no voltages. An analog device also keeps the limit of one, as its valves share a single
    // DA output.
    if (type == kDigital) {
        // A missing MaxOpenValves gives 0 here; applyDevice raises the spin box limit to at least
        // 1.
        maxOpen = IntOf(s, QStringLiteral("Outputs/MaxOpenValves"));
        firstBit = IntOf(s, QStringLiteral("Outputs/FirstBit"));
        // Compared without adding to the file's bit, which may be as large as an int goes.
        if (firstBit < 0 || (valves > 0 && firstBit > kDeviceDigitalBits - valves)) {
            CoreProgram::error(QStringLiteral("Perfusion Control: %1 needs the digital bits %2 to %3, "
                                              "outside the bits 0 to 15.")
                                   .arg(name)
                                   .arg(firstBit)
                                   .arg(qint64(firstBit) + valves - 1));
            return;
        }
    } else if (type == kAnalog) {
        // A missing AnalogOut reads as channel 0, which then has to pass the same test as a
        // written one.
        analogOut = IntOf(s, QStringLiteral("Outputs/AnalogOut"));
        if (!fitsBoard(analogOut)) {
            CoreProgram::error(
                QStringLiteral("Perfusion Control: %1 drives DA-%2, which is no free DA channel of the board.")
                    .arg(name)
                    .arg(analogOut));
            return;
        }
        offVoltage = RealOf(s, QStringLiteral("Outputs/OffVoltage"));
        // The list gets exactly one entry per valve, valve n at index n - 1. A valve without a
        // voltage in the file gets 0.0, which keeps later entries in place.
        for (int n = 1; n <= valves; ++n)
            volts << RealOf(s, QStringLiteral("Outputs/ValveVolts/%1").arg(n));
    }
    m_deviceName = deviceName;
    m_controlType = type;
    m_valveCount = valves;
    m_maxOpenValves = maxOpen;
    m_firstBit = firstBit;
    m_analogOut = analogOut;
    m_offVoltage = offVoltage;
    m_valveVolts = volts;
    setWindowTitle(QStringLiteral("Perfusion Control") + QString::fromLatin1(CoreDialog::delimiter()) + m_deviceName);
    // Comes last, as it reads the fields set above for the ranges and states of the spin boxes.
    applyDevice();
}
