#include "settings/AutoName.h"
#include "base/DateTime.h"
#include "settings/ConfigChooser.h"
#include "settings/Settings.h"
#include "settings/SettingsLog.h"
#include "settings/Setup.h"
#include "settings/SetupAlerts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Settings;

namespace {

void WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A settings file as the program writes it, made without the code under test.
void WriteSettingsFile(const QString& path, int maxSamplePoints, const QString& comment = QString())
{
    QSettings s(path, QSettings::IniFormat);
    s.setValue(QStringLiteral("QUELLOGRAPH/MaxSamplePoints_Setup"), maxSamplePoints);
    if (!comment.isEmpty())
        s.setValue(QStringLiteral("Description/comment"), comment);
}

struct FakeProgram : QObject, SetupProgram {
    QStringList calls;
    int kind = 0;
    bool multi = false;
    void setRunning(bool r) override { calls << (r ? "running" : "idle"); }
    void snapshotSettings() override { calls << "snapshot"; }
    int amplKind() const override { return kind; }
    bool multiAmplifier() const override { return multi; }
};

// Runs action on the first modal dialog that opens while it is alive.
class DialogDriver : public QObject {
public:
    explicit DialogDriver(std::function<void(ConfigChooser*)> action) : m_action(std::move(action))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* dlg = qobject_cast<ConfigChooser*>(QApplication::activeModalWidget());
            if (!dlg || m_done)
                return;
            m_done = true;
            ++shown;
            m_action(dlg);
        });
        m_timer.start(0);
    }
    int shown = 0;

private:
    std::function<void(ConfigChooser*)> m_action;
    QTimer m_timer;
    bool m_done = false;
};

template <typename T> T* Child(ConfigChooser* dlg, const char* name)
{
    return dlg->findChild<T*>(QString::fromLatin1(name));
}

QStringList ListedNames(ConfigChooser* dlg)
{
    QStringList names;
    auto* model = Child<QListView>(dlg, "fileList")->model();
    for (int r = 0; r < model->rowCount(); ++r)
        names << model->index(r, 0).data().toString();
    return names;
}

QString CurrentName(ConfigChooser* dlg)
{
    return Child<QListView>(dlg, "fileList")->currentIndex().data().toString();
}

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        oldCwd = QDir::currentPath();
        QCoreApplication::setApplicationName(QStringLiteral("QUELLOGRAPH"));
        InitModule();
        root = tmp.path() + "/";
        environment().documentsPath = root + "Docs";
        environment().homePath = "/home/abcd";
        environment().programFolder = root + "Program/";
        folders() = Folders{};
        hooks() = Hooks{};
        home = root + "Docs/YELM/Quellograph/";
        data = root + "Docs/YELM/Data/";
        lines.clear();
        SettingsLog::SetSink([this](SettingsLog::Level, const QString& l) { lines << l; });
        SetupAlerts::SetOk([this](const QString& t) { messages << t; });
        SetupAlerts::SetYesNo([this](const QString& t, bool) {
            messages << t;
            return answerYes;
        });
        SetNameClock([] { return DateTime::ParseDate("2024/01/05 09:07:03", 31); });

        // The program folder with the shipped default files.
        const QString p = environment().programFolder;
        WriteFile(p + "DemoData/demo1.dat", "d1");
        WriteFile(p + "DemoData/Nested/ignored.dat", "no");
        WriteFile(p + "DefSolutions.sol", "sol");
        WriteFile(p + "DefEquations.txt", "equ");
        WriteFile(p + "DemoSets/top.txt", "top");
        WriteFile(p + "DemoSets/Set1/Inner/a.pgf", "pgf");
        QDir().mkpath(p + "DemoSets/Empty");
    }
    void TearDown() override
    {
        QDir::setCurrent(oldCwd);
        SettingsLog::SetSink(nullptr);
        SetupAlerts::SetOk(nullptr);
        SetupAlerts::SetYesNo(nullptr);
        SetNameClock(nullptr);
    }

    QTemporaryDir tmp;
    QString oldCwd, root, home, data;
    QStringList lines, messages;
    bool answerYes = true;
    FakeProgram program;
};

} // namespace

