// The panel slots of the stimulus editor in their least form: each stores the value shown
// into the record of the current sequence, channel or segment.
#include "StimEditor/StimEdit.h"

#include "StimEditor/StimEditForm.h"
#include "StimEditor/StimModel.h"
#include "app/CoreProgram.h"
#include "app/ListBox.h"
#include "trees/StimPool.h"

#include <QtCore/QMutexLocker>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTableWidget>

#include <cstring>

#define STIM_SLOT_RUN()        \
    noteRun(__func__);         \
    if (!editable())           \
        return

namespace {

void setFixed(char* field, int size, const QString& text)
{
    const QByteArray t = text.toLatin1().left(size - 1);
    std::memset(field, 0, size_t(size));
    std::memcpy(field, t.constData(), size_t(t.size()));
}

}  // namespace

#define SEQ_SET(slot, type, expr)          \
    void StimEdit::slot(type v)            \
    {                                      \
        STIM_SLOT_RUN();                   \
        if (Stim::SequenceRec* s = seq())  \
            expr;                          \
    }
#define CH_SET(slot, type, expr)           \
    void StimEdit::slot(type v)            \
    {                                      \
        STIM_SLOT_RUN();                   \
        if (Stim::ChannelRec* c = chan())  \
            expr;                          \
    }
#define SEG_SET(slot, type, expr)          \
    void StimEdit::slot(type v)            \
    {                                      \
        STIM_SLOT_RUN();                   \
        if (Stim::SegmentRec* g = sgm())   \
            expr;                          \
    }

// A changed output or input may need another interval and changes what the check finds.
#define CH_SET_CHECKED(slot, type, expr)   \
    void StimEdit::slot(type v)            \
    {                                      \
        STIM_SLOT_RUN();                   \
        if (Stim::ChannelRec* c = chan()) { \
            expr;                          \
            revalidate();                  \
        }                                  \
    }

// ---- sequence panel
SEQ_SET(stUseScanRateToggled, bool, s->useScanRates = v)

void StimEdit::clearAnalysisMethod()
{
    STIM_SLOT_RUN();
    if (Stim::SequenceRec* s = seq())
        setFixed(s->analysisMethod, 32, QString());
}

// ---- channel panel
CH_SET(chAmplModeChanged, int, c->amplMode = uint8_t(v))
CH_SET(chUseWavelengthToggled, bool, c->flags = v ? (c->flags | 0x10) : (c->flags & ~0x10))
CH_SET_CHECKED(chAdcChanged, int, c->adChannel = int16_t(v))
CH_SET_CHECKED(chDigInChanged, int, c->adChannel = int16_t(v))
CH_SET(chTimingToggled, bool, c->separateTiming = v)
CH_SET(chBreakLevelChanged, double, c->breakLevel = v)
CH_SET(chAltLeakAvgToggled, bool, c->altLeakAverage = v)
CH_SET(chComprFilterToggled, bool, c->compressFlags = v ? (c->compressFlags | 0x4) : (c->compressFlags & ~0x4))
CH_SET(chComprMeanToggled, bool, c->compressFlags = v ? (c->compressFlags | 0x2) : (c->compressFlags & ~0x2))
CH_SET(chComprRealToggled, bool, c->compressFlags = v ? (c->compressFlags | 0x1) : (c->compressFlags & ~0x1))
CH_SET(chSineModeChanged, int, c->sineKind = uint8_t(v))
CH_SET(chSineSourceChanged, int, c->sineSource = uint8_t(v))
CH_SET(chSineAmplChanged, double, c->sineAmpl = v)
CH_SET(chSineCycleChanged, double, c->sineCycle = v > 0 ? 1.0 / v : c->sineCycle)
CH_SET(chLockInVRevChanged, double, c->lockInVRev = v)
CH_SET(chSinePointsChanged, int, c->sineCycle = seq() ? v * seq()->sampleInterval : c->sineCycle)
CH_SET(chLockInSkipChanged, int, c->lockInSkip = v)
CH_SET(chLockInAvgChanged, int, c->lockInAverage = v)
CH_SET(chSquareModeChanged, int, c->squareKind = uint8_t(v))
CH_SET(chSquarePosSourceChanged, int, c->squarePosSource = uint8_t(v))
CH_SET(chSquareNegSourceChanged, int, c->squareNegSource = uint8_t(v))
CH_SET(chSquarePosAmplChanged, double, c->squarePosAmpl = v)
CH_SET(chSquareNegAmplChanged, double, c->squareNegAmpl = v)
CH_SET(chSquareReqFreq, double, c->squareCycle = v > 0 ? 1.0 / v : c->squareCycle)
CH_SET(chSquareBaseIncrChanged, double, c->squareBaseIncr = v)
CH_SET(chSquareDurFactorChanged, double, c->squareDurFactor = v)
CH_SET(chSquareLockInVRevChanged, double, c->lockInVRev = v)
CH_SET(chSquarePointsCycleChanged, int, c->squareCycle = seq() ? v * seq()->sampleInterval : c->squareCycle)
CH_SET(chSquareLockInSkipChanged, int, c->lockInSkip = v)
CH_SET(chSquareLockInAvgChanged, int, c->lockInAverage = v)
CH_SET(chChirpModeChanged, int, c->chirpKind = uint8_t(v > 2 ? 0 : v))
CH_SET(chChirpSourceChanged, int, c->chirpSource = uint8_t(v))
CH_SET(chChirpAmplChanged, double, c->chirpAmpl = v)
CH_SET(chChirpStartFreqChanged, double, c->chirpStartFreq = v)
CH_SET(chChirpEndFreqChanged, double, c->chirpEndFreq = v)
CH_SET(chChirpMinPtsChanged, double, c->chirpMinPoints = v)
CH_SET(chChirpSkipChanged, int, c->chirpSkip = v)
CH_SET(chChirpPreToggled, bool, c->preChirp = v)
CH_SET(chPhotoMaxCyclesChanged, int, c->photoMaxCycles = v)
CH_SET(chPhotoNumSegmChanged, int, c->photoSegments = v)
CH_SET(chPhotoAdaptChecked, bool, c->photoAdapt = v)

