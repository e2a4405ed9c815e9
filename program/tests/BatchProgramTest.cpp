// Another program drives Quellograph over the batch link, as a controlling program of an
// experiment does: with "Batch.On" in the home folder the started program opens the link and
// its log window, and a partner written in Python from the block format alone asks for the
// version, opens a data file, selects and runs a sequence on the simulated board, reads the
// stored samples itself at the offsets the program gives, writes to the notebook and at last
// shuts the program down. The program lives in a child process of this test.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/BatchHost.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/EditorRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/BoardDriver.h"
#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "app/Alert.h"
#include "batch/BatchMan.h"
#include "tools/Notebook.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <set>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;
using namespace EditorRunKit;

QString BatchProgramDir() { return Env("QG_BATCH_DIR"); }
void BatchProgramReport(const QString& key, const QString& value) { AppendReport(BatchProgramDir(), key, value); }

QStringList PartnerArgs(const QString& folder, const QStringList& commands)
{
    return QStringList{QStringLiteral(QG_BATCH_PARTNER), "send", folder, "2"} + commands;
}

// The pool's first sequence as the partner runs it: 2 sweeps at 10 kHz without waits, its one
// channel from DA-1 to AD-1, which the simulated board loops back, stepping from 0 to 0.4 V and
// -0.2 V, so that the stored samples are not all alike. Returns its name.
QString PrepareLoopSequence()
{
    StimPool* pool = StimPool::current.data();
    TreeNode seq = pool ? pool->rootChild(1) : nullptr;
    if (!seq)
        return QString();
    LoopBackSweeps(seq, 2, 1e-4, 1, {{0.0, 0.010}, {0.4, 0.015}, {-0.2, 0.005}});
    return SequenceName(seq).trimmed();
}

}  // namespace

TEST(BatchProgramRun, DISABLED_PartnerDrivesTheProgram)
{
    // A normal start without interface hardware: the simulated board stands in for it.
    RunOnTheSimulatedBoard(BatchProgramDir() + "/start.dat", BatchProgramDir(), [] {
        const QString dir = BatchProgramDir();
        const QString folder = Env("QG_BATCH_LINK");
        Batch::BatchComm* comm = BatchLogWindow();
        ASSERT_NE(comm, nullptr);
        const QString sequence = PrepareLoopSequence();
        ASSERT_FALSE(sequence.isEmpty());
        BatchProgramReport("sequence", sequence);
        QProcess partner;
        partner.setProcessChannelMode(QProcess::MergedChannels);
        partner.start(QStringLiteral(QG_PYTHON3),
                      PartnerArgs(folder, {"GetVersion", "OpenFile " + dir + "/nowhere/x.dat", "ExecuteSequence",
                                           "SelectSequence NoSuchSequence", "OpenFile " + dir + "/batch.dat",
                                           "SelectSequence " + sequence, "ExecuteSequence", "SweepInfo",
                                           "Get Vhold 10.5 m", "Frobnicate now",
                                           "Reply_SweepInfo 1,1000,2e-05,1.5,4096;3,500,1e-05,2,8192|GetTarget",
                                           "WriteToNotebook \"hello from the partner\"", "Terminate"}));
        QString output;
        const bool ended = WaitFor(
            [&] {
                output += QString::fromLocal8Bit(partner.readAll());
                return partner.state() == QProcess::NotRunning;
            },
            150000);
        output += QString::fromLocal8Bit(partner.readAll());
        if (!ended)
            partner.kill();
        int n = 0;
        for (const QString& line : output.split('\n', Qt::SkipEmptyParts))
            BatchProgramReport(QStringLiteral("partner%1").arg(++n, 2, 10, QLatin1Char('0')), line);
        BatchProgramReport("version", QString::fromLatin1(PState::versionText()));
        // While the program still records into the file, the partner reads the stored samples
        // where "SweepInfo" says they are.
        const QString file = dir + "/batch.dat";
        const int at = output.indexOf("REPLY Reply_SweepInfo ");
        const QStringList sweeps =
            at < 0 ? QStringList() : output.mid(at + 22).section('\n', 0, 0).trimmed().split(';');
        for (int w = 0; w < sweeps.size(); ++w) {
            const QStringList f = sweeps[w].split(',');
            if (f.size() != 5)
                continue;
            QProcess reader;
            reader.start(QStringLiteral(QG_PYTHON3),
                         {QStringLiteral(QG_BATCH_PARTNER), "samples", file, f[4], f[1], "0", "1"});
            WaitFor([&reader] { return reader.state() == QProcess::NotRunning; }, 30000);
            BatchProgramReport(QStringLiteral("samples%1").arg(w), QString::fromLatin1(reader.readAll()).trimmed());
        }
        Quellograph* p = ProgramStart::program();
        BatchProgramReport("notebook", p->notebook() && p->notebook()->toPlainText().contains("hello from the partner")
                                           ? "written" : "missing");
        auto* bundle = qobject_cast<Bundle*>(p->bundle());
        BatchProgramReport("file", bundle ? bundle->filePath() : QString());
        BatchProgramReport("seriesInTree", QString::number(SeriesInTree()));
        // The log window as the user sees it during the exchange.
        comm->raise();
        QApplication::processEvents();
        comm->grab().save(dir + "/batch-log.png");
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        BatchProgramReport("onScreen", screen.contains(comm->frameGeometry()) ? "yes" : "no");
        BatchProgramReport("input", comm->inputPane()->toPlainText().replace('\n', '|'));
        // The next partner's session ends the program: its output goes to a file, since this
        // process ends before the partner does.
        QProcess second;
        second.setStandardOutputFile(dir + "/partner2.txt");
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.setProgram(QStringLiteral(QG_PYTHON3));
        second.setArguments(PartnerArgs(folder, {"Shutdown"}));
        qint64 pid = 0;
        ASSERT_TRUE(second.startDetached(&pid));
        bool quitting = false;
        QObject::connect(p, &CoreProgram::sigGuiQuits, [&quitting] { quitting = true; });
        EXPECT_TRUE(WaitFor([&quitting] { return quitting; }, 60000)) << "the program did not quit";
        BatchProgramReport("quit", quitting ? "yes" : "no");
    });
}

