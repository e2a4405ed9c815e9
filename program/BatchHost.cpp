#include "program/BatchHost.h"

#include "program/Quellograph.h"

#include "app/Action.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/PState.h"
#include "batch/BatchMan.h"
#include "batch/LinkFolder.h"
#include "protocol/ProtEditor.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace BatchHost {

namespace {

constexpr const char* kSwitch = "Batch.On";
constexpr int kReplyShownMs = 500;
// How long a remote "Shutdown" waits for a stopped run to end before it answers that it cannot.
constexpr int kRunEndMs = 3000;
constexpr uint kMaxConnections = 64;

// The partner's words that get no answer: the handshake and the end of a session are
// answered by the interpreter, and heartbeats and acknowledgements answer nothing.
bool Unanswered(const QString& word)
{
    return word == QLatin1String("Started") || word == QLatin1String("Terminate") ||
           word == QLatin1String("Shutdown") || word == QLatin1String("acknowledged") ||
           word == QLatin1String("Terminated") || word.startsWith(QLatin1String("Heartbeat"));
}

QString Unquoted(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

int SampleBytes(uint8_t format)
{
    switch (format) {
    case 1: return 4;
    case 2: return 4;
    case 3: return 8;
    default: return 2;
    }
}

class Host : public QObject {
public:
    Host(Quellograph* program, const QString& folder, int folderFd, Batch::BatchRole role, quint32 connections)
        : QObject(program), m_program(program), m_folder(folder), m_comm(new Batch::BatchComm())
    {
        m_comm->setFolderDescriptor(folderFd);
        m_comm->setAttribute(Qt::WA_QuitOnClose, false);
        m_comm->setObjectName(QStringLiteral("BatchLog"));
        m_comm->setWindowTitle(QStringLiteral("Batch Control"));
        m_comm->SetTarget("Partner");
        m_comm->setRole(role);
        m_comm->setConnections(connections);
        // Within the screen, so that both panes show their lines whole.
        const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                              : QRect(0, 0, 800, 600);
        m_comm->resize(qMin(600, screen.width() - 80), qMin(640, screen.height() - 80));
        m_comm->move(screen.topLeft() + QPoint(40, 40));
        connect(m_comm.get(), &Batch::Parser::sigCommandWord, this, &Host::serve);
        connect(m_comm.get(), &Batch::BatchJob::sigNotify, this, [](const QString& t) { CoreProgram::note(t); });
        connect(m_comm.get(), &Batch::BatchMan::sigMessage, this,
                [](const QString& t, int) { CoreProgram::note(QStringLiteral("Batch: ") + t); });
        connect(m_program, &CoreProgram::sigGuiQuits, this, [this] {
            m_comm->Stop();
            m_comm->close();
        });
        // A new partner's handshake: what the last one selected or waits for is not its.
        connect(m_comm.get(), &Batch::BatchJob::sigNewPartner, this, [this] {
            m_selected.clear();
            m_watch.stop();
            m_watching = false;
            setUnattended();
        });
        // The user's Stop or Break while the partner's sequence runs: seen as it is asked for,
        // from whichever thread asks.
        if (PState* state = PState::instance())
            connect(state, &PState::sigStatChanged, this, [this] {
                if (m_watching && (PState::Stopped() || PState::Halted()))
                    m_stopSeen = PState::Halted() && !PState::Stopped() ? 2 : 1;
            }, Qt::DirectConnection);
        m_watch.setInterval(20);
        connect(&m_watch, &QTimer::timeout, this, &Host::watchRun);
        m_comm->show();
        // Opened at once: what a partner writes from now on is answered, and whatever the
        // partner's file held before (a block of an earlier life of the link) is not.
        m_comm->Start(m_folder);
        if (!m_comm->isOpen())
            CoreProgram::error(QStringLiteral("Batch: the link files cannot be opened in '%1'.").arg(m_folder));
    }
    ~Host() override
    {
        if (m_comm->isOpen())
            m_comm->Stop();
    }

    Batch::BatchComm* comm() const { return m_comm.get(); }

private:
    void reply(const QString& text) { m_comm->Reply(text.toLatin1()); }

    ProtEditor* editor() const { return qobject_cast<ProtEditor*>(m_program->findWindow("Protocol").data()); }

    // Nobody is at the keyboard while a partner's command is served, while its run goes on and
    // while the program shuts down for it: questions take their default answers at once.
    void setUnattended()
    {
        Alert::SetUnattended(m_serving > 0 || m_watching || m_shuttingDown);
    }

    // The questions that took their default answer for the partner, for its reply.
    static QString Questions()
    {
        QStringList asked = Alert::TakeUnattendedAnswers();
        for (QString& q : asked)
            q = QLatin1Char('"') + q.replace(QLatin1Char('"'), QLatin1Char('\'')) + QLatin1Char('"');
        return asked.join(QStringLiteral(", "));
    }

    void serve(const QString& word, const QString& rest, bool isReply)
    {
        if (isReply || Unanswered(word)) {
            if (!isReply && word == QLatin1String("Shutdown") && !m_shuttingDown) {
                // "Done" goes only once the run has ended and the data file is closed.
                m_comm->hold(true);
                m_shuttingDown = true;
                QTimer::singleShot(0, this, &Host::shutdown);
            }
            return;
        }
        ++m_serving;
        setUnattended();
        // What was answered before is not this command's (a running sequence keeps its own).
        if (!m_watching)
            Alert::TakeUnattendedAnswers();
        serveCommand(word, rest);
        --m_serving;
        setUnattended();
    }

    void serveCommand(const QString& word, const QString& rest)
    {
        if (word == QLatin1String("GetVersion"))
            reply(QStringLiteral("GetVersion ") + QString::fromLatin1(PState::versionText()));
        else if (word == QLatin1String("OpenFile"))
            reply(QStringLiteral("OpenFile ") + openFile(Unquoted(rest)));
        else if (word == QLatin1String("SelectSequence"))
            reply(QStringLiteral("SelectSequence ") + select(Unquoted(rest)));
        else if (word == QLatin1String("ExecuteSequence"))
            execute();
        else if (word == QLatin1String("SweepInfo"))
            reply(QStringLiteral("SweepInfo ") + sweepInfo());
        else if (word == QLatin1String("GetTarget"))
            reply(QStringLiteral("GetTarget ") + target());
        else if (word == QLatin1String("WriteToNotebook")) {
            QString text = rest;
            CoreProgram::note(text.remove(QLatin1Char('"')));
            reply(QStringLiteral("WriteToNotebook Done"));
        } else {
            reply(word + QStringLiteral(" error_unsupported"));
        }
    }

    static bool Busy() { return PState::Executing() || PState::Acquiring(); }

    // A refusal is also a line in the notebook, where the user looks.
    QString openFile(const QString& path)
    {
        const QString answer = tryOpenFile(path);
        if (answer != QLatin1String("Done"))
            CoreProgram::error(QStringLiteral("Batch: OpenFile '%1' refused: %2")
                                   .arg(QDir::toNativeSeparators(path), answer));
        return answer;
    }

    // Only a data file the partner names: an absolute ".dat" path in an existing folder. The
    // open data file stays open unless the named one is opened in its place.
    QString tryOpenFile(const QString& path)
    {
        auto* bundle = qobject_cast<Bundle*>(m_program->bundle());
        if (!bundle)
            return QStringLiteral("error_no_data_file_service");
        if (path.isEmpty() || !QDir::isAbsolutePath(path))
            return QStringLiteral("error_path_not_absolute");
        const QFileInfo info(path);
        if (info.suffix().compare(QLatin1String("dat"), Qt::CaseInsensitive) != 0)
            return QStringLiteral("error_not_a_data_file_name");
        if (!info.absoluteDir().exists())
            return QStringLiteral("error_folder_missing");
        if (info.isDir())
            return QStringLiteral("error_not_a_data_file_name");
        if (Busy() || bundle->isBusy())
            return QStringLiteral("error_busy");
        bool ok = false;
        if (info.exists() && !bundle->headerPresent(path))
            return QStringLiteral("error_not_a_data_file");
        const QString before = bundle->isOpen() && !bundle->isReadOnly() ? bundle->filePath() : QString();
        bundle->close();
        ok = info.exists() ? bundle->loadModify(path) : bundle->createFile(path);
        if (!ok || !bundle->isOpen() || bundle->isReadOnly()) {
            // A file that passed the header check and still failed: the one open before is
            // opened again, for the recording that goes on.
            if (bundle->isOpen())
                bundle->close();
            if (!before.isEmpty() && !bundle->loadModify(before))
                CoreProgram::error(QStringLiteral("Batch: the data file '%1' could not be opened again.")
                                       .arg(QDir::toNativeSeparators(before)));
            return QStringLiteral("error_not_opened");
        }
        // The start-up's question for a data file is answered: the partner opened one.
        if (QWidget* getFile = m_program->findWindow("GetFile"); getFile && getFile->isVisible())
            getFile->close();
        return QStringLiteral("Done");
    }

    QString select(const QString& name)
    {
        ProtEditor* e = editor();
        // Tree labels are Latin-1, as the partner's blocks are.
        if (!e || name.isEmpty() || !e->runSequenceByName(Tree::labelBytes(name), false)) {
            // The partner's choice failed: a later "ExecuteSequence" must not run the sequence
            // it chose before, which it believes replaced.
            m_selected.clear();
            return QStringLiteral("error_unknown_sequence");
        }
        m_selected = name;
        return QStringLiteral("Done");
    }

    // The Control window's row of the selected sequence.
    QModelIndex sequenceRow() const
    {
        const ActionPtr a = m_program->actionOf("Control_SequList");
        for (const QPointer<QWidget>& w : a ? a->widgets() : QList<QPointer<QWidget>>())
            if (auto* view = qobject_cast<QListView*>(w.data()); view && view->model()) {
                QAbstractItemModel* m = view->model();
                for (int r = 0; r < m->rowCount(view->rootIndex()); ++r) {
                    const QModelIndex i = m->index(r, 0, view->rootIndex());
                    if (i.data().toString() == m_selected)
                        return i;
                }
            }
        return QModelIndex();
    }

    static TreeNode LastSeries()
    {
        TreeNode group = PulsTree::LastGroup();
        return group ? Tree::lastChild(group) : nullptr;
    }

    void execute()
    {
        if (m_selected.isEmpty()) {
            reply(QStringLiteral("ExecuteSequence error_no_sequence_selected"));
            return;
        }
        ProtEditor* e = editor();
        if (!e || m_watch.isActive() || Busy() || e->sequenceRunning) {
            reply(QStringLiteral("ExecuteSequence error_busy"));
            return;
        }
        const QModelIndex row = sequenceRow();
        if (!row.isValid()) {
            reply(QStringLiteral("ExecuteSequence error_unknown_sequence"));
            return;
        }
        m_before = LastSeries();
        m_stopSeen = 0;
        m_watching = true;
        m_planned = 0;
        if (const auto* q = static_cast<const Stim::SequenceRec*>(e->sequenceNamed(Tree::labelBytes(m_selected))))
            m_planned = q->sweeps;
        setUnattended();
        // As a double click in the Control window's sequence list.
        e->runSequence(row);
        if (!e->sequenceRunning) {
            m_watching = false;
            setUnattended();
            const QString asked = Questions();
            reply(asked.isEmpty() ? QStringLiteral("ExecuteSequence error_refused")
                                  : QStringLiteral("ExecuteSequence error_question_default_taken ") + asked);
            return;
        }
        m_watch.start();
    }

    // The answer goes when the series is on the disk (or the run ended without one).
    void watchRun()
    {
        ProtEditor* e = editor();
        if (e && (e->sequenceRunning || Busy()))
            return;
        m_watch.stop();
        m_watching = false;
        setUnattended();
        const QString asked = Questions();
        TreeNode series = LastSeries();
        const bool stored = series && series != m_before;
        const int sweeps = stored ? Tree::childCount(series) : 0;
        // A question nobody could answer ended the run or kept it from starting: the partner
        // learns which (and a run it kept from starting also reads as stopped).
        const bool whole = stored && (m_planned <= 0 || sweeps >= m_planned) && seriesOnDisk(series);
        if (!asked.isEmpty() && !whole) {
            reply(QStringLiteral("ExecuteSequence error_question_default_taken ") + asked);
            return;
        }
        // Stopped by the user: the partner learns it, and how many sweeps it has.
        if (m_stopSeen != 0 && (m_planned <= 0 || sweeps < m_planned)) {
            reply(QStringLiteral("ExecuteSequence %1 %2 of %3 sweeps")
                      .arg(QLatin1String(m_stopSeen == 2 ? "error_halted" : "error_stopped"))
                      .arg(sweeps)
                      .arg(m_planned));
            return;
        }
        if (!series || series == m_before || Tree::childCount(series) < 1) {
            reply(QStringLiteral("ExecuteSequence error_no_series_stored"));
            return;
        }
        if (!seriesOnDisk(series)) {
            reply(QStringLiteral("ExecuteSequence error_not_stored"));
            return;
        }
        reply(QStringLiteral("ExecuteSequence Done"));
    }

    bool seriesOnDisk(TreeNode series) const
    {
        auto* bundle = qobject_cast<Bundle*>(m_program->bundle());
        if (!bundle || !bundle->isOpen())
            return false;
        const qint64 size = QFileInfo(bundle->filePath()).size();
        for (int w = 1; w <= Tree::childCount(series); ++w) {
            TreeNode sweep = Tree::childNode(series, w);
            for (int t = 1; t <= Tree::childCount(sweep); ++t) {
                const Puls::TraceRec* r = Puls::trace(Tree::childNode(sweep, t));
                if (!r || r->FileOffset <= 0 ||
                    qint64(r->FileOffset) + qint64(r->DataPoints) * SampleBytes(r->DataFormat) > size)
                    return false;
            }
        }
        return true;
    }

    QString sweepInfo() const
    {
        TreeNode series = LastSeries();
        if (!series || Tree::childCount(series) < 1)
            return QStringLiteral("nil");
        QStringList sweeps;
        for (int w = 1; w <= Tree::childCount(series); ++w) {
            TreeNode sweep = Tree::childNode(series, w);
            const Puls::TraceRec* r = Tree::childCount(sweep) > 0 ? Puls::trace(Tree::childNode(sweep, 1)) : nullptr;
            if (!r) {
                sweeps << QStringLiteral("nil");
                continue;
            }
            sweeps << QStringLiteral("%1,%2,%3,%4,%5")
                          .arg(Tree::childCount(sweep))
                          .arg(r->DataPoints)
                          .arg(QString::number(r->XInterval, 'g', QLocale::FloatingPointShortest))
                          .arg(QString::number(r->DataFactor, 'g', QLocale::FloatingPointShortest))
                          .arg(r->FileOffset);
        }
        return sweeps.join(QLatin1Char(';'));
    }

    static QString target()
    {
        const auto index = [](TreeNode n) { return n ? Tree::nodeIndex(n) : 0; };
        return QStringLiteral("%1,%2,%3,%4,%5")
            .arg(index(PulsTree::CurrentGroup()))
            .arg(index(PulsTree::CurrentSeries()))
            .arg(index(PulsTree::CurrentSweep()))
            .arg(index(PulsTree::CurrentTrace()))
            .arg(PulsTree::CurrentLevel());
    }

    // Nobody is at the keyboard: every question up now or later takes its default answer, the
    // run stops, the data file closes, and only then is "Done" sent and the program quits.
    void shutdown()
    {
        setUnattended();
        Alert::AnswerOpenBoxes();
        answerDefaults();
        if (Busy())
            PState::SetStop();
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        auto* wait = new QTimer(this);
        wait->setInterval(20);
        connect(wait, &QTimer::timeout, this, [this, wait, since] {
            ProtEditor* e = editor();
            const bool running = Busy() || (e && e->sequenceRunning);
            if (running && since->elapsed() < kRunEndMs) {
                if (Busy())
                    PState::SetStop();
                return;
            }
            wait->stop();
            wait->deleteLater();
            auto* bundle = qobject_cast<Bundle*>(m_program->bundle());
            if (!running && bundle && bundle->isOpen())
                bundle->close();
            const char* why = running ? "error_busy" : bundle && bundle->isOpen() ? "error_file_not_closed" : nullptr;
            if (why) {
                // Not sure to end: the partner is told, and the program stays as it is.
                m_comm->withdraw("Shutdown Done");
                m_comm->Reply(QByteArrayLiteral("Shutdown ") + why);
                m_shuttingDown = false;
                setUnattended();
                m_comm->hold(false);
                m_comm->forceTransmit();
                return;
            }
            m_comm->hold(false);
            m_comm->forceTransmit();
            // The reply stays in the file a while before the link's "Terminate" replaces it.
            QTimer::singleShot(kReplyShownMs, this, [this] {
                QAction* quit = m_program->menuAction("File_Quit");
                const ActionPtr key = m_program->actionOf("File_Quit");
                if (quit && key && key->isLinked())
                    quit->trigger();
                else
                    m_program->terminate();
            });
        });
        wait->start();
    }

    // Boxes and dialogs that do not come through the program's questions: each takes its
    // default answer, a dialog is cancelled.
    void answerDefaults()
    {
        auto* answer = new QTimer(QCoreApplication::instance());
        answer->setInterval(20);
        connect(answer, &QTimer::timeout, answer, [] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
                QAbstractButton* b = box->defaultButton();
                if (!b)
                    b = box->escapeButton();
                if (b)
                    b->click();
            } else if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible()) {
                dialog->reject();
            }
        });
        answer->start();
    }

    Quellograph* m_program;
    QString m_folder;
    std::unique_ptr<Batch::BatchComm> m_comm;
    QTimer m_watch;
    std::atomic<bool> m_watching{false};
    int m_serving = 0;
    bool m_shuttingDown = false;
    std::atomic<int> m_stopSeen{0};  // 1 stopped, 2 halted
    int m_planned = 0;
    QString m_selected;
    TreeNode m_before = nullptr;
};