TEST_F(SetupTest, FirstStartProvisionsAndSecondStartFindsEverything)
{
    {
        DialogDriver noDialog([](ConfigChooser* d) { d->reject(); });
        ::Setup setup(&program);
        EXPECT_EQ(noDialog.shown, 0);
        EXPECT_EQ(ReadFile(data + "demo1.dat"), "d1");
        EXPECT_FALSE(QFileInfo::exists(data + "Nested"));
        EXPECT_EQ(ReadFile(home + "DefSolutions.sol"), "sol");
        EXPECT_EQ(ReadFile(home + "DefEquations.txt"), "equ");
        EXPECT_EQ(ReadFile(home + "top.txt"), "top");
        EXPECT_EQ(ReadFile(home + "Set1/Inner/a.pgf"), "pgf");
        EXPECT_TRUE(QFileInfo(home + "Empty").isDir());
        EXPECT_FALSE(QFileInfo::exists(home + "DemoSets"));
        EXPECT_EQ(QDir::currentPath() + "/", QDir(home).canonicalPath() + "/");
        EXPECT_EQ(folders().settingsFolder, home);
        EXPECT_EQ(folders().settingsFile, home + "QUELLOGRAPH.ini");
        EXPECT_EQ(::Setup::dataFolder(), data);
        EXPECT_FALSE(setup.hasActiveAmpl());

        ::Setup::setActiveAmpl(2);
        values().maxSamplePoints = 123456;
        setup.save();
        EXPECT_TRUE(QFileInfo(home + "QUELLOGRAPH.ini").isFile());
        EXPECT_EQ(program.calls, (QStringList{"running", "snapshot", "idle"}));
    }
    // Second start: everything in place, the one settings file is taken silently.
    QFile::remove(home + "DefSolutions.sol");
    QDir::setCurrent(root);
    folders() = Folders{};
    DialogDriver noDialog([](ConfigChooser* d) { d->reject(); });
    ::Setup setup(&program);
    EXPECT_EQ(noDialog.shown, 0);
    EXPECT_FALSE(QFileInfo::exists(home + "DefSolutions.sol")) << "a home folder with files is left alone";
    EXPECT_EQ(QDir::currentPath() + "/", QDir(home).canonicalPath() + "/");
    EXPECT_EQ(folders().settingsFile, home + "QUELLOGRAPH.ini");
    EXPECT_EQ(values().maxSamplePoints, 123456);
    EXPECT_TRUE(setup.hasActiveAmpl());
}

TEST_F(SetupTest, HomeWithOnlyFoldersIsProvisionedWithoutOverwriting)
{
    WriteFile(home + "Set1/Inner/a.pgf", "mine");
    QDir().mkpath(data); // an existing data folder is left alone, even empty
    ::Setup setup(&program);
    EXPECT_EQ(ReadFile(home + "Set1/Inner/a.pgf"), "mine");
    EXPECT_EQ(ReadFile(home + "DefSolutions.sol"), "sol");
    EXPECT_TRUE(QDir(data).entryList(QDir::Files).isEmpty());
}

TEST_F(SetupTest, MissingProgramFolderIsNotAnError)
{
    environment().programFolder = root + "Nowhere/";
    ::Setup setup(&program);
    EXPECT_TRUE(QFileInfo(home).isDir());
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SetupTest, SeveralFilesShowTheChoiceSortedIgnoringCase)
{
    WriteSettingsFile(home + "b.ini", 200000);
    WriteSettingsFile(home + "A.ini", 300000, "rig A");
    WriteFile(home + "notes.txt", "not a settings file");
    QStringList listed;
    QString current, title, description;
    DialogDriver driver([&](ConfigChooser* d) {
        listed = ListedNames(d);
        current = CurrentName(d);
        title = d->windowTitle();
        description = Child<QPlainTextEdit>(d, "description")->toPlainText();
        EXPECT_FALSE(Child<QPushButton>(d, "save")->isVisible());
        Child<QPushButton>(d, "load")->click();
    });
    ::Setup setup(&program);
    EXPECT_EQ(driver.shown, 1);
    EXPECT_EQ(listed, (QStringList{"A", "b"}));
    EXPECT_EQ(current, "A");
    EXPECT_EQ(title, "Settings file selection");
    EXPECT_EQ(description, "rig A");
    EXPECT_EQ(folders().settingsFile, QDir(home).absoluteFilePath("A.ini"));
    EXPECT_EQ(values().maxSamplePoints, 300000);
}