TEST(BatchProgram, PartnerDrivesTheProgramOnTheSimulatedBoard)
{
    ChildLife life("QG_BATCH_DIR");
    const QTemporaryDir& dir = life.dir;
    QTemporaryDir link;
    ASSERT_TRUE(link.isValid());
    ASSERT_TRUE(QFile::setPermissions(link.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ASSERT_NO_FATAL_FAILURE(WriteBatchSwitch(life.home.path(), link.path(), "3\n"));
    life.extra.insert("QG_BATCH_LINK", link.path());
    ASSERT_NO_FATAL_FAILURE(life.Run("BatchProgramRun.DISABLED_PartnerDrivesTheProgram", 240000));
    const Child& child = life.child;
    ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
    std::map<QString, QString>& r = life.report;
    QStringList replies;
    for (const auto& [key, value] : r)
        if (key.startsWith("partner"))
            replies << value;
    const QString all = replies.join('\n');
    ASSERT_FALSE(replies.isEmpty()) << child.output.toStdString();
    EXPECT_EQ(replies.first(), "HANDSHAKE Started,acknowledged");
    const QStringList expected = {
        "REPLY Reply_GetVersion " + r["version"],
        "REPLY Reply_OpenFile error_folder_missing",
        "REPLY Reply_ExecuteSequence error_no_sequence_selected",
        "REPLY Reply_SelectSequence error_unknown_sequence",
        "REPLY Reply_OpenFile Done",
        "REPLY Reply_SelectSequence Done",
        "REPLY Reply_ExecuteSequence Done",
    };
    ASSERT_GE(replies.size(), expected.size() + 1) << all.toStdString();
    EXPECT_EQ(replies.mid(1, expected.size()), expected) << all.toStdString();
    const QString sweepInfo = replies.value(expected.size() + 1);
    EXPECT_TRUE(sweepInfo.startsWith("REPLY Reply_SweepInfo ")) << all.toStdString();
    EXPECT_EQ(replies.mid(expected.size() + 2),
              (QStringList{"REPLY Reply_Get error_unsupported", "REPLY Reply_Frobnicate error_unsupported",
                           "REPLY Reply_GetTarget " + replies.value(expected.size() + 4).mid(22),
                           "REPLY Reply_WriteToNotebook Done", "REPLY Reply_Terminated", "END"}))
        << all.toStdString();
    EXPECT_TRUE(QRegularExpression("^REPLY Reply_GetTarget \\d+,\\d+,\\d+,\\d+,\\d+$")
                    .match(replies.value(expected.size() + 4))
                    .hasMatch())
        << all.toStdString();
    EXPECT_EQ(r["notebook"], "written");
    EXPECT_EQ(r["onScreen"], "yes");
    EXPECT_EQ(r["quit"], "yes");
    // The interpreter's lines in the window: the unread value red, the unknown word red, the
    // partner's sweep list in blue words.
    EXPECT_TRUE(r["input"].contains("GetVhold  #####")) << r["input"].toStdString();
    EXPECT_TRUE(r["input"].contains("Frobnicate -----")) << r["input"].toStdString();
    EXPECT_TRUE(r["input"].contains("SweepInfo: TraceCount 3, DataPoints 500, XInterval 1e-05, DataFactor 2, "
                                    "FileOffset 8192"))
        << r["input"].toStdString();

    // The second partner shut the program down: its answer came, the file was closed.
    QString second;
    EXPECT_TRUE(WaitFor([&] {
        second = QString::fromLocal8Bit(FileBytes(dir.path() + "/partner2.txt"));
        return second.contains("END");
    }, 30000)) << second.toStdString();
    EXPECT_TRUE(second.contains("HANDSHAKE Started,acknowledged")) << second.toStdString();
    EXPECT_TRUE(second.contains("REPLY Reply_Shutdown Done")) << second.toStdString();
    EXPECT_FALSE(QFileInfo::exists(link.path() + "/Korv4Batch.Out")) << "the link was not closed";

    // The samples the partner read itself, where the program said they are, right after the
    // series was reported stored, are what the data file holds for them.
    const QString file = dir.path() + "/batch.dat";
    StoredBundle::StoredFile stored;
    ASSERT_NO_FATAL_FAILURE(ReadBackLastSeries(file, stored));
    const StoredBundle::StoredSeries& series = stored.groups.back().back();
    const QStringList sweeps = sweepInfo.mid(QString("REPLY Reply_SweepInfo ").size()).split(';');
    ASSERT_EQ(size_t(sweeps.size()), series.sweeps.size());
    for (int w = 0; w < sweeps.size(); ++w) {
        SCOPED_TRACE(w + 1);
        const QStringList f = sweeps[w].split(',');
        ASSERT_EQ(f.size(), 5);
        const StoredBundle::StoredTrace& t = series.sweeps[size_t(w)].traces.at(0);
        EXPECT_EQ(f[0].toInt(), int(series.sweeps[size_t(w)].traces.size()));
        EXPECT_EQ(f[1].toInt(), t.points);
        EXPECT_EQ(f[2].toDouble(), t.interval);
        EXPECT_EQ(f[3].toDouble(), t.factor);
        EXPECT_EQ(f[4].toInt(), t.offset);
        ASSERT_EQ(t.format, 0) << "16-bit samples";
        const QStringList values = r[QStringLiteral("samples%1").arg(w)].mid(8).split(' ');
        ASSERT_EQ(size_t(values.size()), t.samples.size());
        int differ = 0;
        std::set<int16_t> levels;
        for (size_t k = 0; k < t.samples.size(); ++k) {
            differ += values[int(k)].toDouble() != double(t.samples[k]);
            levels.insert(t.samples[k]);
        }
        if (w == 0) {
            EXPECT_GE(levels.size(), 3u) << "the sweep's samples are too alike to tell where they were read";
        }
        EXPECT_EQ(differ, 0);
    }
}

// Without the option file the program opens no link, also when a partner waits in the folder.
TEST(BatchProgramRun, DISABLED_NoSwitchNoLink)
{
    // A normal start without interface hardware: the simulated board stands in for it.
    RunOnTheSimulatedBoard(BatchProgramDir() + "/start.dat", BatchProgramDir(), [] {
        // A start-up whose windows are all up has run its host step.
        QApplication::processEvents();
        BatchProgramReport("host", BatchHost::link() ? "yes" : "no");
    });
}

// The option file names a folder other users can write: the link is refused with a notebook
// error line.
TEST(BatchProgramRun, DISABLED_UnsafeFolderRefused)
{
    // A normal start without interface hardware: the simulated board stands in for it.
    RunOnTheSimulatedBoard(BatchProgramDir() + "/start.dat", BatchProgramDir(), [] {
        BatchProgramReport("host", BatchHost::link() ? "yes" : "no");
        BatchProgramReport("errors", ErrorLines());
        // Where the user looks: a window of its own, beside the error pane.
        QMessageBox* box = nullptr;
        WaitFor([&box] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "BatchRefusal" && w->isVisible())
                    box = qobject_cast<QMessageBox*>(w);
            return box != nullptr;
        });
        BatchProgramReport("window", box ? box->text() : QString("none"));
        if (box)
            box->grab().save(BatchProgramDir() + "/refusal.png");

    });
}

struct SwitchCase {
    const char* name;
    bool writeSwitch;
    QFileDevice::Permissions folderMode;
    const char* child;
    QFileDevice::Permissions parentMode = {};  // a folder the link folder is put in, when set
    const char* why = "";
};

TEST(BatchProgram, NoLinkWithoutTheSwitchOrWithAnOpenFolder)
{
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const SwitchCase cases[] = {
        {"no switch", false, own, "BatchProgramRun.DISABLED_NoSwitchNoLink"},
        {"folder others can write", true, own | QFileDevice::WriteOther | QFileDevice::ReadOther | QFileDevice::ExeOther,
         "BatchProgramRun.DISABLED_UnsafeFolderRefused", {}, "Batch: other users can write the link folder"},
        {"the user's folder inside one others can write", true, own, "BatchProgramRun.DISABLED_UnsafeFolderRefused",
         QFileDevice::Permissions(0x7777), "which holds the link folder"},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChildLife life("QG_BATCH_DIR");
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid());
        const QString folder = c.parentMode ? top.path() + "/link" : top.path();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::setPermissions(folder, c.folderMode));
        if (c.parentMode) {
            ASSERT_TRUE(QFile::setPermissions(top.path(), c.parentMode));
        }
        if (c.writeSwitch) {
            ASSERT_NO_FATAL_FAILURE(WriteBatchSwitch(life.home.path(), folder, "3\n"));
        }
        ASSERT_NO_FATAL_FAILURE(PlantWaitingPartner(folder));
        ASSERT_NO_FATAL_FAILURE(life.Run(c.child, 180000));
        ASSERT_EQ(life.child.exitCode, 0) << life.child.output.toStdString();
        std::map<QString, QString>& r = life.report;
        EXPECT_EQ(r["host"], "no");
        EXPECT_FALSE(QFileInfo::exists(folder + "/Korv4Batch.Out"));
        EXPECT_FALSE(QFileInfo::exists(folder + "/Batch.Log"));
        if (c.writeSwitch) {
            EXPECT_TRUE(r["errors"].contains(c.why)) << r["errors"].toStdString();
            EXPECT_TRUE(r["window"].contains(c.why)) << r["window"].toStdString();
        }
    }
}

// ------------------------------------------------------------ partners one after another