QPointer<Host> gHost;

// A refusal where the user looks: a window of its own (not modal: nobody may be at the
// keyboard), beside the notebook's error pane.
void Refuse(Quellograph* program, const QString& why)
{
    const QString line = QStringLiteral("Batch: ") + why + QStringLiteral("; the link is not started.");
    CoreProgram::error(line);
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Batch link"), line, QMessageBox::Ok,
                                program ? program->findWindow("Control").data() : nullptr);
    box->setObjectName(QStringLiteral("BatchRefusal"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

}  // namespace

void Start(Quellograph* program)
{
    if (!program || gHost)
        return;
    QString home = Settings::folders().homeFolder;
    if (home.isEmpty())
        home = QDir::currentPath();
    QFile option(QDir(home).filePath(QLatin1String(kSwitch)));
    if (!option.exists())
        return;
    if (!option.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Refuse(program, QStringLiteral("'%1' cannot be read").arg(option.fileName()));
        return;
    }
    const QString folder = QString::fromUtf8(option.readLine()).trimmed();
    const QString roleLine = QString::fromUtf8(option.readLine()).trimmed();
    const QString connectionsLine = QString::fromUtf8(option.readLine()).trimmed();
    CoreProgram::note(QStringLiteral("TellTaleFile: \"%1\", \"%2\"").arg(QLatin1String(kSwitch), folder));
    // The folder is checked once, and the link keeps the checked folder open: its files are
    // opened in it, whatever its path leads to later.
    QString why;
    const int fd = Batch::OpenLinkFolder(folder, why);
    if (fd < 0) {
        Refuse(program, why);
        return;
    }
    // More than one connection shares the link files, each in a slot of its own; this program
    // takes the first.
    bool counted = connectionsLine.isEmpty();
    const uint connections = counted ? 1u : connectionsLine.toUInt(&counted);
    if (!counted || connections < 1 || connections > kMaxConnections) {
        ::close(fd);
        Refuse(program, QStringLiteral("'%1' is no number of connections from 1 to %2").arg(connectionsLine).arg(kMaxConnections));
        return;
    }
    // The partner's file, made empty when it is missing, so that the link opens now.
    const int in = ::openat(fd, Batch::BatchJob::kSenderFile, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (in >= 0)
        ::close(in);
    const Batch::BatchRole role = roleLine == QLatin1String("1") ? Batch::ReceiverBidirectional : Batch::ReceiverPolling;
    gHost = new Host(program, QDir::cleanPath(QDir(folder).absolutePath()), fd, role, connections);
}

Batch::BatchComm* link()
{
    return gHost ? gHost->comm() : nullptr;
}

}  // namespace BatchHost
