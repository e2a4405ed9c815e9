// The analysis method "CV" that the protocol's cyclic-voltammetry step asks for: the current and
// voltage monitor traces, the scan rate, the anodic and cathodic peaks with their potentials,
// and the extremes of the current, plotted as current against voltage on graph 1. It is
// written into the pool on the core thread and then selected in the lists on the GUI thread.
#include "analysis/OnlEdit.h"

#include "app/CoreProgram.h"
#include "base/LinkRegister.h"
#include "settings/Settings.h"
#include "trees/OnlPool.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"

#include <QtCore/QMutex>
#include <QtCore/QThread>

#include <algorithm>

namespace {

OnlEdit::CVLinks gCVLinks;

QG_LINK_TABLE("OnlEdit.cvLinks", &gCVLinks, selectedAmplifier);

constexpr int kCVFunctions = 9;
constexpr int kCurrentColour = 36;

// The first shown trace of the source kind and code; else the first of kind 0 with the
// fallback code; else trace 1.
int MonitorTrace(int code, int fallback)
{
    const Settings::Values& v = Settings::values();
    const int shown = std::min<int>(v.shownTraces, Settings::kSlots - 1);
    for (int t = 1; t <= shown; ++t)
        if (v.traceTcKind[t] == 1 && v.traceTcEnumerator[t] == code)
            return t;
    for (int t = 1; t <= shown; ++t)
        if (v.traceTcKind[t] == 0 && v.traceTcEnumerator[t] == fallback)
            return t;
    return 1;
}

// The peak window [low, high] as fractions of the ramp from `from` to `to`, the smaller one
// left so that the measured range never runs backwards, each within the ramp.
void Bounds(double low, double high, double from, double to, Onl::FunctionRec* f)
{
    double a = (low - from) / (to - from);
    double b = (high - from) / (to - from);
    if (a > b)
        std::swap(a, b);
    f->leftCursor = std::clamp(a, 0.0, 1.0);
    f->rightCursor = std::clamp(b, 0.0, 1.0);
}

}  // namespace

OnlEdit::CVLinks& OnlEdit::cvLinks() { return gCVLinks; }

void OnlEdit::createCVMethod(const QMap<QByteArray, QVariant>& params)
{
    const double r1 = params.value("cvRevPot1").toDouble();
    const double r2 = params.value("cvRevPot2").toDouble();
    if (!(r1 != r2)) {
        // The peak windows are fractions of the ramp between the two: there is none.
        CoreProgram::error(
            QStringLiteral("OnlEdit: equal reversal potentials, the CV method keeps its cursors."));
        return;
    }
    if (!m_pool)
        return;
    {
        QMutexLocker lock(&workLock());
        if (!m_pool->rootNode() && !m_pool->newNode(nullptr))
            return;
        TreeNode method = m_pool->findByLabel("CV");
        if (!method) {
            method = m_pool->newTopNode(false);
            if (!method)
                return;
            Tree::setNodeLabel(method, "CV");
        }

        Onl::onlRoot(m_pool->rootNode())->graphLayouts[0] = 1;
        // The editor's copy of the layouts follows, so that its next layout update keeps it.
        m_layouts[0] = 1;
        if (m_workRoot)
            Onl::onlRoot(m_workRoot)->graphLayouts[0] = 1;
        Onl::MethodGraph& g = Onl::methodRec(method)->graphs[0];
        OnlTree::setGraphTitle(&g, "Cyclic Voltammetry");
        g.enabled = g.overlay = g.overlaySweeps = true;
        Onl::GraphEntry& e = g.entries[0];
        e.xFunction = 2;
        e.yFunction = 1;
        e.colourFormat = Onl::kColourFormat;
        e.markerColour = kCurrentColour;
        e.markerKind = 1;
        e.active = e.sameColour = true;
        g.x.min = 0;
        g.x.max = 1;
        g.x.showZero = g.x.hasLabel = true;
        g.y.showZero = g.y.hasLabel = true;

        const int a = gCVLinks.selectedAmplifier ? std::max(0, gCVLinks.selectedAmplifier()) : 0;
        const int I = MonitorTrace(2 * a, 0);
        const int V = MonitorTrace(2 * a + 1, 1);
        const bool baselineCursor = params.value("cvBaselineCursor").toBool();

        static const struct {
            int code;
            const char* label;
        } kFunctions[kCVFunctions] = {{39, "I-mon"},     {39, "V-mon"},    {6, ""},
                                      {8, "I-Peak_a"},   {104, "E-Peak_a"}, {9, "I-Peak_c"},
                                      {103, "E-Peak_c"}, {8, "CV-max"},    {9, "CV-min"}};
        Onl::FunctionRec* f[kCVFunctions] = {};
        for (int n = 0; n < kCVFunctions; ++n) {
            TreeNode node = Tree::childNode(method, n + 1);
            if (node)
                m_pool->initFunction(node, kFunctions[n].code);
            else
                node = m_pool->newFunction(method, kFunctions[n].code);
            if (!node)
                return;
            OnlTree::setFunctionName(node, kFunctions[n].label);
            f[n] = Onl::functionRec(node);
        }
        f[0]->traceSlot = int16_t(I);
        f[1]->traceSlot = int16_t(V);
        f[2]->traceSlot = int16_t(I);
        f[2]->toNotebook = true;
        const double amin = params.value("cvAnodPeakMin").toDouble(), amax = params.value("cvAnodPeakMax").toDouble();
        const double cmin = params.value("cvCathPeakMin").toDouble(), cmax = params.value("cvCathPeakMax").toDouble();
        for (int peak : {3, 5}) {
            Onl::FunctionRec* p = f[peak];
            p->traceSlot = int16_t(I);
            p->baselineMode = baselineCursor ? 1 : 0;
            p->noFit = false;
            p->cursorKind = 0;
            p->toNotebook = true;
            // The anodic peak lies on the ramp towards the more positive reversal potential,
            // the cathodic one on the ramp back; the offset picks that ramp of the two.
            const bool anodic = peak == 3;
            const bool rising = r2 > r1;
            p->ySegOffset = anodic == rising ? 0 : 1;
            if (anodic)
                Bounds(amin, amax, rising ? r1 : r2, rising ? r2 : r1, p);
            else
                Bounds(cmin, cmax, rising ? r2 : r1, rising ? r1 : r2, p);
            Onl::FunctionRec* q = f[peak + 1];
            q->rightOperand = int16_t(V);
            q->toNotebook = true;
            q->traceSlot = p->traceSlot;
            q->baselineMode = p->baselineMode;
            q->cursorKind = p->cursorKind;
            q->noFit = p->noFit;
            q->leftCursor = p->leftCursor;
            q->rightCursor = p->rightCursor;
            q->ySegOffset = p->ySegOffset;
            q->cursorSource = uint8_t(peak + 1);
        }
        // The extremes are plotted only: their notebook lines are debugging output, and this
        // program has no debug switch that would ask for them.
        for (int n : {7, 8}) {
            f[n]->traceSlot = int16_t(I);
            f[n]->noFit = true;
            f[n]->cursorKind = 1;
            f[n]->toNotebook = false;
        }
        while (Tree::childCount(method) > kCVFunctions) {
            TreeNode last = Tree::lastChild(method);
            m_pool->removeNode(last);
        }
        markModified();
    }
    // The lists change on the GUI thread, which must see the pool as written: the core waits.
    if (QThread::currentThread() != thread())
        emit sigAddMethItem("CV");
    else
        addMethItem("CV");
}