namespace {

// A partner of the test's own, written from the block format: a polling sender that writes
// "Korv4Batch.In" (header "-" and 8 digits, one message a line, then the header made "+") and
// takes as its answer the first complete block of "Korv4Batch.Out" written after its own whose
// number is at least the one it sent.
struct BlockPartner {
    explicit BlockPartner(const QString& f, bool sharedFiles = false) : folder(f), shared(sharedFiles) {}
    QString folder;
    // Shared-file mode: the block is written in this connection's slot at the start of the
    // file, never truncated, and ends with four NULs.
    bool shared = false;
    int number = 0;
    int lastSent = -1;
    QString in() const { return folder + "/Korv4Batch.In"; }
    QString out() const { return folder + "/Korv4Batch.Out"; }
    QByteArray outBefore;
    QDateTime outBeforeTime;

    void writeRaw(const QByteArray& bytes)
    {
        outBefore = FileBytes(out());
        outBeforeTime = QFileInfo(out()).lastModified();
        QFile f(in());
        if (!f.open(QIODevice::ReadWrite))
            return;
        if (!shared)
            f.resize(0);
        f.write(bytes);
        f.flush();
    }
    void send(const QList<QByteArray>& lines)
    {
        QByteArray body;
        for (const QByteArray& l : lines)
            body += l + '\n';
        if (shared)
            body += QByteArray(4, '\0');
        const QByteArray head = QByteArray::number(number).rightJustified(8, '0') + '\n';
        writeRaw('-' + head + body);
        QFile f(in());
        if (f.open(QIODevice::ReadWrite)) {
            f.write('+' + head);
            f.flush();
        }
        lastSent = number;
        number += 2;
    }
    // The answer's header line and its lines, once a complete block numbered at least the one
    // sent has replaced what the file held before.
    QByteArray header;
    // The answer's lines, or "NONE" when none came in `ms`.
    QString answer(int ms = 20000)
    {
        QString lines = QStringLiteral("NONE");
        header.clear();
        WaitFor(
            [&] {
                QByteArray now = FileBytes(out());
                if (now == outBefore && QFileInfo(out()).lastModified() == outBeforeTime)
                    return false;
                const int end = now.indexOf('\n');
                bool ok = false;
                const int n = now.mid(1, end - 1).toInt(&ok);
                if (end < 2 || now.at(0) != '+' || !ok || n < lastSent)
                    return false;
                header = now.left(end);
                if (shared) {
                    const int nul = now.indexOf('\0', end);
                    if (nul < 0)
                        return false;
                    now.truncate(nul);
                }
                lines = QString::fromLatin1(now.mid(end + 1)).trimmed().replace('\n', '|');
                return true;
            },
            ms);
        return lines;
    }
    QString ask(const QByteArray& message)
    {
        send({message});
        return answer();
    }
    // The partner's Stop: "Terminate" sent, then both link files deleted.
    QString stop()
    {
        const QString answered = ask("Terminate");
        QFile::remove(in());
        QFile::remove(out());
        return answered;
    }
};

// Files a partner may name that are no data files: a wrong signature, a header cut short, a text
// file and a folder.
struct ForeignFile {
    const char* name;
    const char* bytes;  // null: a folder
    int size;
    const char* reply;
};
const char kText[] = "Data of the day\n"
                     "1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 9.0 10.0 11.0 12.0 13.0 14.0 15.0 16.0 17.0 18.0 19.0\n"
                     "1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 9.0 10.0 11.0 12.0 13.0 14.0 15.0 16.0 17.0 18.0 19.0\n"
                     "1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 9.0 10.0 11.0 12.0 13.0 14.0 15.0 16.0 17.0 18.0 19.0\n";
const char kWrongSignature[512] = "DAT3";
const char kCutHeader[100] = "DAT2";
const ForeignFile kForeignFiles[] = {
    {"signature.dat", kWrongSignature, int(sizeof kWrongSignature), "Reply_OpenFile error_not_a_data_file"},
    {"cut.dat", kCutHeader, int(sizeof kCutHeader), "Reply_OpenFile error_not_a_data_file"},
    {"text.dat", kText, int(sizeof kText) - 1, "Reply_OpenFile error_not_a_data_file"},
    {"folder.dat", nullptr, 0, "Reply_OpenFile error_not_a_data_file_name"},
};

void WriteForeign(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

}  // namespace

TEST(BatchProgramRun, DISABLED_PartnersOneAfterAnother)
{
    RunOnTheSimulatedBoard(BatchProgramDir() + "/start.dat", BatchProgramDir(), [] {
        const QString dir = BatchProgramDir();
        const QString folder = Env("QG_BATCH_LINK");
        const auto report = [](const QString& key, const QString& value) { BatchProgramReport(key, value); };
        ASSERT_TRUE(WaitFor([] { return BatchHost::link() && BatchHost::link()->isOpen(); })) << "no link";
        Batch::BatchComm* comm = BatchHost::link();
        QStringList notes;
        QObject listening;
        QObject::connect(comm, &Batch::BatchJob::sigNotify, &listening, [&notes](const QString& t) { notes << t; });
        const QString sequence = PrepareLoopSequence();
        ASSERT_FALSE(sequence.isEmpty());
        StimPool* pool = StimPool::current.data();
        auto* q = static_cast<Stim::SequenceRec*>(pool->rootChild(1));
        q->sweeps = 30;
        q->sweepInterval = 0.2;
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());

        // A partner that ends after its handshake, without "Terminate".
        BlockPartner first{folder};
        report("firstHandshake", first.ask("Started"));

        // The next one starts with the same bytes: a new session, answered.
        BlockPartner p{folder};
        report("handshake", p.ask("Started"));
        // Paths and texts that hold command words and "error_" are taken whole.
        const QStringList paths = {dir + "/data3/OpenFile_run.dat", dir + "/OpenFile/run.dat",
                                   dir + "/error_run.dat", dir + "/SelectSequence ExecuteSequence.dat"};
        for (int i = 0; i < paths.size(); ++i) {
            report(QStringLiteral("open%1").arg(i), p.ask("OpenFile " + paths[i].toLatin1()));
            report(QStringLiteral("opened%1").arg(i), bundle ? bundle->filePath() : QString());
        }
        report("note1", p.ask("WriteToNotebook \"WriteToNotebook is the word\""));
        report("note2", p.ask("WriteToNotebook \"no error_ here, Started Terminate Shutdown GetVersion SweepInfo "
                              "GetTarget GetSeqBlock Reply_ Query_\""));
        report("selectError", p.ask("SelectSequence error_test"));
        report("selectWord", p.ask("SelectSequence ExecuteSequence"));
        report("seqBlock", p.ask("GetSeqBlock " + sequence.toLatin1()));
        // Bad input: garbage and a block left half written get a line that says why; a block
        // with NULs and one over 1 MiB get an answer, once.
        p.writeRaw("\x01\x02 garbage\n");
        report("garbage", WaitFor([] { return NotebookHolds("holds no block header"); }) ? "said" : "silent");
        report("nuls", p.ask(QByteArray("WriteToNotebook a\0b", 19)));
        report("huge", p.ask("WriteToNotebook " + QByteArray(1100000, 'x')));
        p.writeRaw("-" + QByteArray::number(p.number).rightJustified(8, '0') + "\nOpenFile " + dir.toLatin1() +
                   "/half.dat\n");
        p.number += 2;
        report("half", WaitFor([] { return NotebookHolds("was not completed"); }) ? "said" : "silent");
        // A run the user stops.
        report("openRun", p.ask("OpenFile " + dir.toLatin1() + "/run.dat"));
        // Files that are no data files: each refused, and the run below goes into the file open.
        for (const ForeignFile& f : kForeignFiles) {
            const QString path = dir + "/" + f.name;
            if (f.bytes)
                WriteForeign(path, QByteArray(f.bytes, f.size));
            else
                QDir().mkpath(path);
            report(QStringLiteral("foreign_%1").arg(f.name), p.ask("OpenFile " + path.toLatin1()));
            report(QStringLiteral("foreignOpen_%1").arg(f.name),
                   bundle && bundle->isOpen() && !bundle->isReadOnly() ? bundle->filePath() : QStringLiteral("none"));
        }
        report("select", p.ask("SelectSequence " + sequence.toLatin1()));
        p.send({"ExecuteSequence"});
        ASSERT_TRUE(WaitFor([] {
            TreeNode g = PulsTree::LastGroup();
            TreeNode s = g ? Tree::lastChild(g) : nullptr;
            return s && Tree::childCount(s) >= 4 && PState::Executing();
        }, 60000)) << "the partner's run did not start";
        const ActionPtr stop = ProgramStart::program()->actionOf("Control_Stop");
        auto* stopButton = stop ? qobject_cast<QAbstractButton*>(stop->firstWidget()) : nullptr;
        ASSERT_NE(stopButton, nullptr);
        stopButton->click();
        report("stopped", p.answer(60000));
        TreeNode series = Tree::lastChild(PulsTree::LastGroup());
        report("sweepsInTree", QString::number(Tree::childCount(series)));
        // It selects again and dies in the middle of its work.
        report("selectAgain", p.ask("SelectSequence " + sequence.toLatin1()));
        report("diedAt", QString::number(p.lastSent));

        // The next partner: its own numbers from 0, nothing of the last one's choice.
        BlockPartner next{folder};
        next.send({"Started"});
        report("nextHandshake", next.answer());
        report("nextHandshakeNumber", QString::fromLatin1(FileBytes(next.out()).left(9)));
        report("nextExecute", next.ask("ExecuteSequence"));
        report("nextVersion", next.ask("GetVersion"));
        report("nextVersionNumber", QString::fromLatin1(FileBytes(next.out()).left(9)));
        report("nextTerminate", next.ask("Terminate"));

        // Someone swaps the link folder for one of his own, with his blocks in it: the program
        // keeps serving the folder it checked (now under another name).
        ASSERT_TRUE(QDir().rename(folder, folder + ".moved"));
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            QFile planted(folder + "/Korv4Batch.In");
            ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
            planted.write("+00000000\nStarted\nWriteToNotebook \"intruder\"\nOpenFile " + dir.toLatin1() +
                          "/intruder.dat\n");
        }
        BlockPartner moved{folder + ".moved"};
        report("movedHandshake", moved.ask("Started"));
        report("movedVersion", moved.ask("GetVersion"));
        report("version", QString::fromLatin1(PState::versionText()));
        report("notebook", ProgramStart::program()->notebook()->toPlainText().replace('\n', '|'));
        report("notes", notes.join('|'));
        report("file", bundle ? bundle->filePath() : QString());
    });
}

