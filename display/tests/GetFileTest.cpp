// The data file dialog on a program with its functions data base and a data file object: its
// form, showing at start by its show-up flag, the auto-load flag cleared at initGUI, the
// buttons that post their core events (and only those), and the flags in the settings.
#include "display/GetFile.h"

#include "app/Action.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/FileSelect.h"
#include "app/tests/ModalHelpers.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// SettingsFile() is a free function with no fixture to read from, so the path lives at file scope;
// SetUp() fills it before the function is handed to CoreDialog.
QString gSettingsFile;
QString SettingsFile() { return gSettingsFile; }

// SetUp() makes the program and the bundle, open() makes the dialog on top of them, and
// runAndAct() drives it. The dialog holds a raw pointer to the program, so it has to go first at
// the end.
class GetFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Alert::Create();
        FileSelect::Create();
    }

    void SetUp() override
    {
        // A fatal failure here keeps GoogleTest from running the test body; TearDown() still runs,
        // so it must cope with members that are still null.
        ASSERT_TRUE(dir.isValid());
        // GoogleTest makes a new fixture for each test, so the directory is new too and no flags
        // carry over from the test before.
        gSettingsFile = dir.filePath(QStringLiteral("Settings.ini"));
        CoreDialog::setSettingsFileOf(&SettingsFile);
        Bundle::links() = Bundle::Links();
        // The handlers are replaced after the reset to default links, as the reset would wipe
        // them; messages from the bundle then go nowhere.
        Bundle::links().error = Bundle::links().critical = Bundle::links().note = [](const QString&) {};
        program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
        program->loadFunctions("Quellograph.glp");
        bundle.reset(new Bundle(nullptr));
        // The program gets a plain pointer; the fixture keeps ownership of the bundle.
        program->setBundle(bundle.get());
    }
    void TearDown() override
    {
        dlg.reset();
        bundle.reset();
        program.reset();
        CoreDialog::setSettingsFileOf(nullptr);
    }
    // Puts both flags on disk at once through sync(). Call it before readSettings(), which is
    // where the dialog takes them over.
    void writeSettings(bool showUp, bool autoLoad)
    {
        QSettings s(gSettingsFile, QSettings::IniFormat);
        s.setValue(QStringLiteral("GetFile/showUp"), showUp);
        s.setValue(QStringLiteral("GetFile/autoLoad"), autoLoad);
        s.sync();
    }
    // The order matters: the dialog is registered before the pool is primed, and the spy starts
    // after that, so events from priming are not recorded. readSettings() precedes initGUI()
    // because initGUI() has to override the auto-load flag just read.
    void open()
    {
        dlg.reset(new GetFile(program.get()));
        program->registerDialog(dlg.get());
        program->primePool(true);
        posted.reset(new QSignalSpy(program.get(), &ActionPool::sigPostEvent));
        dlg->readSettings();
        dlg->initGUI();
    }
    // Each spy entry is the argument list of one emission of sigPostEvent; its first argument is
    // the key text.
    QStringList postedKeys()
    {
        QStringList keys;
        for (const QList<QVariant>& args : *posted)
            keys << args.at(0).toString();
        return keys;
    }
    // Runs the dialog as the program does at start and acts on it once it shows; false when it
    // did not show.
    bool runAndAct(std::function<void(GetFile*)> act, int mode = 0)
    {
        // Timers need a running event loop, so the action is called from inside runDialog(). Both
        // timers are locals and end with this function, hence no callback can reach the captured
        // references afterwards.
        GetFile* d = dlg.get();
        bool shown = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, d, [&] {
            if (!d->isVisible() || shown)
                return;
            // Set before the action runs: if the action lets events through, another tick finds
            // the flag and returns, so the action happens once.
            shown = true;
            act(d);
        });
        poll.start();
        QTimer guard;
        // Closes a dialog that nothing else closed after 10 s, so that a failing case ends instead
        // of hanging the run.
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, d, &QWidget::close);
        guard.start(10000);
        dlg->runDialog(mode);
        return shown;
    }

    // Declared first and so destroyed last, after the objects that may use files in it.
    QTemporaryDir dir;
    std::unique_ptr<CoreProgram> program;
    std::unique_ptr<Bundle> bundle;
    std::unique_ptr<GetFile> dlg;
    std::unique_ptr<QSignalSpy> posted;
};

}  // namespace

