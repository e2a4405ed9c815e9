// The editor's requests for the graph settings window and the marker dialog, both run modally
// by the graph manager on the graph current in the editor's graph list.
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "analysis/OnlEntry.h"
#include "analysis/OnlGraphSettings.h"
#include "graphics/TraceColor.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/Tree.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>

namespace {

// While a modal dialog of the editor runs, the editor's deactivation is no reason to store
// the method: the dialog decides that by its own Save.
class SuspendedDeactivation {
public:
    SuspendedDeactivation(OnlEdit* editor, void (OnlEdit::*slot)(const QByteArray&)) : m_editor(editor), m_slot(slot)
    {
        QObject::disconnect(editor, &CoreDialog::sigDeactivated, editor, slot);
    }
    ~SuspendedDeactivation()
    {
        QObject::connect(m_editor, &CoreDialog::sigDeactivated, m_editor, m_slot, Qt::UniqueConnection);
    }

private:
    OnlEdit* m_editor;
    void (OnlEdit::*m_slot)(const QByteArray&);
};

}  // namespace

void OnlEdit::modifyGraph()
{
    const int g = m_form->graphList->currentRow();
    if (!m_currentMethod || g < 0 || g >= kGraphs)
        return;
    {
        const SuspendedDeactivation suspended(this, &OnlEdit::deactivate);
        emit sigEditGraph(g);
    }
    // The header is the one setting of the dialog that the graph page shows.
    if (m_currentMethod && m_form->graphList->currentRow() == g)
        m_form->grHeader->setText(
            QString::fromLatin1(OnlTree::graphTitle(&Onl::methodRec(m_currentMethod)->graphs[g])));
}

void OnlEdit::modifyGraphX()
{
    emit sigSetGraphTab(OnlGraphSettings::XAxisTab, OnlGraphSettings::RangePage);
    modifyGraph();
}

void OnlEdit::modifyGraphY()
{
    emit sigSetGraphTab(OnlGraphSettings::YAxisTab, OnlGraphSettings::RangePage);
    modifyGraph();
}

void OnlEdit::showModifyGraph(QListWidgetItem*)
{
    emit sigSetGraphTab(OnlGraphSettings::DataTab, OnlGraphSettings::KeepPage);
    modifyGraph();
}

void OnlEdit::editMarker()
{
    auto* row = qobject_cast<OnlEntry*>(sender());
    const int g = m_form->graphList->currentRow();
    if (!row || row->index() < 0 || row->index() > 3 || !m_currentMethod || g < 0 || g >= kGraphs)
        return;
    const int e = row->index();
    {
        const SuspendedDeactivation suspended(this, &OnlEdit::deactivate);
        emit sigEditMarker(g, e);
    }
    if (!m_currentMethod)
        return;
    // The swatch shows what the dialog left.
    const Onl::GraphEntry& entry = Onl::methodRec(m_currentMethod)->graphs[g].entries[e];
    row->setMarker(entry.markerKind, entry.markerSize);
    row->setTraceColorMark(entry.sameColour);
    int colour = entry.markerColour;
    if (entry.sameColour && entry.yFunction >= 1 && entry.yFunction <= Tree::childCount(m_currentMethod)) {
        const Onl::FunctionRec* y = Onl::functionRec(Tree::childNode(m_currentMethod, entry.yFunction));
        if (y->code != 28 && y->traceSlot > 0)
            colour = y->traceSlot - 1;
    }
    row->setMarkColor(TraceColor::colorOf(colour));
}