TEST(BatchProgram, PartnersOneAfterAnotherGetWhatTheyAsked)
{
    ChildLife life("QG_BATCH_DIR");
    const QTemporaryDir& dir = life.dir;
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString link = base.path() + "/link";
    ASSERT_TRUE(QDir().mkpath(link));
    ASSERT_TRUE(QFile::setPermissions(link, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/data3") && QDir().mkpath(dir.path() + "/OpenFile"));
    ASSERT_NO_FATAL_FAILURE(WriteBatchSwitch(life.home.path(), link, "3\n"));
    // A block of the link's earlier life, whole, left in the partner's file.
    {
        QFile left(link + "/Korv4Batch.In");
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write("+00000004\nWriteToNotebook \"left over\"\nOpenFile " + dir.path().toLatin1() + "/leftover.dat\n");
    }
    life.extra.insert("QG_BATCH_LINK", link);
    ASSERT_NO_FATAL_FAILURE(life.Run("BatchProgramRun.DISABLED_PartnersOneAfterAnother", 240000));
    ASSERT_EQ(life.child.exitCode, 0) << life.child.output.toStdString();
    std::map<QString, QString>& r = life.report;
    const QString d = dir.path();
    EXPECT_EQ(r["firstHandshake"], "Started|acknowledged");
    EXPECT_EQ(r["handshake"], "Started|acknowledged");
    const QStringList paths = {d + "/data3/OpenFile_run.dat", d + "/OpenFile/run.dat", d + "/error_run.dat",
                               d + "/SelectSequence ExecuteSequence.dat"};
    for (int i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        EXPECT_EQ(r[QStringLiteral("open%1").arg(i)], "Reply_OpenFile Done");
        EXPECT_EQ(r[QStringLiteral("opened%1").arg(i)], paths[i]);
    }
    EXPECT_EQ(QDir(d + "/data3").entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(d + "/OpenFile").entryList(QDir::Files), QStringList());
    EXPECT_EQ(r["note1"], "Reply_WriteToNotebook Done");
    EXPECT_EQ(r["note2"], "Reply_WriteToNotebook Done");
    EXPECT_EQ(r["notebook"].count("WriteToNotebook is the word"), 1) << r["notebook"].toStdString();
    EXPECT_EQ(r["notebook"].count("no error_ here, Started Terminate Shutdown GetVersion SweepInfo GetTarget GetSeqBlock "
                                  "Reply_ Query_"),
              1)
        << r["notebook"].toStdString();
    EXPECT_EQ(r["selectError"], "Reply_SelectSequence error_unknown_sequence");
    EXPECT_EQ(r["selectWord"], "Reply_SelectSequence error_unknown_sequence");
    EXPECT_EQ(r["seqBlock"], "Reply_GetSeqBlock error_unsupported");
    EXPECT_EQ(r["garbage"], "said");
    EXPECT_EQ(r["nuls"], "Reply_WriteToNotebook error_nul_in_block");
    EXPECT_EQ(r["huge"], "Reply_WriteToNotebook error_block_too_large");
    EXPECT_EQ(r["half"], "said");
    EXPECT_FALSE(QFileInfo::exists(d + "/half.dat"));
    EXPECT_EQ(r["notes"].count("is longer than the 1048576 bytes"), 1) << "the large block was looked at again";
    EXPECT_EQ(r["notes"].count("holds NUL characters"), 1);
    EXPECT_EQ(r["notes"].count("holds no block header"), 1);
    EXPECT_FALSE(r["notebook"].contains("xxxxxxxxxx")) << "the large block was written";
    EXPECT_FALSE(r["notebook"].contains("|ab")) << "the block with NULs was written";

    // The stopped run: its reason and the sweeps it stored, which the data file holds.
    EXPECT_EQ(r["openRun"], "Reply_OpenFile Done");
    // The files that are no data files: refused, said in the notebook and left as they were,
    // while the data file open stays open and takes the run.
    for (const ForeignFile& f : kForeignFiles) {
        SCOPED_TRACE(f.name);
        const QString path = d + "/" + f.name;
        EXPECT_EQ(r[QStringLiteral("foreign_%1").arg(f.name)], f.reply);
        EXPECT_EQ(r[QStringLiteral("foreignOpen_%1").arg(f.name)], d + "/run.dat");
        EXPECT_TRUE(r["notebook"].contains(QStringLiteral("Batch: OpenFile '%1' refused").arg(path)))
            << r["notebook"].toStdString();
        if (f.bytes) {
            EXPECT_EQ(FileBytes(path), QByteArray(f.bytes, f.size));
        }
    }
    EXPECT_EQ(r["select"], "Reply_SelectSequence Done");
    const int sweeps = r["sweepsInTree"].toInt();
    EXPECT_GE(sweeps, 1);
    EXPECT_LT(sweeps, 30);
    EXPECT_EQ(r["stopped"], QStringLiteral("Reply_ExecuteSequence error_stopped %1 of 30 sweeps").arg(sweeps));
    const StoredBundle::StoredFile stored = StoredBundle::ReadBundle(d + "/run.dat");
    ASSERT_TRUE(stored.why.isEmpty()) << stored.why.toStdString();
    ASSERT_FALSE(stored.groups.empty());
    ASSERT_EQ(stored.groups.back().size(), 1u) << "one run, once";
    EXPECT_EQ(int(stored.groups.back().back().sweeps.size()), sweeps);

    // The next partner after one that died at a higher block: answered from its block 0, and
    // the dead partner's selection is not its.
    EXPECT_GT(r["diedAt"].toInt(), 10);
    EXPECT_EQ(r["nextHandshake"], "Started|acknowledged");
    EXPECT_EQ(r["nextHandshakeNumber"], "+00000000");
    EXPECT_EQ(r["nextExecute"], "Reply_ExecuteSequence error_no_sequence_selected");
    EXPECT_EQ(r["nextVersion"], "Reply_GetVersion " + r["version"]);
    EXPECT_EQ(r["nextVersionNumber"], "+00000004");
    EXPECT_EQ(r["nextTerminate"], "Reply_Terminated");

    // The swapped folder: the program answered in the folder it checked and ran nothing of the
    // planted one; the left-over block of the earlier life was never run either.
    EXPECT_EQ(r["movedHandshake"], "Started|acknowledged");
    EXPECT_EQ(r["movedVersion"], "Reply_GetVersion " + r["version"]);
    EXPECT_FALSE(r["notebook"].contains("intruder")) << r["notebook"].toStdString();
    EXPECT_FALSE(QFileInfo::exists(d + "/intruder.dat"));
    EXPECT_FALSE(QFileInfo::exists(link + "/Korv4Batch.Out")) << "the program wrote into the planted folder";
    EXPECT_FALSE(r["notebook"].contains("left over")) << r["notebook"].toStdString();
    EXPECT_FALSE(QFileInfo::exists(d + "/leftover.dat"));
}

// ------------------------------------------------------------ partners that end or die

namespace {

constexpr int kRaceRounds = 20;

// A partner that ends by its Stop, one that dies at block 14 and the next that begins without
// a handshake, in the mode of the third line of "Batch.On": each later partner is answered, in
// files of the link folder, under the numbers of its own blocks.
void PartnersEndAndDie(bool shared)
{
    const QString folder = Env("QG_BATCH_LINK");
    const auto report = [](const QString& key, const QString& value) { BatchProgramReport(key, value); };
    ASSERT_TRUE(WaitFor([] { return BatchHost::link() && BatchHost::link()->isOpen(); })) << "no link";
    report("version", QString::fromLatin1(PState::versionText()));

    // The first partner ends right after its handshake (shared files) or by its Stop.
    BlockPartner first{folder, shared};
    report("firstHandshake", first.ask("Started"));
    if (!shared) {
        report("firstVersion", first.ask("GetVersion"));
        report("firstStop", first.stop());
        report("filesAfterStop", QString::number(QDir(folder).entryList({"Korv4Batch.*"}, QDir::Files).size()));
    }
    // The next partner is answered, in a file of the link folder that only its user may read.
    BlockPartner second{folder, shared};
    report("secondHandshake", second.ask("Started"));
    report("secondHandshakeHeader", QString::fromLatin1(second.header));
    report("secondVersion", second.ask("GetVersion"));
    report("outMode", QString::number(int(QFileInfo(second.out()).permissions() & 0x0077), 16));
    // It dies at block 14.
    while (second.number <= 14)
        second.ask("GetVersion");
    report("diedAt", QString::number(second.lastSent));
    // The next one does not begin with a handshake.
    BlockPartner third{folder, shared};
    third.number = 2;
    for (int i = 0; i < 2; ++i) {
        report(QStringLiteral("thirdVersion%1").arg(i), third.ask("GetVersion"));
        report(QStringLiteral("thirdHeader%1").arg(i), QString::fromLatin1(third.header));
    }
    // Round trips of a plain command, for the record.
    QStringList trips;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer trip;
        trip.start();
        if (third.ask("GetVersion") == QString::fromLatin1("Reply_GetVersion ") + PState::versionText())
            trips << QString::number(trip.elapsed());
    }
    report("trips", trips.join(','));
    if (shared) {
        // Two partners race: in each round a new partner writes its handshake into the program's
        // slot (the same bytes as the last one's) while another connection writes its first block
        // into its own slot. Every handshake is answered.
        int answered = 0;
        for (int round = 0; round < kRaceRounds; ++round) {
            // File times are coarse: the round starts once the clock has left the last answer's
            // time behind, so that an answer written anew shows a later time.
            WaitFor([&third] { return QFileInfo(third.out()).lastModified().msecsTo(QDateTime::currentDateTime()) > 20; });
            QFile in(third.in());
            if (in.open(QIODevice::ReadWrite) && in.seek(Batch::BatchJob::kSlotSize)) {
                in.write("+" + QByteArray::number(round).rightJustified(8, '0') + "\nStarted\nEcho other " +
                         QByteArray::number(round) + "\n" + QByteArray(4, '\0'));
                in.flush();
            }
            BlockPartner fresh{folder, true};
            fresh.send({"Started"});
            if (fresh.answer(5000) == "Started|acknowledged")
                ++answered;
        }
        report("raceAnswered", QString::number(answered));
        return;
    }

    // Smaller matters, each with the block that shows it; "ok" when the program behaved.
    struct Small {
        const char* name;
        QList<QByteArray> lines;  // a block of these lines, or (empty) the raw bytes below
        QByteArray raw;
        const char* absent;       // a notebook text that must not appear
    };
    const Small small[] = {
        {"unsigned", {}, "00000020\nWriteToNotebook \"unsigned header\"\n", "unsigned header"},
        {"query", {"Query_idle", "GetVersion"}, {}, nullptr},
        {"blank", {"GetVersion", "   ", "WriteToNotebook \"after the blank\""}, {}, "after the blank"},
    };
    for (const Small& c : small) {
        if (c.lines.isEmpty()) {
            third.writeRaw(c.raw);
            report(QStringLiteral("small_%1").arg(c.name),
                   WaitFor([] { return NotebookHolds("holds no block header"); }) ? "refused" : "taken");
        } else {
            third.send(c.lines);
            report(QStringLiteral("small_%1").arg(c.name), third.answer());
        }
        if (c.absent)
            report(QStringLiteral("small_%1_absent").arg(c.name), NotebookHolds(c.absent) ? "no" : "yes");
    }

    // A sequence the user names with a Latin-1 letter in the stimulus editor.
    StimEdit* editor = OpenStimulusEditorWithASequence();
    ASSERT_NE(editor, nullptr);
    QListView* view = editor->findChild<QListView*>("sequenceView");
    ASSERT_NE(view, nullptr);
    view->setFocus();
    const QModelIndex row0 = view->model()->index(0, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(row0).center());
    QTest::keyClick(view, Qt::Key_F2);
    QLineEdit* edit = nullptr;
    ASSERT_TRUE(WaitFor([&edit, view] { return (edit = view->viewport()->findChild<QLineEdit*>()) && edit->isVisible(); }))
        << "no editor for the sequence's name";
    edit->selectAll();
    // The key of the letter the test keyboard lacks, as a German keyboard sends it.
    QTest::keyClicks(edit, "Gr");
    QKeyEvent umlaut(QEvent::KeyPress, Qt::Key_Udiaeresis, Qt::NoModifier, QString(QChar(0xfc)));
    QApplication::sendEvent(edit, &umlaut);
    QTest::keyClicks(edit, "n");
    QTest::keyClick(edit, Qt::Key_Return);
    // The editor hands its text over once the key is done with.
    EXPECT_TRUE(WaitFor([view] { return view->model()->index(0, 0).data().toString() == QString::fromUtf8("Gr\xc3\xbcn"); }));
    editor->close();
    // The lists show the name as the editor hands it over; the pool the partner's commands look
    // in is the core's, which takes the new name behind them.
    QString poolLabel;
    ASSERT_TRUE(OnCore([&poolLabel] { poolLabel = SequenceName(StimPool::current->rootChild(1)); }));
    report("poolLabel", poolLabel);
    QListView* control = SequenceList();
    ASSERT_NE(control, nullptr);
    report("controlShows", control->model()->index(0, 0, control->rootIndex()).data().toString());
    report("selectLatin1", third.ask("SelectSequence Gr\xfcn"));
    report("selectUtf8", third.ask("SelectSequence Gr\xc3\xbcn"));
}

}  // namespace

TEST(BatchProgramRun, DISABLED_PartnersEndAndDie)
{
    RunOnTheSimulatedBoard(BatchProgramDir() + "/start.dat", BatchProgramDir(),
                           [] { PartnersEndAndDie(Env("QG_BATCH_SHARED") == "1"); });
}

TEST(BatchProgram, EveryLaterPartnerIsAnsweredUnderItsOwnNumbers)
{
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared files" : "single file");
        ChildLife life("QG_BATCH_DIR");
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        const QString link = base.path() + "/link";
        ASSERT_TRUE(QDir().mkpath(link));
        ASSERT_TRUE(QFile::setPermissions(link, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        ASSERT_NO_FATAL_FAILURE(WriteBatchSwitch(life.home.path(), link, shared ? "3\n2\n" : "3\n"));
        life.extra.insert("QG_BATCH_LINK", link);
        life.extra.insert("QG_BATCH_SHARED", shared ? "1" : "0");
        ASSERT_NO_FATAL_FAILURE(life.Run("BatchProgramRun.DISABLED_PartnersEndAndDie", 240000));
        EXPECT_EQ(life.child.exitCode, 0) << life.output();
        std::map<QString, QString>& r = life.report;
        const QString version = "Reply_GetVersion " + r["version"];
        EXPECT_EQ(r["firstHandshake"], "Started|acknowledged");
        if (!shared) {
            EXPECT_EQ(r["firstVersion"], version);
            EXPECT_EQ(r["firstStop"], "Reply_Terminated");
            EXPECT_EQ(r["filesAfterStop"], "0");
        }
        EXPECT_EQ(r["secondHandshake"], "Started|acknowledged") << life.lines();
        EXPECT_EQ(r["secondHandshakeHeader"], "+00000000");
        EXPECT_EQ(r["secondVersion"], version);
        EXPECT_EQ(r["outMode"], "0") << "group or others may use the link file";
        EXPECT_EQ(r["diedAt"], "14");
        EXPECT_EQ(r["thirdVersion0"], version);
        EXPECT_EQ(r["thirdHeader0"], "+00000002");
        EXPECT_EQ(r["thirdVersion1"], version);
        EXPECT_EQ(r["thirdHeader1"], "+00000004");
        std::vector<int> trips;
        for (const QString& t : r["trips"].split(',', Qt::SkipEmptyParts))
            trips.push_back(t.toInt());
        EXPECT_EQ(trips.size(), 50u) << "a round trip was answered wrong";
        if (shared) {
            EXPECT_EQ(r["raceAnswered"].toStdString(), std::to_string(kRaceRounds)) << "handshakes beside another slot's write";
        }
        if (!trips.empty()) {
            std::sort(trips.begin(), trips.end());
            std::cout << (shared ? "shared files" : "single file") << ": GetVersion round trip median "
                      << trips[trips.size() / 2] << " ms, p99 " << trips[(trips.size() * 99) / 100] << " ms, max "
                      << trips.back() << " ms" << std::endl;
        }
        if (shared)
            continue;
        EXPECT_EQ(r["small_unsigned"], "refused");
        EXPECT_EQ(r["small_unsigned_absent"], "yes");
        // A status line is the partner's status and gets no reply; a blank line ends the
        // block's commands.
        EXPECT_EQ(r["small_query"], version);
        EXPECT_EQ(r["small_blank"], version);
        EXPECT_EQ(r["small_blank_absent"], "yes");
        EXPECT_EQ(r["controlShows"], QString::fromUtf8("Gr\xc3\xbcn")) << life.lines();
        EXPECT_EQ(r["selectLatin1"], "Reply_SelectSequence Done");
        EXPECT_EQ(r["selectUtf8"], "Reply_SelectSequence error_unknown_sequence");
    }
}

// ------------------------------------------------------------ nobody at the keyboard

// A "Run Without Hardware" start whose user records a demo series and initialises the
// amplifier (the demo-data question comes again), then leaves the program to the partner,
// which the test plays from outside. On the test's "click" file the user starts the sequence
// again and leaves its question up. Every box that comes up is reported.
TEST(BatchProgramRun, DISABLED_NobodyAtTheKeyboard)
{
    RunProgram([] {
        const QString dir = BatchProgramDir();
        ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareToProposedFile(dir));
        ASSERT_TRUE(WaitFor([] { return BatchHost::link() && BatchHost::link()->isOpen(); })) << "no link";
        const QString sequence = SequenceName(StimPool::current->rootChild(1)).trimmed();
        BatchProgramReport("sequence", sequence);
        ASSERT_NE(RecordDemoSeries(sequence), nullptr);
        const ActionPtr init = ProgramStart::program()->actionOf("Amplifier_Initialize");
        auto* initialize = init ? qobject_cast<QAbstractButton*>(init->firstWidget()) : nullptr;
        ASSERT_NE(initialize, nullptr);
        QTest::mouseClick(initialize, Qt::LeftButton);
        QTimer look;
        look.setInterval(10);
        int boxes = 0;
        QList<QMessageBox*> seen;
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QMessageBox* b : Alert::openBoxes())
                if (!seen.contains(b)) {
                    seen << b;
                    BatchProgramReport(QStringLiteral("box%1").arg(++boxes), b->text().simplified());
                }
        });
        look.start();
        bool quitting = false;
        QObject::connect(ProgramStart::program(), &CoreProgram::sigGuiQuits, [&quitting] { quitting = true; });
        BatchProgramReport("ready", "1");
        bool clicked = false;
        EXPECT_TRUE(WaitFor([&] {
            // The user's double click, once the remote run has ended. The editor takes a double
            // click at once or not at all (one that comes while the program still finishes that
            // run starts nothing): the user clicks again then.
            if (!clicked && QFileInfo::exists(dir + "/click") && !PState::Executing() && !PState::Acquiring()) {
                DoubleClickSequence(sequence);
                const ProtEditor* editor = ProtocolEditor();
                clicked = (editor && editor->sequenceRunning) || boxes > 0;
            }
            return quitting;
        }, 200000)) << "the program did not quit";
    });
}