TEST_F(GetFileTest, FormHasItsTitleButtonsAndShortcuts)
{
    // No settings file has been written, so the checks below see the defaults.
    open();
    EXPECT_EQ(dlg->objectName(), QStringLiteral("GetFile"));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Get Data File"));
    EXPECT_EQ(dlg->minimumSize(), QSize(246, 167));
    EXPECT_TRUE(dlg->isModal());
    const struct {
        QPushButton* button;
        const char* text;
        const char* shortcut;
    } buttons[] = {{dlg->GetFile_Create, "New", "N"},
                   {dlg->GetFile_Modify, "Modify", "M"},
                   {dlg->GetFile_Read, "Read-only", "R"},
                   {dlg->GetFile_Quit, "Cancel", "Esc"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.text);
        EXPECT_EQ(b.button->text(), QString::fromLatin1(b.text));
        EXPECT_EQ(b.button->shortcut(), QKeySequence(QString::fromLatin1(b.shortcut)));
    }
    EXPECT_EQ(dlg->createLabel->text(), QStringLiteral("Create a new data file"));
    EXPECT_EQ(dlg->modifyLabel->text(), QStringLiteral("Modify existing data"));
    EXPECT_EQ(dlg->readLabel->text(), QStringLiteral("Review existing data"));
    EXPECT_EQ(dlg->GetFile_Ask->text(), QStringLiteral("Always show this dialog"));
    EXPECT_TRUE(dlg->GetFile_Ask->isChecked());
    // isHidden() tells an explicitly hidden child even though the dialog was not shown yet;
    // isVisible() would be false for every child here.
    EXPECT_TRUE(dlg->GetFile_Last->isHidden());
    EXPECT_TRUE(dlg->GetFile_Create->isDefault());
}

TEST_F(GetFileTest, ShowUpDecidesWhetherItRunsAndTheModeChoosesTheDefaultButton)
{
    writeSettings(false, false);
    open();
    EXPECT_FALSE(dlg->showUp());
    EXPECT_FALSE(runAndAct([](GetFile* d) { d->close(); }));
    EXPECT_FALSE(dlg->isVisible());

    writeSettings(true, false);
    // The same dialog takes the new flags; it need not be built again.
    dlg->readSettings();
    ASSERT_TRUE(dlg->showUp());
    const struct {
        int mode;
        // A member pointer names the button without a dialog at hand. Mode 7 matches none of 0, 1
        // and 2 and gets the Create button, as mode 0 does.
        QPushButton* GetFile::*button;
    } modes[] = {{0, &GetFile::GetFile_Create}, {1, &GetFile::GetFile_Modify}, {2, &GetFile::GetFile_Read},
                 {7, &GetFile::GetFile_Create}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        bool wasDefault = false;
        EXPECT_TRUE(runAndAct(
            [&](GetFile* d) {
                // Read while the dialog shows, before the click on Quit ends the run.
                wasDefault = (d->*m.button)->isDefault();
                QTest::mouseClick(d->GetFile_Quit, Qt::LeftButton);
            },
            m.mode));
        EXPECT_TRUE(wasDefault);
    }
    // Unticking "Always show this dialog" stops it from showing again.
    QMetaObject::invokeMethod(dlg.get(), "setShow", Q_ARG(bool, false));
    EXPECT_FALSE(runAndAct([](GetFile* d) { d->close(); }));
}