TEST_F(SetupTest, UseDefaultsAtStartKeepsDefaultsAndDefaultFile)
{
    WriteSettingsFile(home + "b.ini", 200000);
    WriteSettingsFile(home + "A.ini", 300000);
    DialogDriver driver([](ConfigChooser* d) { Child<QPushButton>(d, "useDef")->click(); });
    ::Setup setup(&program);
    EXPECT_EQ(driver.shown, 1);
    EXPECT_EQ(folders().settingsFile, home + "QUELLOGRAPH.ini");
    EXPECT_NE(values().maxSamplePoints, 300000);
    EXPECT_NE(values().maxSamplePoints, 200000);
}

TEST_F(SetupTest, CommandLineFolderWithoutFinalSlashIsJoined)
{
    const QString cfg = root + "Rigs";
    WriteSettingsFile(cfg + "/Rig1.ini", 250000, "first rig");
    ::Setup::useCommandLineFolder(root + "NoSuchFolder");
    EXPECT_TRUE(folders().settingsFolder.isEmpty());
    ::Setup::useCommandLineFolder(cfg);
    EXPECT_EQ(folders().settingsFolder, cfg + "/");
    ::Setup setup(&program);
    EXPECT_EQ(folders().settingsFile, cfg + "/Rig1.ini");
    EXPECT_EQ(values().maxSamplePoints, 250000);
    EXPECT_EQ(::Setup::readDescription("Rig1.ini"), "first rig");
    EXPECT_EQ(::Setup::readDescription("Missing.ini"), "");
}

TEST_F(SetupTest, ReadOnlySettingsFileIsNotListed)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    WriteSettingsFile(home + "Rig1.ini", 250000);
    WriteSettingsFile(home + "Locked.ini", 260000);
    QFile::setPermissions(home + "Locked.ini", QFile::ReadOwner);
    ::Setup setup(&program);
    EXPECT_EQ(folders().settingsFile, QDir(home).absoluteFilePath("Rig1.ini"));
}

TEST_F(SetupTest, SaveAsAsksBeforeOverwritingAndWritesTheNewFile)
{
    WriteSettingsFile(home + "A.ini", 300000, "rig A");
    ::Setup setup(&program);
    ASSERT_EQ(folders().settingsFile, QDir(home).absoluteFilePath("A.ini"));
    QStringList written;
    setup.addWindow("Oscilloscope", &program, [&] { written << "Oscilloscope"; });
    setup.addWindow("GetFile", &program, [&] { written << "GetFile"; });
    {
        QObject gone;
        setup.addWindow("Gone", &gone, [&] { written << "Gone"; });
    }
    setup.addWindow("Amplifier", &program, [&] {
        written << "Amplifier";
        QSettings(folders().settingsFile, QSettings::IniFormat).setValue("Amplifier/x", 1);
    });

    answerYes = false;
    QString afterTypingA, descriptionOfA, afterTypingA2;
    bool openAfterNo = false;
    DialogDriver driver([&](ConfigChooser* d) {
        auto* name = Child<QLineEdit>(d, "enterName");
        name->clear();
        QTest::keyClicks(name, "A");
        afterTypingA = CurrentName(d);
        descriptionOfA = d->description();
        Child<QPushButton>(d, "save")->click();
        openAfterNo = d->isVisible();
        for (const char* bad : {"", "../x", "a\\b"}) {
            name->setText(QString::fromLatin1(bad));
            Child<QPushButton>(d, "save")->click();
        }
        name->clear();
        QTest::keyClicks(name, "A2");
        afterTypingA2 = CurrentName(d);
        d->setComment("second rig");
        Child<QPushButton>(d, "save")->click();
    });
    values().maxSamplePoints = 400000;
    setup.saveAs();
    EXPECT_EQ(afterTypingA, "A");
    EXPECT_EQ(descriptionOfA, "rig A");
    EXPECT_TRUE(openAfterNo);
    ASSERT_GE(messages.size(), 4);
    EXPECT_EQ(messages[0], "Overwrite settings file ?");
    const QString refused = "Please enter a settings file name without \"/\" or \"\\\".";
    EXPECT_EQ(messages.mid(1, 3), (QStringList{refused, refused, refused}));
    EXPECT_EQ(afterTypingA2, "");
    const QString a2 = QDir(home).absoluteFilePath("A2.ini");
    EXPECT_EQ(folders().settingsFile, a2);
    QSettings file(a2, QSettings::IniFormat);
    EXPECT_EQ(file.value("Description/comment").toString(), "second rig");
    EXPECT_EQ(file.value("QUELLOGRAPH/MaxSamplePoints_Setup").toInt(), 400000);
    EXPECT_EQ(file.value("Amplifier/x").toInt(), 1);
    EXPECT_EQ(written, (QStringList{"Oscilloscope", "Amplifier"}));
    EXPECT_FALSE(QFileInfo::exists(home + ".ini"));
    EXPECT_FALSE(QFileInfo::exists(root + "Docs/YELM/x.ini"));
    EXPECT_EQ(QSettings(home + "A.ini", QSettings::IniFormat).value("QUELLOGRAPH/MaxSamplePoints_Setup").toInt(),
              300000);
}