// A child started with the batch switch on a link folder only its user may use, read as it
// reports, and killed if the test ends while it still runs.
struct LinkedChild {
    ChildLife life{"QG_BATCH_DIR"};
    const QString dir = life.dir.path();
    QTemporaryDir base;
    const QString link = base.path() + "/link";
    QProcess child;
    QString output;

    void start(const QString& filter)
    {
        ASSERT_TRUE(base.isValid());
        ASSERT_TRUE(QDir().mkpath(link));
        ASSERT_TRUE(QFile::setPermissions(link, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        ASSERT_NO_FATAL_FAILURE(WriteBatchSwitch(life.home.path(), link, "3\n"));
        ASSERT_NO_FATAL_FAILURE(life.Start(child, filter));
    }
    std::map<QString, QString> report()
    {
        output += QString::fromLocal8Bit(child.readAll());
        return ReadReport(dir);
    }
    ~LinkedChild()
    {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(5000);
        }
    }
};

TEST(BatchProgram, NoRemoteCommandWaitsOnAQuestion)
{
    LinkedChild run;
    ASSERT_NO_FATAL_FAILURE(run.start("BatchProgramRun.DISABLED_NobodyAtTheKeyboard"));
    const QString& dir = run.dir;
    const QString& link = run.link;
    QProcess& child = run.child;
    QString& output = run.output;
    const auto report = [&run] { return run.report(); };
    ASSERT_TRUE(WaitFor([&] { return report().count("ready") || child.state() == QProcess::NotRunning; }, 200000));
    ASSERT_EQ(report().count("ready"), 1u) << output.toStdString();
    BlockPartner p{link};
    EXPECT_EQ(p.ask("Started"), "Started|acknowledged");
    EXPECT_EQ(p.ask("SelectSequence " + report()["sequence"].toLatin1()), "Reply_SelectSequence Done");
    // The first remote run without hardware: answered without a click, naming each question whose
    // default it took (the Initialize pressed above meets no amplifier first, then the demo question).
    EXPECT_EQ(p.ask("ExecuteSequence").toStdString(),
              "Reply_ExecuteSequence error_question_default_taken \"KORV5_USB initialization failed: PLIX 2 "
              "error: No Device. Please, check power and connections. -> Run Without Hardware\", "
              "\"Cannot start acquiring: AD-board is not initialized. Acquire demo data? -> No\"");
    EXPECT_EQ(report().count("box1"), 0u) << report()["box1"].toStdString();

    // The user's question is up when the partner shuts the program down.
    {
        QFile click(dir + "/click");
        ASSERT_TRUE(click.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(WaitFor([&] { return report().count("box1"); }, 60000)) << output.toStdString();
    EXPECT_TRUE(report()["box1"].contains("Acquire demo data?")) << report()["box1"].toStdString();
    p.send({"Shutdown"});
    QElapsedTimer since;
    since.start();
    // Nobody clicks from here on and no box of the program closes by itself: a question that
    // held the shutdown would keep the program running, and both waits are only guards against
    // that hang. "Done" comes once the run has ended and the data file is closed.
    EXPECT_EQ(p.answer(120000), "Reply_Shutdown Done");
    ASSERT_TRUE(child.waitForFinished(120000)) << "the program did not end";
    const qint64 endedMs = since.elapsed();
    output += QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    std::cout << "Shutdown with a question up to the program's end: " << endedMs << " ms" << std::endl;
    EXPECT_FALSE(QFileInfo::exists(link + "/Korv4Batch.Out"));
    // The data file was closed whole: its one series, the user's, read back by the tests' reader.
    const StoredBundle::StoredFile stored = StoredBundle::ReadBundle(report()["file"]);
    ASSERT_TRUE(stored.why.isEmpty()) << stored.why.toStdString();
    ASSERT_EQ(stored.groups.size(), 1u);
    EXPECT_EQ(stored.groups[0].size(), 1u);
}

// ------------------------------------------------------------ the data file from the partner

// A start on the simulated board whose user leaves the start-up's data file question up; the
// partner, which the test plays from outside, opens the data file.
TEST(BatchProgramRun, DISABLED_DataFileFromThePartner)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        const QString dir = BatchProgramDir();
        QTimer look;
        look.setInterval(10);
        bool up = false;
        QObject::connect(&look, &QTimer::timeout, [&up, dir] {
            QWidget* getFile = ProgramStart::program() ? ProgramStart::program()->findWindow("GetFile").data() : nullptr;
            if (!up && getFile && getFile->isVisible()) {
                up = true;
                AppendReport(dir, "getFileUp", "1");
            }
        });
        look.start();
        ASSERT_NO_FATAL_FAILURE(StartOnTheSimulatedDriver(QString(), dir, false));
        look.stop();
        QWidget* getFile = ProgramStart::program()->findWindow("GetFile").data();
        BatchProgramReport("getFileAfter", getFile && getFile->isVisible() ? "shown" : "gone");
        bool quitting = false;
        QObject::connect(ProgramStart::program(), &CoreProgram::sigGuiQuits, [&quitting] { quitting = true; });
        BatchProgramReport("ready", "1");
        EXPECT_TRUE(WaitFor([&quitting] { return quitting; }, 120000)) << "the program did not quit";
    });
}

