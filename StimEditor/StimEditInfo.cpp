// The stimulus picture, the information texts beside the sequence and segment panels, and
// the option pages of the current channel.
#include "StimEditor/StimEdit.h"

#include "StimEditor/ChannelList.h"
#include "StimEditor/StimEditForm.h"
#include "StimEditor/StimIncrements.h"
#include "acquisition/StimPreview.h"
#include "acquisition/StimSweep.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "base/Decode.h"
#include "base/ScalarMath.h"
#include "graphics/GraphicsWindow.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

namespace {

QString infoEng(double v) { return QString::fromLatin1(Decode::engineering(v, 6, true)).trimmed(); }
QString engWide(double v) { return QString::fromLatin1(Decode::engineering(v, 6, true)); }
QString count(double points) { return QString::fromLatin1(Decode::integer(int32_t(points), 0)); }

template <class W, class V>
void infoQuietly(W* w, V value, void (W::*setter)(V))
{
    const QSignalBlocker block(w);
    (w->*setter)(value);
}

void infoQuietIndex(ListBox* l, int index)
{
    const QSignalBlocker block(l);
    l->QComboBox::setCurrentIndex(index >= 0 && index < l->count() ? index : -1);
}

bool hasClass(TreeNode ch, int segClass)
{
    for (int k = 1; k <= Tree::childCount(ch); ++k)
        if (Stim::segRec(Tree::childNode(ch, k))->segClass == segClass)
            return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The picture

void StimEdit::InstallPreviewDrawing()
{
    StimPreview::InitModule();
    StimPreview::Draw& d = StimPreview::draw();
    if (!d.line) {
        d.clear = &GraphicsWindow::coreClear;
        d.setRange = &GraphicsWindow::coreSetRange;
        d.setColor = &GraphicsWindow::coreSetColor;
        d.altColor = &GraphicsWindow::coreGreyIndex;
        d.setLineStyle = &GraphicsWindow::coreSetLineStyle;
        d.line = &GraphicsWindow::coreLine;
        d.polylines = &GraphicsWindow::corePolylines;
        d.shade = &GraphicsWindow::coreShade;
        d.text = &GraphicsWindow::coreText;
        d.setUnits = [](GraphicsWindow* w, const char* x, const char* y, int colour) {
            GraphicsWindow::coreSetGridTexts(w, x, 8, y, 8, colour);
        };
        d.pixelSize = &GraphicsWindow::coreResolution;
    }
}

void StimEdit::initPicture()
{
    InstallPreviewDrawing();
    connect(ui->StimEdit_PictMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int mode) {
        if (mode < 0)
            return;
        Settings::values().pgfPictMode = uint8_t(mode);
        redrawStimulus();
    });
}

void StimEdit::redrawStimulus()
{
    if (!isVisible())
        return;
    if (m_redrawHold > 0) {
        m_redrawPending = true;
        return;
    }
    ++m_redraws;
    ui->channelView->viewport()->update();
    ui->segmentView->viewport()->update();
    if (cartoonScene && curSeq && curChan)
        StimPreview::Preview(Settings::values().pgfPictMode, curSeq, curChan, cartoonScene);
    showIncrementInfo();
    showLengths();
}

void StimEdit::endEditRedraw()
{
    if (--m_redrawHold > 0)
        return;
    const bool due = m_redrawPending || !filling;
    m_redrawPending = false;
    if (due)
        redrawStimulus();
}

// ---------------------------------------------------------------------------------------------
// Info texts

void StimEdit::showIncrementInfo()
{
    const Stim::SegmentRec* g = sgm();
    const Stim::ChannelRec* c = chan();
    if (!g || !c)
        return;
    const QString unit = QString::fromLatin1(c->daUnit, int(qstrnlen(c->daUnit, 8)));
    auto text = [](int mode, double inc, double factor, const QString& u) {
        const QString f = factor == 1 ? QString() : QStringLiteral(" * %1").arg(QString::number(factor));
        return QStringLiteral("%1: %2%3%4").arg(StimIncrements::incModeName(mode), infoEng(inc), u, f);
    };
    if (g->voltInc != 0 || g->voltIncFactor != 1)
        ui->VIncrInfo->setText(text(g->voltIncMode, currentClampScaled() ? g->voltInc * 1e-9 : g->voltInc,
                                    g->voltIncFactor, unit));
    else
        ui->VIncrInfo->setText(QStringLiteral("<p style='color:gray'>No Voltage Increment"));
    if (g->durInc != 0 || g->durIncFactor != 1)
        ui->TIncrInfo->setText(text(g->durIncMode, g->durInc, g->durIncFactor, QStringLiteral("s")));
    else
        ui->TIncrInfo->setText(QStringLiteral("<p style='color:gray'>No Duration Increment"));
}

void StimEdit::showBandwidthInfo()
{
    const Stim::SequenceRec* s = seq();
    if (!s)
        return;
    // A loaded record may carry no interval: nothing to divide by.
    if (!(s->sampleInterval > 0)) {
        ui->stBandwidthH->setText(tr("( 0 Hz)"));
        return;
    }
    if (s->filterFactor > 0)
        ui->stBandwidthH->setText(QStringLiteral("(%1Hz)").arg(infoEng(1.0 / s->sampleInterval / s->filterFactor)));
    else
        ui->stBandwidthH->setText(QStringLiteral("(%1Hz)").arg(QString::number(0)));
}

void StimEdit::showSampleIntInfo()
{
    const Stim::SequenceRec* s = seq();
    if (!s)
        return;
    if (!(s->sampleInterval > 0))
        ui->stSampleIntFreqH->setText(tr("( 0 Hz)"));
    else if (sampleRateAction && sampleRateAction->isChecked())
        ui->stSampleIntFreqH->setText(QStringLiteral("(%1s)").arg(infoEng(s->sampleInterval)));
    else
        ui->stSampleIntFreqH->setText(QStringLiteral("(%1Hz)").arg(infoEng(1.0 / s->sampleInterval)));
    showBandwidthInfo();
}

void StimEdit::showLengths()
{
    const Stim::SequenceRec* s = seq();
    const Stim::ChannelRec* c = chan();
    if (!s || !c)
        return;
    const double si = s->sampleInterval;
    if (!(si > 0)) {
        ui->totalLengthH->setText(tr("Total Length:"));
        ui->storedLengthH->setText(tr("Stored:"));
        ui->stimLengthH->setText(tr("Stimulus:"));
        ui->leakInfo->setVisible(c->leakPulsesOn);
        ui->leakInfo->setText(tr("Leak:"));
        return;
    }
    auto points = [si](double t) { return RoundHalfAway(t / si); };
    double total = 0;
    for (int i = 1; i <= Tree::childCount(curSeq); ++i)
        total = std::max(total, StimSweep::MaxChannelDuration(curSeq, Tree::childNode(curSeq, i)));
    ui->totalLengthH->setText(QStringLiteral("Length: <b>%1s</b> (%2 pts)").arg(engWide(total), count(points(total))));
    const double stored = StimSweep::MaxStoredSweepDuration(curSeq);
    double storedPoints = points(stored);
    if (c->compressFactor > 1)
        storedPoints = RoundHalfAway(storedPoints / c->compressFactor);
    ui->storedLengthH->setText(QStringLiteral("Stored: <b>%1s</b> (%2 pts)").arg(engWide(stored), count(storedPoints)));
    const double stim = StimSweep::MaxChannelDuration(curSeq, curChan);
    ui->stimLengthH->setText(QStringLiteral("Stimulus: <b>%1s</b> (%2 pts)").arg(engWide(stim), count(points(stim))));
    ui->leakInfo->setVisible(c->leakPulsesOn);
    if (!c->leakPulsesOn)
        return;
    double lo = 0, hi = 0;
    StimSweep::VoltageRange(curSeq, curChan, c->holding, lo, hi);
    double low = (lo - c->holding) * c->leakSize, high = (hi - c->holding) * c->leakSize;
    if (c->leakAlternate) {
        high = std::max(std::fabs(low), std::fabs(high));
        low = -high;
    }
    const QString unit = QString::fromLatin1(c->daUnit, int(qstrnlen(c->daUnit, 8)));
    ui->leakInfo->setText(QStringLiteral("Leak: <b>%1%3</b> to <b>%2%3</b>")
                              .arg(engWide(c->leakHolding + low), engWide(c->leakHolding + high), unit));
}

// ---------------------------------------------------------------------------------------------
// Option pages

void StimEdit::updateTabWidget()
{
    noteRun(__func__);
    auto* button = qobject_cast<QToolButton*>(sender());
    if (!button)
        return;
    const QList<QToolButton*> buttons = {ui->generalBtn, ui->analysisBtn, ui->sineBtn,       ui->squareBtn, ui->chirpBtn,
                                         ui->leakBtn,    ui->compressBtn, ui->wavelengthBtn, ui->imagingBtn};
    const int page = buttons.indexOf(button);
    if (page < 0)
        return;
    ui->stackedWidget->setCurrentIndex(page);
    Stim::ChannelRec* c = chan();
    if (!c)
        return;
    switch (page) {
    case 2:
        infoQuietIndex(ui->sineKind, c->sineKind);
        infoQuietIndex(ui->sineSource, c->sineSource);
        infoQuietly<DragBox, double>(ui->sineCycle, ui->actualFreq->value(), &DragBox::setValue);
        infoQuietly<DragBox, double>(ui->sineAmpl, c->sineAmpl, &DragBox::setValue);
        infoQuietly<DragBox, double>(ui->lockInVrev, c->lockInVRev, &DragBox::setValue);
        break;
    case 3: {
        infoQuietIndex(ui->squareKind, c->squareKind);
        infoQuietly<DragBox, double>(ui->squareReqFreq, ui->squareActualFreq->value(), &DragBox::setValue);
        const bool fromSine = waveKind != 1 || (c->sineKind == 2 && c->squareKind == 2);
        infoQuietly<DragBox, double>(ui->squarePosAmpl, fromSine ? c->sineAmpl : c->squarePosAmpl, &DragBox::setValue);
        infoQuietIndex(ui->squarePosSource, fromSine ? c->sineSource : c->squarePosSource);
        infoQuietIndex(ui->squareNegSource, c->squareNegSource);
        infoQuietly<DragBox, double>(ui->squareNegAmpl, c->squareNegAmpl, &DragBox::setValue);
        infoQuietly<DragBox, double>(ui->squareDurFactor, c->squareDurFactor, &DragBox::setValue);
        infoQuietly<DragBox, double>(ui->squareBaseIncr, c->squareBaseIncr, &DragBox::setValue);
        infoQuietly<DragBox, double>(ui->sqLockInVRev, c->lockInVRev, &DragBox::setValue);
        break;
    }
    case 4:
        showChirpParams();
        break;
    case 7:
        c->photoSegments = std::max(1, int(c->photoSegments));
        c->photoMaxCycles = std::max(1, int(c->photoMaxCycles));
        infoQuietly<QSpinBox, int>(ui->photoMaxCycles, c->photoMaxCycles, &QSpinBox::setValue);
        infoQuietly<QSpinBox, int>(ui->photoNumSegm, c->photoSegments, &QSpinBox::setValue);
        infoQuietly<QAbstractButton, bool>(ui->photoAdapt, c->photoAdapt, &QAbstractButton::setChecked);
        break;
    default:
        break;
    }
}

void StimEdit::updateTabButtons()
{
    const Stim::ChannelRec* c = chan();
    if (!c)
        return;
    const bool out = c->daMode != Stim::NoStimulus;
    ui->sineBtn->setVisible(out && hasClass(curChan, Stim::SineWave));
    ui->squareBtn->setVisible(out && hasClass(curChan, Stim::SquareWave));
    ui->chirpBtn->setVisible(out && hasClass(curChan, Stim::Chirp));
    ui->leakBtn->setVisible(out && c->leakPulsesOn);
    ui->compressBtn->setVisible(c->compressFactor > 1);
    ui->wavelengthBtn->setVisible(out && (c->flags & Stim::ChannelFlag::Wavelength));
    ui->imagingBtn->setVisible(out && (c->flags & Stim::ChannelFlag::Camera));
    const int page = ui->stackedWidget->currentIndex();
    QToolButton* shown = page == 2 ? ui->sineBtn : page == 3 ? ui->squareBtn : page == 4 ? ui->chirpBtn
                                                                            : page == 7 ? ui->wavelengthBtn : nullptr;
    if (shown && shown->isHidden())
        ui->generalBtn->click();
}

void StimEdit::showChirpParams()
{
    const Stim::ChannelRec* c = chan();
    if (!c)
        return;
    infoQuietIndex(ui->chirpKind, c->chirpKind);
    infoQuietly<DragBox, double>(ui->chirpAmpl, c->chirpAmpl, &DragBox::setValue);
    infoQuietIndex(ui->chirpSource, c->chirpSource);
    infoQuietly<DragBox, double>(ui->chirpStart, c->chirpStartFreq, &DragBox::setValue);
    infoQuietly<DragBox, double>(ui->chirpEnd, c->chirpEndFreq, &DragBox::setValue);
    infoQuietly<DragBox, double>(ui->chirpMinPoints, c->chirpMinPoints, &DragBox::setValue);
    infoQuietly<DragBox, double>(ui->chirpSkip, c->chirpSkip, &DragBox::setValue);
    infoQuietly<QAbstractButton, bool>(ui->chirpPreChirp, c->preChirp != 0, &QAbstractButton::setChecked);
    // Durations and the sample interval may have changed since the channel was shown.
    infoQuietly<DragBox, double>(ui->chirpSegPoints, std::max(0, chirpSegmentPoints()), &DragBox::setValue);
}

void StimEdit::setSourceName(int i, const QByteArray& name)
{
    const QString text = QString::fromLatin1(name);
    if (i + 2 < ui->segVoltSource->count())
        ui->segVoltSource->setItemText(i + 2, text);
    if (i + 2 < ui->segDurSource->count())
        ui->segDurSource->setItemText(i + 2, text);
}

void StimEdit::updateFilterFactor(bool visible)
{
    ui->StimEdit_stFilterFactor->setVisible(visible);
    ui->filterFactorH->setVisible(visible);
    ui->stBandwidthH->setVisible(visible);
}

void StimEdit::setMethodModel(QAbstractItemModel* model)
{
    if (!model || ui->stAnalysisMethod->model() == model)
        return;
    {
        const QSignalBlocker block(ui->stAnalysisMethod);
        ui->stAnalysisMethod->setModel(model);
    }
    updateMethod();
}

void StimEdit::updateMethod()
{
    const Stim::SequenceRec* s = seq();
    if (!s)
        return;
    const QString method = QString::fromLatin1(s->analysisMethod, int(qstrnlen(s->analysisMethod, 32)));
    // The stored name is matched whole, without regard to case; no match shows no entry.
    infoQuietIndex(ui->stAnalysisMethod, ui->stAnalysisMethod->findText(method, Qt::MatchFixedString));
}

void StimEdit::updateSourceVoltDur()
{
    if (ui->segVoltSource->currentIndex() > 1)
        segVSourceChanged(ui->segVoltSource->currentIndex());
    if (ui->segDurSource->currentIndex() > 0)
        segTSourceChanged(ui->segDurSource->currentIndex());
    recheck();
}