TEST_F(SetupTest, SaveAsCancelledOrWithoutProgram)
{
    {
        ::Setup setup(&program);
        DialogDriver driver([](ConfigChooser* d) { Child<QPushButton>(d, "cancel")->click(); });
        setup.saveAs();
        EXPECT_EQ(driver.shown, 1);
        EXPECT_EQ(folders().settingsFile, home + "QUELLOGRAPH.ini");
        EXPECT_TRUE(QDir(home).entryList({"*.ini"}).isEmpty());
    }
    // Without a program object nothing is stored but the description.
    folders() = Folders{};
    ::Setup setup(nullptr);
    EXPECT_TRUE(folders().settingsFile.isEmpty());
    setup.save();
    EXPECT_TRUE(QDir(home).entryList({"*.ini"}).isEmpty());
    DialogDriver driver([](ConfigChooser* d) {
        QTest::keyClicks(Child<QLineEdit>(d, "enterName"), "Solo");
        d->setComment("alone");
        Child<QPushButton>(d, "save")->click();
    });
    setup.saveAs();
    QSettings file(home + "Solo.ini", QSettings::IniFormat);
    EXPECT_EQ(file.value("Description/comment").toString(), "alone");
    EXPECT_FALSE(file.contains("QUELLOGRAPH/MaxSamplePoints_Setup"));
}

TEST_F(SetupTest, BackToDefaultsKeepsHardwareChoiceAndSettingsFile)
{
    WriteSettingsFile(home + "Rig1.ini", 250000);
    ::Setup setup(&program);
    ::Setup::setActiveAmpl(2);
    setup.setADBoard(1);
    values().maxSamplePoints = 777777;
    const QByteArray before = ReadFile(home + "Rig1.ini");
    lines.clear();
    setup.defSetup();
    EXPECT_EQ(::Setup::activeAmpl(), 2);
    EXPECT_EQ(::Setup::adBoard(), 4);
    EXPECT_NE(values().maxSamplePoints, 777777);
    EXPECT_EQ(folders().settingsFile, QDir(home).absoluteFilePath("Rig1.ini"));
    EXPECT_EQ(lines, QStringList{"All Settings have been set back to their default values.\n"
                                 "Please save the Configuration and restart Quellograph."});
    EXPECT_EQ(ReadFile(home + "Rig1.ini"), before);
}

TEST_F(SetupTest, AccessorsAndSetters)
{
    ::Setup setup(&program);
    setup.setADBoard(0);
    EXPECT_EQ(::Setup::adBoard(), 3);
    EXPECT_FALSE(setup.noADBoard());
    setup.setADBoard(2);
    EXPECT_TRUE(setup.noADBoard());

    ::Setup::setStartProtocol(QString(40, 'p'));
    EXPECT_EQ(::Setup::startProtocol(), QString(31, 'p'));
    ::Setup::setExtSol(7, 8);
    ::Setup::setExtSol(5, 7);
    EXPECT_EQ(::Setup::extSol(7), 5);
    EXPECT_EQ(::Setup::extSol(-1), 0);
    EXPECT_EQ(::Setup::extSol(8), 0);
    setup.setValue(32, 1.5); // outside the group: ignored
    setup.setValue(31, 2.5);
    EXPECT_EQ(::Setup::value(31), 2.5);
    EXPECT_EQ(&::Setup::adcTheo(15), &values().adcTheo[15]);
    EXPECT_EQ(::Setup::adcTheo(16).Factor, 0.0);

    values().exportTarget = 6;
    EXPECT_TRUE(::Setup::exportExtension().isEmpty());
    values().exportTarget = 1;
    EXPECT_EQ(::Setup::exportExtension(), ".itx");

    EXPECT_TRUE(setup.setDataPath(root + "Data/"));
    EXPECT_EQ(::Setup::dataPath(), root + "Data/");
    // Paths are kept whole: any length, any folder name.
    EXPECT_TRUE(setup.setDataPath("/" + QString(300, 'd') + "/"));
    EXPECT_EQ(::Setup::dataPath(), "/" + QString(300, 'd') + "/");
    EXPECT_TRUE(setup.setSolFile(root + QString::fromUtf8("\u0141ukasz/\u03bc.sol")));
    EXPECT_EQ(::Setup::solPool(), root + QString::fromUtf8("\u0141ukasz/\u03bc.sol"));
    EXPECT_TRUE(lines.isEmpty()) << lines.join("\n").toStdString();

    setup.setPhoto(::Setup::PhotoType(2));
    EXPECT_TRUE(::Setup::isPhoto());
    setup.setPhoto(::Setup::PhotoNone);
    EXPECT_FALSE(::Setup::isPhoto());
}