TEST(BatchProgram, ARemoteOpenFileAnswersTheStartUpQuestion)
{
    LinkedChild run;
    ASSERT_NO_FATAL_FAILURE(run.start("BatchProgramRun.DISABLED_DataFileFromThePartner"));
    const QString& dir = run.dir;
    const QString& link = run.link;
    QProcess& child = run.child;
    QString& output = run.output;
    const auto report = [&run] { return run.report(); };
    ASSERT_TRUE(WaitFor([&] { return report().count("getFileUp") || child.state() == QProcess::NotRunning; }, 200000));
    ASSERT_EQ(report().count("getFileUp"), 1u) << output.toStdString();
    BlockPartner p{link};
    EXPECT_EQ(p.ask("Started"), "Started|acknowledged");
    const QString file = dir + "/remote.dat";
    EXPECT_EQ(p.ask("OpenFile " + file.toLatin1()), "Reply_OpenFile Done");
    ASSERT_TRUE(WaitFor([&] { return report().count("ready") || child.state() == QProcess::NotRunning; }, 60000))
        << output.toStdString();
    std::map<QString, QString> r = report();
    EXPECT_EQ(r["getFileAfter"], "gone");
    EXPECT_EQ(r["file"], file);
    p.send({"Shutdown"});
    EXPECT_EQ(p.answer(10000), "Reply_Shutdown Done");
    ASSERT_TRUE(child.waitForFinished(30000)) << "the program did not end";
    output += QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

// ------------------------------------------------------------ names with Latin-1 letters

namespace {

// Sequence names as a pool file stores them, in Latin-1: each must come back as it was through
// the editor's list and the Control window's, an edit, the saved file, a new start and the
// partner's commands.
struct NameCase {
    const char* what;
    QByteArray stored;
};
const NameCase kNames[] = {
    {"plain ASCII", "Ramp 10"},
    {"Latin-1 letters", "Gr\xfcn \xc4\xd6\xdf\xe9"},
    {"micro sign", "Step 5 \xb5" "A"},
    {"as long as a record holds", QByteArray("L\xe4ngste Folge \xfc" "ber \xb5V-Stufen").leftJustified(31, '.')},
};
constexpr int kNameCount = int(std::size(kNames));

// The user's edit: the name's last character replaced by "2".
QByteArray Edited(const QByteArray& name) { return name.left(name.size() - 1) + '2'; }

// Texts as the report carries them whatever its encoding: the UTF-8 bytes in hex.
QString Hex(const QStringList& texts) { return QString::fromLatin1(texts.join('|').toUtf8().toHex()); }

QStringList NameTexts(QByteArray (*name)(const QByteArray&))
{
    QStringList l;
    for (const NameCase& c : kNames)
        l << QString::fromLatin1(name(c.stored));
    return l;
}

// The pool file of the names: the editor's default sequence once for each, one sweep, its name
// written into the record as the bytes of the table.
bool WriteNamesPool(const QString& path)
{
    StimTree tree("Names Pool");
    if (!tree.makeDefault())
        return false;
    for (int i = 2; i <= kNameCount; ++i)
        if (!tree.insertCopy(tree.rootChild(1), tree.rootNode(), i))
            return false;
    for (int i = 1; i <= kNameCount; ++i) {
        Stim::SequenceRec* q = Stim::seqRec(tree.rootChild(i));
        std::memset(q->name, 0, sizeof q->name);
        std::memcpy(q->name, kNames[i - 1].stored.constData(), size_t(kNames[i - 1].stored.size()));
        q->sweeps = 1;
        q->valid = 1;
    }
    const bool saved = tree.save(path);
    tree.closeFile();
    return saved;
}

// The sequence names of a stimulus pool file, read by the tree file's layout: "eerT", the level
// count, the record sizes, then the records depth-first, each followed by its child count; a
// sequence (level 1) holds its name at byte 4, in 32 bytes. Empty when the file is not whole.
std::vector<QByteArray> PoolFileNames(const QString& path)
{
    const QByteArray b = FileBytes(path);
    std::vector<QByteArray> names;
    if (b.size() < 8 || !b.startsWith("eerT"))
        return names;
    const int32_t levels = StoredBundle::I32(b, 4);
    if (levels < 2 || levels > 8 || b.size() < 8 + 4 * levels)
        return names;
    std::vector<int32_t> sizes;
    for (int i = 0; i < levels; ++i)
        sizes.push_back(StoredBundle::I32(b, 8 + 4 * i));
    qint64 pos = 8 + 4 * levels;
    bool ok = true;
    const std::function<void(int)> walk = [&](int level) {
        if (!ok || level >= levels || sizes[size_t(level)] < 36 || pos + sizes[size_t(level)] + 4 > b.size()) {
            ok = false;
            return;
        }
        const qint64 at = pos;
        pos += sizes[size_t(level)];
        const int32_t children = StoredBundle::I32(b, pos);
        pos += 4;
        if (level == 1)
            names.emplace_back(b.constData() + at + 4, int(qstrnlen(b.constData() + at + 4, 32)));
        for (int32_t c = 0; ok && c < children; ++c)
            walk(level + 1);
    };
    walk(0);
    if (!ok || pos != b.size())
        names.clear();
    return names;
}

// The stimulus editor opened, once it and the Control window list the names' pool: opened in
// the editor as the user does from `path`, or (empty) the one the start read.
StimEdit* EditorWithTheNames(const QString& path)
{
    StimEdit* editor = OpenStimulusEditorWithASequence();
    if (!editor)
        return nullptr;
    const StimEditForm& f = editor->form();
    if (!path.isEmpty()) {
        AnswerFileDialog(path);
        QTest::mouseClick(f.StimEdit_Load, Qt::LeftButton);
    }
    QListView* control = SequenceList();
    if (!control || !WaitFor([&] {
            return RowTexts(f.sequenceView).size() == kNameCount && RowTexts(control).size() == kNameCount;
        })) {
        ADD_FAILURE() << "the names' pool is not listed: " << RowTexts(f.sequenceView).join('|').toStdString();
        return nullptr;
    }
    return editor;
}

}  // namespace

TEST(BatchProgramRun, DISABLED_NamesReadShownEditedSaved)
{
    RunProgram([] {
        const QString dir = BatchProgramDir();
        ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareToNewFile(dir + "/names.dat"));
        ASSERT_TRUE(WriteNamesPool(dir + "/Names.pgf"));
        StimEdit* editor = EditorWithTheNames(dir + "/Names.pgf");
        ASSERT_NE(editor, nullptr);
        const StimEditForm& f = editor->form();
        BatchProgramReport("editorShows", Hex(RowTexts(f.sequenceView)));
        BatchProgramReport("controlShows", Hex(RowTexts(SequenceList())));
        // Each name edited in the editor's list: its last character replaced.
        QListView* view = f.sequenceView;
        for (int i = 0; i < kNameCount; ++i) {
            const QModelIndex row = view->model()->index(i, 0);
            const QString before = row.data().toString();
            view->setFocus();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(row).center());
            ASSERT_TRUE(WaitFor([view, i] { return view->currentIndex().row() == i; })) << "row " << i << " not chosen";
            QTest::keyClick(view, Qt::Key_F2);
            QPointer<QLineEdit> edit;
            ASSERT_TRUE(WaitFor([&edit, view] {
                for (QLineEdit* e : view->viewport()->findChildren<QLineEdit*>())
                    if (e->isVisible())
                        edit = e;
                return !edit.isNull();
            })) << "no editor for the name of row " << i;
            QTest::keyClick(edit, Qt::Key_End);
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, "2");
            QTest::keyClick(edit, Qt::Key_Return);
            ASSERT_TRUE(WaitFor([row, before] { return row.data().toString() != before; })) << "row " << i << " kept its name";
        }
        BatchProgramReport("edited", Hex(RowTexts(view)));
        const QString saved = dir + "/Edited.pgf";
        AnswerFileDialog(saved);
        QTest::mouseClick(f.StimEdit_SaveAs, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([saved] { return PoolFileNames(saved).size() == size_t(kNameCount); }, 10000))
            << "the pool was not saved";
        BatchProgramReport("saved", saved);
    });
}