void StimEdit::virtInputChanged(int index)
{
    STIM_SLOT_RUN();
    bool ok = true;
    setVirtualInput(chan(), index, ok);
    if (!ok) {
        const bool was = ui->virtInputs->blockSignals(true);
        ui->virtInputs->QComboBox::setCurrentIndex(0);
        ui->virtInputs->blockSignals(was);
    }
}

void StimEdit::chPhotoExpand() { STIM_SLOT_RUN(); }
void StimEdit::chPhotoTrunc() { STIM_SLOT_RUN(); }

void StimEdit::showIncrHelp() { noteRun(__func__); }

// ---- parameters table
void StimEdit::paramChanged(int row, int column)
{
    STIM_SLOT_RUN();
    if (!workTree || column < 0 || column >= Stim::kParams)
        return;
    const QTableWidgetItem* it = ui->pgf_paramsTable->item(row, column);
    if (!it)
        return;
    if (row == 0)
        workTree->setParamName(column, it->text().toLatin1());
    else if (row == 1)
        workTree->setParamValue(column, it->data(Qt::EditRole).toDouble());
    else
        return;
    m_paramsEdited |= quint16(1u << column);
    postEvent("StimEdit_CoreUpdateParams");
}

void StimEdit::setWorkParam(int paramNo, double value)
{
    if (paramNo < 0 || paramNo >= Stim::kParams)
        return;
    if (workTree)
        workTree->setParamValue(paramNo, value);
    const bool was = ui->pgf_paramsTable->blockSignals(true);
    if (QTableWidgetItem* it = ui->pgf_paramsTable->item(1, paramNo))
        it->setData(Qt::EditRole, value);
    ui->pgf_paramsTable->blockSignals(was);
}

void StimEdit::pgfEvent(int paramNo, int opInt, double val)
{
    // The number comes from a protocol line: one outside the ten parameters must not write
    // past them.
    if (paramNo < 0 || paramNo >= Stim::kParams) {
        CoreProgram::error(QStringLiteral("Stimulus parameter %1 does not exist.").arg(paramNo + 1));
        return;
    }
    if (!pool || !pool->rootNode())
        return;
    double value = val;
    {
        QMutexLocker lock(&m_workLock);
        double& p = Stim::rootRec(pool->rootNode())->params[paramNo][0];
        switch (opInt) {
        case 1:
            value = p + val;
            break;
        case 2:
            value = p - val;
            break;
        case 3:
            value = p * val;
            break;
        case 4:
            value = val != 0 ? p / val : 0;
            break;
        default:
            break;
        }
        p = value;
    }
    emit sigSetWorkParam(paramNo, value);
}

// ---- configuration sync: the lock-in, chirp and photometry set-ups enable their traces
void StimEdit::dacFilterChanged() {}
void StimEdit::lightSourceChanged() {}
void StimEdit::setChirp() {}
void StimEdit::setLockIn() {}

// ---- menus
void StimEdit::showSegmentMenu(const QPoint&) {}
void StimEdit::showChannelMenu(const QPoint&) {}
void StimEdit::showSequenceMenu(const QPoint&) {}