TEST_F(SetupTest, DefaultPoolFilesByAmplifierFamily)
{
    ::Setup setup(&program);
    const QString folder = environment().programFolder + "Setup_Protocols/";
    struct Case {
        int kind;
        bool multi;
        const char* stim;
        const char* onl;
        const char* prot;
    } cases[] = {
        {3, true, "DefPgf_Vesk.pgf", "DefAna_Vesk.onl", "Setup_Vesk.pro"},
        {1, true, "DefPgf_Multi.pgf", "DefAna_Multi.onl", "Setup_Korv5.pro"},
        {4, false, "DefPgf_Single.pgf", "DefAna_Single.onl", "Setup_Korv5.pro"},
        {7, false, "DefPgf_Single.pgf", "DefAna_Single.onl", ""},
    };
    for (const Case& c : cases) {
        program.kind = c.kind;
        program.multi = c.multi;
        EXPECT_EQ(setup.defaultStimFile(), folder + c.stim) << c.kind;
        EXPECT_EQ(setup.defaultOnlFile(), folder + c.onl) << c.kind;
        EXPECT_EQ(setup.defaultProtFile(), folder + c.prot) << c.kind;
    }
}

TEST_F(SetupTest, MakeAutoNameFindsTheFirstFreeName)
{
    ::Setup setup(&program);
    ::Setup::setUsername("abcd");
    // A data path set without its final "/" still names the folder.
    ASSERT_TRUE(setup.setDataPath(root + "Data"));
    SetText(values().nameDescr, QStringLiteral("[USER]_[DATE2]_[001]"));
    WriteFile(root + "Data/abcd_2024-01-05_001.dat", "x");
    WriteFile(root + "Data/abcd_2024-01-05_002.dat", "x");
    QString path = "stale";
    EXPECT_TRUE(setup.makeAutoName(path, ".dat"));
    EXPECT_EQ(path, root + "Data/abcd_2024-01-05_003.dat");

    SetText(values().nameDescr, QStringLiteral("[USER]_[DATE2]_[9]"));
    WriteFile(root + "Data/abcd_2024-01-05_9.dat", "x");
    EXPECT_FALSE(setup.makeAutoName(path, ".dat"));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(messages, QStringList{"Auto-naming failed: \r\n\r\nAutoName: index overflow."});

    messages.clear();
    SetText(values().nameDescr, QStringLiteral("fixed"));
    WriteFile(root + "Data/fixed.dat", "x");
    EXPECT_FALSE(setup.makeAutoName(path, ".dat"));
    EXPECT_TRUE(messages.isEmpty()) << "an existing name without counter fails silently";

    SetText(values().nameDescr, QStringLiteral("[bad]"));
    EXPECT_FALSE(setup.makeAutoName(path, ".dat"));
    EXPECT_EQ(messages, QStringList{"Auto-naming failed: \r\n\r\nunknown \"[bad]\" in Name Descriptor."});

    // A path that would not fit is refused, not cut.
    messages.clear();
    ASSERT_TRUE(setup.setDataPath(root + QString(250 - root.size(), 'd') + "/"));
    SetText(values().nameDescr, QStringLiteral("[USER]_[DATE2]"));
    EXPECT_FALSE(setup.makeAutoName(path, ".dat"));
    EXPECT_EQ(messages, QStringList{"Auto-naming failed: \r\n\r\nPath is too long (max=255)."});

    // The protocol export form: own folder and descriptor, NAME allowed, overwrite.
    const char descr[] = "[NAME]_[1]";
    EXPECT_TRUE(AutoNameInFolder(path, root + "Data", ".asc", descr, 79, true, true));
    EXPECT_EQ(path, root + "Data/NAME_1.asc");
}