// A new start with the saved pool as the user's pool, and a partner that selects and runs each
// sequence by the name's Latin-1 bytes.
TEST(BatchProgramRun, DISABLED_NamesAfterARestart)
{
    RunOnTheSimulatedBoard(BatchProgramDir() + "/names.dat", BatchProgramDir(), [] {
        ASSERT_NE(BatchLogWindow(), nullptr);
        StimEdit* editor = EditorWithTheNames(QString());
        ASSERT_NE(editor, nullptr);
        BatchProgramReport("editorShows", Hex(RowTexts(editor->form().sequenceView)));
        BatchProgramReport("controlShows", Hex(RowTexts(SequenceList())));
        editor->close();
        ASSERT_TRUE(WaitFor([] { return !Shown("StimEdit"); }));
        BlockPartner p{Env("QG_BATCH_LINK")};
        BatchProgramReport("handshake", p.ask("Started"));
        for (int i = 0; i < kNameCount; ++i) {
            BatchProgramReport(QStringLiteral("select%1").arg(i), p.ask("SelectSequence " + Edited(kNames[i].stored)));
            p.send({"ExecuteSequence"});
            BatchProgramReport(QStringLiteral("execute%1").arg(i), p.answer(60000));
        }
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
        BatchProgramReport("file", bundle ? bundle->filePath() : QString());
    });
}

