#include "program/StimEditorLinks.h"

#include "program/ProgramStart.h"
#include "program/Quellograph.h"

#include "StimEditor/FileTemplateEdit.h"
#include "interfaces/HwInfo.h"
#include "StimEditor/StimEdit.h"
#include "amplifier/control/AmplChannels.h"
#include "analysis/OnlEdit.h"
#include "analysis/TraceBuffer.h"
#include "app/Control.h"
#include "display/TreeDlg.h"
#include "graphics/TraceColor.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/TreeProcs.h"
#include "settings/Setup.h"

#include <cstring>

namespace {

// A trace's loaded samples as a template source; false without samples.
bool FromTrace(TreeNode node, TemplateSource& source)
{
    const auto* t = static_cast<const Puls::TraceRec*>(node);
    if (!t || !t->SampleBuffer || t->LoadedPoints <= 0)
        return false;
    source.xStart = t->XStart;
    source.xInterval = t->XInterval;
    source.colour = t->TraceSlot > 0 ? t->TraceSlot : 1;
    source.samples = QVector<float>(t->LoadedPoints);
    std::memcpy(source.samples.data(), t->SampleBuffer, size_t(t->LoadedPoints) * sizeof(float));
    return true;
}

bool IsMonitor(int adc, bool (*mark)(const Stim::ChannelRec&, bool&))
{
    Stim::ChannelRec channel;
    std::memset(&channel, 0, sizeof channel);
    channel.adMode = Stim::AnalogInput;
    channel.adChannel = int16_t(adc);
    bool flag = false;
    return mark(channel, flag);
}

}  // namespace

namespace StimEditorLinks {

void Install()
{
    // A first start without a pool file reads the pool shipped for the amplifier kind.
    TreeProcs::procs().defaultStimFile = [] {
        Quellograph* program = ProgramStart::program();
        return program && program->setup() ? program->setup()->defaultStimFile() : QString();
    };

    StimEdit::InstallPreviewDrawing();
    PulsTree::links().stimHasCurrent = [] { return StimBndl::CurrentSequence() != nullptr; };
    // An analysis file of the older layout names its marker colours by red, green and blue.
    TreeProcs::procs().nearestMarkerColor = [](int red, int green, int blue) {
        return TraceColor::nearestIndex(QColor(red, green, blue), true);
    };

    HwInfo::Links& hw = HwInfo::links();
    hw.amplifierChannels = [](int index, HwInfo::AmplifierChannels& c) {
        int32_t da = -1, current = -1, voltage = -1;
        if (!AmplChannels::AmplifierChannels(index, da, current, voltage))
            return false;
        c.stimDac = da;
        c.currentAdc = current;
        c.voltageAdc = voltage;
        return true;
    };
    hw.isCurrentMonitor = [](int adc) { return IsMonitor(adc, &AmplChannels::MarkCurrentMonitor); };
    hw.isVoltageMonitor = [](int adc) { return IsMonitor(adc, &AmplChannels::MarkVoltageMonitor); };

    TemplateSources::Procs& sources = TemplateSources::procs();
    sources.traceBuffer = [](int index, TemplateSource& s) { return FromTrace(TraceBuffer::GetBuffer(index), s); };
    sources.currentTrace = [](TemplateSource& s) { return FromTrace(PulsTree::CurrentTrace(), s); };

    Quellograph* program = ProgramStart::program();
    auto* editor = program ? qobject_cast<StimEdit*>(program->findWindow("StimEdit").data()) : nullptr;
    if (!editor)
        return;
    // The Control window's sequence list follows the editor's.
    if (auto* control = qobject_cast<Control*>(program->findWindow("Control").data()))
        QObject::connect(editor, &StimEdit::sigSyncSequence, control, &Control::syncSequence, Qt::UniqueConnection);
    // The sequence's analysis method is chosen from the analysis editor's methods, and the
    // choice shown follows when that list changes.
    if (OnlEdit* analysis = OnlEdit::instance()) {
        editor->setMethodModel(analysis->model());
        QObject::connect(analysis, &OnlEdit::sigMethodChanged, editor, &StimEdit::updateMethod, Qt::UniqueConnection);
    }
    // Review mode shows the stimulus of the data file's series selected in the data tree.
    if (auto* tree = qobject_cast<TreeDlg*>(program->findWindow("TreeDlg").data()))
        QObject::connect(tree, &TreeDlg::sigNewNode, editor, &StimEdit::selectBndlSequence);
    auto* bundle = qobject_cast<Bundle*>(program->bundle());
    StimBndl* stimulus = bundle ? bundle->stimTree() : nullptr;
    if (!stimulus)
        return;
    editor->setBundleStimulus(stimulus);
    // The data file changes on the core thread; the editor follows on its own.
    QObject::connect(stimulus, &StimBndl::sigStimBndlOpen, editor, &StimEdit::createBndlModel, Qt::QueuedConnection);
    QObject::connect(bundle, &Bundle::sigBndlClosed, editor, &StimEdit::deleteBndlModel, Qt::QueuedConnection);
    QObject::connect(
        stimulus, &StimBndl::sigAddStimBndlSeq, editor, [editor](int n) { editor->addBndlSeq(n); },
        Qt::QueuedConnection);
    if (PulsTree* puls = bundle->pulsTree())
        QObject::connect(
            puls, &PulsTree::sigRemStim, editor, [editor](long n) { editor->delBndlSeq(n); }, Qt::QueuedConnection);
}

}  // namespace StimEditorLinks
