// Operations of the editor window that its page and selection code gives in full; here in the
// form the channel, lock-in and photometry rules need: repaint, page buttons that follow the
// channel, and segment lists that follow their timing channel.
#include "StimEditor/StimEdit.h"

#include "StimEditor/ChannelList.h"
#include "StimEditor/SeqRules.h"
#include "StimEditor/StimEditForm.h"
#include "app/CoreProgram.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QMutexLocker>

#include <algorithm>
#include <QtWidgets/QListView>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

using namespace Stim;

// update() only queues a paint event, so several calls within one slot end in a single repaint.
// The viewports are addressed because that is where an item view paints.
void StimEdit::redrawStimulus()
{
    ui->channelView->viewport()->update();
    ui->segmentView->viewport()->update();
}

void StimEdit::updatePageButtons()
{
    const ChannelRec* c = chan();
    if (!c)
        return;
    bool sine = false, square = false, chirp = false;
    for (int i = 1; i <= Tree::childCount(curChan); ++i) {
        const uint8_t k = segRec(Tree::childNode(curChan, i))->segClass;
        sine = sine || k == SineWave;
        square = square || k == SquareWave;
        chirp = chirp || k == Stim::Chirp;
    }
    const QList<QPair<QToolButton*, bool>> pages = {
        {ui->sineBtn, sine},
        {ui->squareBtn, square},
        {ui->chirpBtn, chirp},
        {ui->leakBtn, c->leakPulsesOn},
        {ui->compressBtn, c->compressFactor > 1},
        {ui->wavelengthBtn, (c->flags & ChannelFlag::Wavelength) != 0},
        {ui->imagingBtn, (c->flags & ChannelFlag::Camera) != 0},
    };
    bool shownHidden = false;
    for (const auto& p : pages) {
        p.first->setVisible(p.second);
        // isChecked() does not depend on visibility, so the open page is still recognised after
        // its button was hidden.
        shownHidden = shownHidden || (!p.second && p.first->isChecked());
    }
    // Runs after the loop, so at most once. click() is used because it also emits clicked(), which
    // setChecked() would not.
    if (shownHidden)
        ui->generalBtn->click();
}

// Returns false without a sequence or when a segment could not be added. Under a timing channel of
// three segments, a follower with five loses its fifth and fourth, and a follower with one gets
// two more.
bool StimEdit::synchronizeSegments()
{
    if (!curSeq || !workTree)
        return false;
    bool ok = true;
    {
        // The lock covers the tree edits only; the error message and the refill below run after it
        // is released.
        QMutexLocker lock(&m_workLock);
        for (int k = 1; k <= Tree::childCount(curSeq); ++k) {
            TreeNode ch = Tree::childNode(curSeq, k);
            TreeNode timing = SeqRules::TimingChannel(ch);
            if (timing == ch)
                continue;
            const int n = Tree::childCount(timing);
            // The second condition leaves a follower its last segment even if the timing channel
            // has none.
            while (Tree::childCount(ch) > n && Tree::childCount(ch) > 1) {
                TreeNode last = Tree::childNode(ch, Tree::childCount(ch));
                workTree->removeNode(last);
            }
            while (Tree::childCount(ch) < n)
                if (!workTree->addSegment(ch)) {
                    // The break leaves only the adding loop: segments present in both channels
                    // still get their timing, and the remaining channels are still handled.
                    ok = false;
                    break;
                }
            // The follower takes the timing of its timing channel segment by segment.
            for (int i = 1; i <= std::min(n, Tree::childCount(ch)); ++i) {
                const SegmentRec* t = segRec(Tree::childNode(timing, i));
                SegmentRec* s = segRec(Tree::childNode(ch, i));
                s->duration = t->duration;
                s->durSource = t->durSource;
                s->durIncMode = t->durIncMode;
                s->durIncFactor = t->durIncFactor;
                s->durInc = t->durInc;
                // Continuous must match in both directions. A continuous timing segment makes the
                // follower continuous, and a follower that alone is continuous becomes constant;
                // other classes stay as they are.
                if (t->segClass == Continuous || s->segClass == Continuous)
                    s->segClass = t->segClass == Continuous ? uint8_t(Continuous) : uint8_t(Constant);
            }
        }
    }
    if (!ok)
        CoreProgram::error(QStringLiteral("Segments could not be synchronized."));
    refillCurrentSequence();
    return ok;
}