TEST_F(GetFileTest, AutoLoadFromTheSettingsIsClearedSoModifyStillAsks)
{
    writeSettings(true, true);
    // This dialog reads the settings but skips initGUI(), which shows that the flag does arrive as
    // true. open() then replaces it with one that reads the same file and runs initGUI().
    dlg.reset(new GetFile(program.get()));
    dlg->readSettings();
    EXPECT_TRUE(dlg->autoLoad());
    open();
    EXPECT_FALSE(dlg->autoLoad());
}

TEST_F(GetFileTest, CancelEscAndQuitOnlyCloseWhileTheButtonsPostTheirCoreEvents)
{
    open();
    const struct {
        const char* what;
        std::function<void(GetFile*)> act;
        // A null pointer means that none of the three core events may appear.
        const char* posted;  // the core event the action posts, if any
    } table[] = {
        {"Cancel", [](GetFile* d) { QTest::mouseClick(d->GetFile_Quit, Qt::LeftButton); }, nullptr},
        {"Esc", [](GetFile* d) { QTest::keyClick(d, Qt::Key_Escape); }, nullptr},
        {"GetFile_Quit", [this](GetFile*) { program->trigger("GetFile_Quit"); }, nullptr},
        {"New", [](GetFile* d) { QTest::mouseClick(d->GetFile_Create, Qt::LeftButton); }, "GetFile_Create"},
        {"Modify", [](GetFile* d) { QTest::mouseClick(d->GetFile_Modify, Qt::LeftButton); }, "GetFile_Modify"},
        {"Read-only", [](GetFile* d) { QTest::mouseClick(d->GetFile_Read, Qt::LeftButton); }, "GetFile_Read"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // One dialog and one spy serve all rows, so the events of the row before must go.
        posted->clear();
        ASSERT_TRUE(runAndAct(row.act));
        EXPECT_FALSE(dlg->isVisible());
        const QStringList keys = postedKeys();
        for (const char* key : {"GetFile_Create", "GetFile_Modify", "GetFile_Read"}) {
            // QByteArray compares the characters, not the pointers. For "Modify" this gives false,
            // true, false over the three keys; for a null row it gives false three times. Other
            // keys in the spy are not looked at.
            const bool expected = row.posted && QByteArray(row.posted) == key;
            EXPECT_EQ(keys.contains(QString::fromLatin1(key)), expected) << key;
        }
    }
    EXPECT_FALSE(bundle->isOpen());
}

TEST_F(GetFileTest, AutoLoadWithoutTheRememberedFileFallsBackToAsking)
{
    // Auto-load can be switched on only after this, since initGUI() clears it.
    open();
    QMetaObject::invokeMethod(dlg.get(), "setAuto", Q_ARG(bool, true));
    // The second path lies in the temporary directory, where this test creates no such file.
    for (const QString& path : {QString(), dir.filePath(QStringLiteral("gone.dat"))}) {
        SCOPED_TRACE(path.toStdString());
        Settings::SetPath(Settings::PathKey::DataFile, path);
        QString caption;
        // Has to be in place before modify(), which does not return until the file dialog it opens
        // is closed. The caption is kept as proof that a window did come up.
        ModalAnswerer cancel([&caption](QWidget* w) {
            caption = w->windowTitle();
            w->close();
        });
        QMetaObject::invokeMethod(dlg.get(), "modify");
        EXPECT_TRUE(cancel.done());
        EXPECT_FALSE(caption.isEmpty());
        EXPECT_FALSE(bundle->isOpen());
    }
}

TEST_F(GetFileTest, FlagsAreWrittenToTheSettings)
{
    open();
    QMetaObject::invokeMethod(dlg.get(), "setShow", Q_ARG(bool, false));
    dlg->writeSettings();
    QSettings s(gSettingsFile, QSettings::IniFormat);
    // The fallback is true, so a key missing from the file fails the check instead of passing as
    // false.
    EXPECT_FALSE(s.value(QStringLiteral("GetFile/showUp"), true).toBool());
    EXPECT_FALSE(s.value(QStringLiteral("GetFile/autoLoad"), true).toBool());
}
