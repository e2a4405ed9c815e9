#include "analysis/OnlEdit.h"

#include "acquisition/AnalysisStore.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "base/LinkRegister.h"
#include "trees/OnlPool.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <cstring>

namespace {

QPointer<OnlEdit> gEditor;

QByteArray MethodLabel(TreeNode method)
{
    return method ? OnlTree::labelText(Onl::methodRec(method)->name) : QByteArray();
}

}  // namespace

OnlEdit::OnlEdit(ActionPool* actions, QObject* parent) : QObject(parent), m_actions(actions)
{
    if (!gEditor)
        gEditor = this;
    // The emitting thread waits until the GUI thread has carried the request out, so that the
    // protocol's next step sees the method, the control mode and the wiped graphs.
    connect(this, &OnlEdit::sigProcessEvent, this, &OnlEdit::processOnGui, Qt::BlockingQueuedConnection);
}

OnlEdit::~OnlEdit()
{
    if (gEditor == this)
        gEditor = nullptr;
}

OnlEdit* OnlEdit::instance() { return gEditor.data(); }
QG_LINK_SIGNALS("OnlEdit", []() -> QObject* { return OnlEdit::instance(); }, sigMethodChanged, sigLayoutClear,
                sigLayoutClearAll);

bool OnlEdit::coreAnalysisOff() { return gEditor && gEditor->m_onlineControl == NoAnalysis; }

uint8_t OnlEdit::graphLayout(int graph) const { return graph >= 0 && graph < kGraphs ? m_layouts[graph] : 0; }

QByteArray OnlEdit::currentMethodName() const { return MethodLabel(AnalysisStore::CurrentMethod()); }

void OnlEdit::selectMethod(const QByteArray& name, bool force)
{
    if (!(force || m_onlineControl == AutomaticStimulusControl) || name.isEmpty())
        return;
    const QByteArray current = currentMethodName();
    if (!current.isEmpty() && current == name)
        return;
    OnlPool* pool = OnlPool::current.data();
    TreeNode root = pool ? pool->rootNode() : nullptr;
    for (int32_t i = 1; root && i <= Tree::childCount(root); ++i) {
        TreeNode method = Tree::childNode(root, i);
        if (MethodLabel(method) == name) {
            AnalysisStore::SetCurrentMethod(method);
            emit sigMethodChanged();
            return;
        }
    }
}

void OnlEdit::placeGraphs(ushort window1, ushort window2)
{
    Onl::OnlRootRec record;
    std::memset(&record, 0, sizeof record);
    for (int i = 0; i < kGraphs; ++i) {
        // A graph named in both masks goes to the first window; bits 12..15 name no graph.
        m_layouts[i] = (window1 >> i) & 1 ? 1 : (window2 >> i) & 1 ? 2 : 0;
        record.graphLayouts[i] = m_layouts[i];
    }
    if (OnlPool* pool = OnlPool::current.data())
        pool->updateGraphLayouts(&record);
}

void OnlEdit::processEvent(const QByteArray& name, int analysisMode, int analysisWipe, bool setGraphPos,
                           ushort graphPosition1, ushort graphPosition2)
{
    if (setGraphPos)
        placeGraphs(graphPosition1, graphPosition2);
    if (QThread::currentThread() != thread()) {
        emit sigProcessEvent(name, analysisMode, analysisWipe, setGraphPos, graphPosition1, graphPosition2);
        return;
    }
    processOnGui(name, analysisMode, analysisWipe, setGraphPos, graphPosition1, graphPosition2);
}

void OnlEdit::setOnlineControl(int index)
{
    m_onlineControl = index;
    if (m_actions && m_actions->actionOf("OnlEdit_OnlineControl"))
        m_actions->setListIndex("OnlEdit_OnlineControl", index);
}

void OnlEdit::processOnGui(const QByteArray& name, int analysisMode, int analysisWipe, bool, ushort, ushort)
{
    switch (analysisMode) {
    case 1:
        selectMethod(name, true);
        setOnlineControl(UseSelectedMethod);
        break;
    case 2: setOnlineControl(UseSelectedMethod); break;
    case 3: setOnlineControl(AutomaticStimulusControl); break;
    case 4: setOnlineControl(NoAnalysis); break;
    default: break;
    }
    if (analysisWipe == 1) {
        // The keys fire also while no layout window carries their buttons.
        for (const char* key : {"Analysis1_Wipe", "Analysis2_Wipe"})
            if (ActionPtr a = m_actions ? m_actions->actionOf(key) : ActionPtr())
                a->forceTrigger();
    } else if (analysisWipe > 1) {
        emit sigLayoutClear(analysisWipe - 2);
    }
}
