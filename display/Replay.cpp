#include "display/Replay.h"
#include "display/ReplayInternal.h"

#include "app/Alert.h"
#include "app/Control.h"
#include "app/PState.h"
#include "app/QueryVal.h"
#include "base/ServiceHooks.h"
#include "display/TreeDlg.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/TreeWalk.h"

#include <QByteArray>

using namespace Puls;

namespace Replay {

namespace {

bool g_initialised = false;
Links g_links;
Params g_params;
bool g_replaying = false;
bool g_acquisitionReplay = false;
bool g_storedData = true;
int32_t g_replayLevel = 0;

bool FileOpen() { return Bundle::IsFileOpen(); }

bool ReplaySweep(TreeNode sweep, bool draw)
{
    return g_links.drawSweep ? g_links.drawSweep(sweep, draw) : true;
}

bool ReplaySeries(TreeNode series)
{
    if (TreeWalkAbort())
        return false;
    SelectTreeNode(series);
    for (int32_t i = 1; i <= Tree::childCount(series); ++i) {
        TreeNode sweep = Tree::childNode(series, i);
        if (PulsTree::IsExcluded(sweep))
            continue;
        if (TreeWalkAbort() || !ReplaySweep(sweep, false))
            return false;
    }
    return true;
}

bool ReplayGroup(TreeNode group)
{
    if (TreeWalkAbort())
        return false;
    SelectTreeNode(group);
    for (int32_t i = 1; i <= Tree::childCount(group); ++i) {
        TreeNode series = Tree::childNode(group, i);
        if (!PulsTree::IsExcluded(series) && !ReplaySeries(series))
            return false;
    }
    return true;
}

bool MarkedBelow(TreeNode node, bool scratchTraceOnly)
{
    if (!node)
        return false;
    const bool isTrace = Tree::nodeLevel(node) == 4;
    if (Tree::nodeMarked(node) && (!scratchTraceOnly || (isTrace && trace(node)->InScratchFile)))
        return true;
    if (isTrace)
        return false;
    for (int32_t i = 1; i <= Tree::childCount(node); ++i)
        if (MarkedBelow(Tree::childNode(node, i), scratchTraceOnly))
            return true;
    return false;
}

bool Editable() { return !Bundle::IsReadOnly() || AnyMarkedScratchTrace(); }

bool EditComment(char* field, int size, const char* editPrompt, const char* readOnlyPrompt, bool editable,
                 bool big)
{
    if (!editable) {
        if (g_links.showText)
            g_links.showText(readOnlyPrompt, field, size, big);
        else if (big)
            Alert::ShowBig(readOnlyPrompt, 0, field, size);
        else
            Alert::ShowString(readOnlyPrompt, 0, field, size);
        return false;
    }
    QByteArray buffer(size + 1, '\0');
    memcpy(buffer.data(), field, size_t(size));
    bool ok;
    if (g_links.editText)
        ok = g_links.editText(editPrompt, buffer.data(), size, big);
    else if (big)
        ok = Alert::EditBig(editPrompt, 0, buffer.data(), size, false);
    else
        ok = Alert::EditString(editPrompt, 0, buffer.data(), size);
    if (ok)
        SetField(field, size, QByteArray(buffer.constData()));
    return ok;
}

} // namespace

bool TreeWalkAbort() { return TreeWalk::AbortRequested(); }

Links& links() { return g_links; }
Params& params() { return g_params; }

void WriteError(const char* text)
{
    if (g_links.writeError)
        g_links.writeError(text);
    else
        ServiceHooks::Get().writeError(text);
}

void AlertOk(const char* text)
{
    if (g_links.alertOk)
        g_links.alertOk(text);
    else
        Alert::Ok(text);
}

void InitModule()
{
    if (g_initialised)
        return;
    g_initialised = true;
    Reset();
}

int Reset()
{
    g_replaying = false;
    g_acquisitionReplay = false;
    g_storedData = true;
    g_replayLevel = 0;
    g_params = Params();
    ResetTargetState();
    return 0;
}

bool IsReplaying() { return g_replaying; }

bool Replay(bool draw)
{
    if (g_replaying) {
        WriteError("Cannot replay while replaying... ");
        return false;
    }
    if (!FileOpen())
        return false;
    g_replayLevel = PulsTree::CurrentLevel();
    g_replaying = true;
    g_acquisitionReplay = false;
    if (g_replayLevel <= 2)
        Control::PushOperation("replaying");
    bool ok = true;
    switch (g_replayLevel) {
    case 0: {
        TreeNode root = PulsTree::Root();
        for (int32_t i = 1; ok && i <= Tree::childCount(root); ++i) {
            TreeNode group = Tree::childNode(root, i);
            if (!PulsTree::IsExcluded(group))
                ok = ReplayGroup(group);
        }
        break;
    }
    case 1: ok = ReplayGroup(PulsTree::CurrentGroup()); break;
    case 2: ok = ReplaySeries(PulsTree::CurrentSeries()); break;
    case 3: ok = ReplaySweep(PulsTree::CurrentSweep(), draw); break;
    default: AdjustTreeLevelToCurrent(); break;
    }
    g_replaying = false;
    if (g_replayLevel <= 2)
        Control::PopOperation();
    return ok;
}

bool ReplayTarget(int32_t group, int32_t series, int32_t sweep)
{
    if (g_replaying) {
        WriteError("Cannot replay while replaying... ");
        return false;
    }
    TreeNode g = Tree::childNode(PulsTree::Root(), group);
    TreeNode s = Tree::childNode(g, series);
    TreeNode w = Tree::childNode(s, sweep);
    if (!w)
        return false;
    g_replaying = true;
    const bool ok = ReplaySweep(w, true);
    g_replaying = false;
    return ok;
}

void SelectTreeNode(TreeNode node)
{
    if (node)
        TreeDlg::NewSelect(node);
}

void AdjustTreeLevel(int32_t level) { TreeDlg::AdjLevel(level); }

void AdjustTreeLevelToCurrent() { AdjustTreeLevel(PulsTree::CurrentLevel()); }

bool AnyMarked() { return MarkedBelow(PulsTree::CurrentNode(), false); }

bool AnyMarkedScratchTrace() { return MarkedBelow(PulsTree::CurrentNode(), true); }

// The "Data" menu is built with the menu table by the replay window's own issue; until then
// there is nothing to refresh.
void UpdateMenu() {}

bool EditRootText(TreeNode node)
{
    if (!node)
        return false;
    return EditComment(root(node)->Comment, 400, "Enter the Root Comment:", "Root Text (read only):",
                       !Bundle::IsReadOnly(), true);
}

bool EditGroupText(TreeNode node)
{
    if (!node)
        return false;
    return EditComment(group(node)->Comment, 80, "Enter Group Comment:", "Group Text (read only):", Editable(),
                       false);
}

bool EditSeriesText(TreeNode node)
{
    if (!node)
        return false;
    return EditComment(series(node)->Comment, 80, "Enter Series Comment:", "Series Comment (read only):",
                       Editable(), false);
}

bool EditNodeText()
{
    if (!PulsTree::CurrentNodeStored())
        return false;
    switch (PulsTree::CurrentLevel()) {
    case 0: return EditRootText(PulsTree::Root());
    case 1: return EditGroupText(PulsTree::CurrentGroup());
    case 2: return EditSeriesText(PulsTree::CurrentSeries());
    default: WriteError("This Level does not have a Text."); return false;
    }
}

bool EditNodeLabel()
{
    if (!PulsTree::CurrentNodeStored())
        return false;
    const int32_t level = PulsTree::CurrentLevel();
    static const char* const kNames[] = {"", "Group", "Series", "Sweep", "Trace"};
    TreeNode node = nullptr;
    switch (level) {
    case 1: node = PulsTree::CurrentGroup(); break;
    case 2: node = PulsTree::CurrentSeries(); break;
    case 3: node = PulsTree::CurrentSweep(); break;
    case 4: node = PulsTree::CurrentTrace(); break;
    default: WriteError("This Level does not have a Label."); return false;
    }
    if (!node)
        return false;
    const bool editable = Editable();
    const QByteArray prompt = (editable ? QByteArray("Enter ") : QByteArray()) + kNames[level]
                              + (editable ? " Label:" : " Label (read only):");
    char* field = static_cast<char*>(node) + TreeNodes::kLabelOffset;
    return EditComment(field, TreeNodes::kLabelSize, prompt.constData(), prompt.constData(), editable, false);
}

} // namespace Replay