TEST(BatchProgram, SequenceNamesComeBackAsStoredFromThePoolFileToThePartner)
{
    const QStringList stored = NameTexts([](const QByteArray& n) { return n; });
    const QStringList edited = NameTexts(Edited);
    ChildLife first("QG_BATCH_DIR");
    ASSERT_NO_FATAL_FAILURE(first.Run("BatchProgramRun.DISABLED_NamesReadShownEditedSaved", 150000));
    ASSERT_EQ(first.child.exitCode, 0) << first.output();
    EXPECT_EQ(first("editorShows").toStdString(), Hex(stored).toStdString()) << "the stimulus editor";
    EXPECT_EQ(first("controlShows").toStdString(), Hex(stored).toStdString()) << "the Control window";
    EXPECT_EQ(first("edited").toStdString(), Hex(edited).toStdString());
    // The saved file, read by the layout: the names as the user left them, in Latin-1.
    const std::vector<QByteArray> onDisk = PoolFileNames(first("saved"));
    ASSERT_EQ(onDisk.size(), size_t(kNameCount)) << first.lines();
    for (int i = 0; i < kNameCount; ++i)
        EXPECT_EQ(onDisk[size_t(i)].toHex().toStdString(), Edited(kNames[i].stored).toHex().toStdString())
            << kNames[i].what;

    ChildLife second("QG_BATCH_DIR");
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString link = base.path() + "/link";
    ASSERT_TRUE(QDir().mkpath(link));
    ASSERT_TRUE(QFile::setPermissions(link, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ASSERT_NO_FATAL_FAILURE(WriteBatchSwitch(second.home.path(), link, "3\n"));
    second.extra.insert("QG_BATCH_LINK", link);
    const QString pool = second.home.path() + "/Documents/YELM/Quellograph/DefPgf.pgf";
    ASSERT_TRUE(QFile::copy(first("saved"), pool));
    ASSERT_NO_FATAL_FAILURE(second.Run("BatchProgramRun.DISABLED_NamesAfterARestart", 200000));
    EXPECT_EQ(second.child.exitCode, 0) << second.output();
    EXPECT_EQ(second("editorShows").toStdString(), Hex(edited).toStdString()) << "the stimulus editor after the start";
    EXPECT_EQ(second("controlShows").toStdString(), Hex(edited).toStdString()) << "the Control window after the start";
    EXPECT_EQ(second("handshake"), "Started|acknowledged");
    // Each run stored as a series under the name the partner sent, read by the tests' reader.
    const StoredBundle::StoredFile file = StoredBundle::ReadBundle(second("file"));
    ASSERT_TRUE(file.why.isEmpty()) << file.why.toStdString() << second.lines();
    std::vector<QByteArray> labels;
    for (const auto& group : file.groups)
        for (const StoredBundle::StoredSeries& s : group)
            labels.push_back(s.label);
    ASSERT_EQ(labels.size(), size_t(kNameCount)) << second.lines();
    for (int i = 0; i < kNameCount; ++i) {
        SCOPED_TRACE(kNames[i].what);
        EXPECT_EQ(second(QStringLiteral("select%1").arg(i)), "Reply_SelectSequence Done");
        EXPECT_EQ(second(QStringLiteral("execute%1").arg(i)), "Reply_ExecuteSequence Done");
        EXPECT_EQ(labels[size_t(i)].toHex().toStdString(), Edited(kNames[i].stored).toHex().toStdString());
    }
}
