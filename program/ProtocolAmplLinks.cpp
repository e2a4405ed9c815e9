#include "program/ProtocolAmplLinks.h"

#include "StimEditor/StimEdit.h"
#include "StimEditor/StimModel.h"
#include "acquisition/AcqControl.h"
#include "acquisition/AnalysisStore.h"
#include "acquisition/Boards.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/StimLinks.h"
#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/AmplParams.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/control/ProbeTemplate.h"
#include "app/ActionPool.h"
#include "app/FileSelect.h"
#include "app/PState.h"
#include "app/QueryVal.h"
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtAmplifier.h"
#include "protocol/ProtEvent.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "trees/Bundle.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <algorithm>
#include <cstring>
#include <string>

namespace ProtocolAmplLinks {
namespace {

double CurrentInScale()
{
    const int ad = std::clamp(int(Settings::values().currentIn), 0, Settings::kAdcChannels - 1);
    return SetupDialog::IoChannelTable()[Settings::kDacChannels + ad].factor;
}

// The executor's questions: conditions and Set Value read the amplifier's monitor values and
// the online-analysis results from the same sources; the CV range checks range the gain.
void LinkExecutor(ProtEditor* editor)
{
    ProtEditor::ExecutorHooks& h = editor->hooks;
    h.monitorValue = [](int kind, double* value) { return legacy::Amplifier::MonitorValue(kind, *value); };
    h.analysisResult = [](int n) { return AnalysisStore::AnalysisValue(n); };
    h.analysisValue = [](int n) { return AnalysisStore::AnalysisValue(n); };
    h.sweepAborted = &SeriesSetup::SweepAborted;
    h.continuousAcquisition = &AcqControl::Continuous;
    h.currentInScale = &CurrentInScale;
    // The auto-ranging step of the amplifier: the extremes are currents, three steps down when
    // the signal is too large. With nothing tracked (no results yet) there is no range to judge,
    // and the gain stays.
    h.autoRange = [](double maximum, double minimum) {
        if (!(maximum >= minimum))
            return false;
        return legacy::Amplifier::AutoRange(maximum, minimum, true, false, false, 3);
    };
    // The acquisition reaches the bound cyclic-voltammetry step after each sweep and at the end
    // of each series.
    SeriesSetup::links().sweepRecorded = &ProtEvent::BoundCvTrackRange;
    SeriesSetup::links().seriesEnding = &ProtEvent::BoundCvAutoRange;
}

// The Sweep, Series and CV pages list the stimulus pool's sequences, the steps select their
// sequence in the stimulus editor, and the steps resolve sequences in the editor's pool.
void LinkStimulusEditor(ProtEditor* editor, StimEdit* stim)
{
    editor->panelModels.sequences = stim->poolModelOf();
    editor->setStimulusPool(stim->poolOf());
    QPointer<StimEdit> target = stim;
    QObject::connect(editor, &ProtEditor::sigSelSequence, stim, [target](void* sequence) {
        if (!target)
            return;
        // Blocking: the step acquires only after the editor shows its sequence.
        const auto type = QThread::currentThread() == target->thread() ? Qt::DirectConnection
                                                                         : Qt::BlockingQueuedConnection;
        QMetaObject::invokeMethod(
            target, [target, sequence] { if (target) target->selectSequence(static_cast<Stim::Sequence>(sequence)); },
            type);
    }, Qt::DirectConnection);
}

int ChannelIndex(TreeNode sequence, TreeNode channel)
{
    for (int i = 1; i <= Tree::childCount(sequence); ++i)
        if (Tree::childNode(sequence, i) == channel)
            return i;
    return 0;
}

// The probe template gives the stimulus the holding of each channel's probe.
void LinkProbeHoldings()
{
    StimLinks::Procs& p = StimLinks::procs();
    p.probeHolding = [](TreeNode sequence, TreeNode channel, double& holding) {
        if (!sequence || !channel || ProbeTemplate::IsOff(sequence))
            return false;
        holding = ProbeTemplate::ChannelHolding(sequence, channel, ChannelIndex(sequence, channel));
        return true;
    };
    p.takeProbeHolding = [](TreeNode sequence, TreeNode channel) {
        return ProbeTemplate::SetChannelHolding(sequence, channel, ChannelIndex(sequence, channel));
    };
    // The current input of the amplifier or of any amplifier of a multi-amplifier; the states are
    // copied under the store's lock, since the stimulus checks also run on the GUI thread.
    p.isProbeCurrentInput = [](TreeNode channel) {
        const auto* c = static_cast<const Stim::ChannelRec*>(channel);
        if (!c || c->adMode != Stim::AnalogInput)
            return false;
        if (c->adChannel == Settings::values().currentIn)
            return true;
        if (PState::AmplKind() != legacy::Amplifier::KorvFamily)
            return false;
        const int count = std::max(1, int(AmplTypes::Description().AmplifierCount));
        KorvState state;
        for (int i = 0; i < count; ++i)
            if (KorvStorage::CopyAmplifier(i, state) && state.AdCurrent == c->adChannel)
                return true;
        return false;
    };
}

// The Configuration window's amplifier and file follow-ups.
void LinkConfiguration()
{
    SetupDialog::Hooks& h = SetupDialog::hooks();
    // The demo switch shows whether the board is open, and leaving demo mode opens it.
    h.boardState = [] { return int(Boards::State()); };
    // The amplifier type stays while a data file is open for writing: its series would
    // otherwise mix amplifiers.
    h.dataFileWritable = [] {
        Quellograph* program = ProgramStart::program();
        const auto* bundle = program ? qobject_cast<const Bundle*>(program->bundle()) : nullptr;
        return bundle && bundle->isOpen() && !bundle->isReadOnly();
    };
    h.setAmplifierType = [](uint8_t type) { legacy::Amplifier::SwitchAmplifierType(type); };
    // The window's board and amplifier changes re-initialise from the configuration: the
    // program goes on whatever the hardware answers.
    h.initializeForBoard = [](bool hardware, bool) { return legacy::Amplifier::InitializeForBoard(hardware, true); };
    h.applySettings = &legacy::Amplifier::ApplySettings;
    h.severalAmplifiers = &legacy::Amplifier::SeveralAmplifiers;
    h.amplifierListIndex = [] { return int(legacy::Amplifier::SetupListIndex()); };
    h.restartRemoteAmplifiers = &legacy::Amplifier::RestartRemoteAmplifiers;
    h.updateMonitorChannels = &legacy::Amplifier::UpdateMonitorChannels;
    h.queryOne = [](const char* title, const char* label, double& value) {
        return QueryVal::QueryOne(title, 0, label, 0, &value, VarDouble) == 1;
    };
    // A new interface: the amplifier's interface follows it, the question names the board, and
    // the board is checked before the amplifier initialises on it.
    h.setInterface = &legacy::Amplifier::SetInterface;
    h.boardName = [](int kind, char* out, int high) {
        if (!out || high < 0)
            return;
        const std::string name = legacy::Amplifier::GetBoardName(uint8_t(kind));
        const size_t n = std::min(name.size(), size_t(high));
        std::memcpy(out, name.data(), n);
        out[n] = 0;
    };
    h.checkBoard = &legacy::Amplifier::CheckADBoard;
    // The test trigger and the DA scales leave the amplifiers' stimulus outputs alone.
    h.isStimDac = &AmplChannels::IsStimDac;
    h.queryTwo = [](const char* title, const char* label1, double& v1, const char* label2, double& v2) {
        return QueryVal::QueryTwo(title, 0, label1, 0, &v1, VarDouble, label2, 0, &v2, VarDouble) == 1;
    };
    // The restart notice names the program as its state holds the name.
    h.programName = []() -> const char* {
        static const QByteArray name = PState::instance() ? PState::instance()->name() : QByteArray();
        return name.constData();
    };
    // The equations file is chosen like the data file's own files; the path travels as UTF-8.
    h.selectEquationsFile = [](const char* start, char* out, int high) {
        QString path = QString::fromUtf8(start ? start : "");
        if (!FileSelect::selectFile(path, QStringLiteral("*.txt"), FileSelect::OpenFile,
                                    QStringLiteral("Equations file: Select existing")))
            return false;
        const QByteArray chosen = path.toUtf8();
        if (!out || high < 0 || chosen.isEmpty() || chosen.size() > high)
            return false;
        std::memcpy(out, chosen.constData(), size_t(chosen.size()));
        out[chosen.size()] = 0;
        return true;
    };
    h.selectFolder = [](const char* start, const char* title, char* out, int high) {
        QString path = QString::fromUtf8(start ? start : "");
        if (!FileSelect::selectFile(path, QString(), FileSelect::Folder, QString::fromUtf8(title ? title : "")))
            return false;
        const QByteArray chosen = path.toUtf8();
        if (!out || high < 0 || chosen.size() > high)
            return false;
        std::memcpy(out, chosen.constData(), size_t(chosen.size()));
        out[chosen.size()] = 0;
        return true;
    };
}

// The amplifier dialog's title is the Amplifier window's: a new amplifier type renames it at
// once. The layer runs on the core thread; the window is changed on its own.
void LinkAmplifierTitle(Quellograph* program)
{
    static QPointer<QWidget> window;
    window = program ? program->findWindow("Amplifier").data() : nullptr;
    AmplSettings::procs().setDialogTitle = [](const char* title) {
        if (!window)
            return;
        const QString text = QString::fromLatin1(title ? title : "");
        QMetaObject::invokeMethod(window.data(), [text] { if (window) window->setWindowTitle(text); },
                                  Qt::QueuedConnection);
    };
}

}  // namespace

void Install()
{
    // The protocol's amplifier steps push their controls through the action pool.
    ProtAmplifierLinks().push = [](ActionPool* actions, const QByteArray& key, const QVariant& value) {
        if (actions)
            actions->fastUpdate(key, value);
    };
    LinkProbeHoldings();
    LinkConfiguration();
    Quellograph* program = ProgramStart::program();
    LinkAmplifierTitle(program);
    auto* editor = program ? qobject_cast<ProtEditor*>(program->findWindow("Protocol").data()) : nullptr;
    if (!editor)
        return;
    LinkExecutor(editor);
    if (auto* stim = qobject_cast<StimEdit*>(program->findWindow("StimEdit").data()))
        LinkStimulusEditor(editor, stim);
}

}  // namespace ProtocolAmplLinks
