// The channel settings of the stimulus editor: the output and input kinds with the outputs
// other channels of the sequence already use, leak pulses, compression, relevant and zero
// segments, unit texts, and the photometry assignment.
#include "StimEditor/StimEdit.h"

#include "StimEditor/ChannelList.h"
#include "StimEditor/ChannelSelect.h"
#include "interfaces/HwInfo.h"
#include "StimEditor/SeqRules.h"
#include "StimEditor/StimEditForm.h"
#include "acquisition/StimLinks.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "base/LegacyText.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cstring>

using namespace Stim;

namespace {

// A text stored as the core reads it, cut before a character that would not fit whole.
void setText(char* field, int size, const QString& text)
{
    // The field holds at most size - 1 bytes, so a terminating zero always fits.
    QByteArray bytes = StringToLegacyText(text);
    int keep = size - 1;
    if (bytes.size() > keep) {
        // bytes[keep] is the first byte to be dropped. If it is a continuation byte (binary
        // 10xxxxxx), the cut would split a character, so keep moves back to that character's lead
        // byte. With size 8, keep starts at 7; a two-byte character at positions 6 and 7 moves it
        // to 6, and the whole character is dropped.
        while (keep > 0 && (uint8_t(bytes[keep]) & 0xC0) == 0x80)
            --keep;
        bytes.truncate(keep);
    }
    // Zeroing the whole field first leaves no rest of a longer earlier text behind and supplies
    // the terminator.
    std::memset(field, 0, size_t(size));
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

}  // namespace

// Scans the other channels of the sequence and stops at the first conflict, which it reports to
// the user before returning false. Only the number that belongs to kind is read: dac for an analog
// output, bit for a single digital line. NoStimulus matches no test and passes.
bool StimEdit::checkOutputFree(int kind, int dac, int bit)
{
    if (!curSeq)
        return true;
    for (int c = 1; c <= Tree::childCount(curSeq); ++c) {
        TreeNode node = Tree::childNode(curSeq, c);
        // The current channel may keep or retake its own output, so it must not count as a
        // conflict.
        if (node == curChan)
            continue;
        const ChannelRec* r = chanRec(node);
        if (kind == AnalogOutput && r->daMode == AnalogOutput && r->daChannel == dac) {
            CoreProgram::error(QStringLiteral("DA-%1 is already used!").arg(dac));
            return false;
        }
        // A word held by another channel takes the whole port, so it blocks a second word as well
        // as each single bit.
        if ((kind == DigitalWordOut || kind == DigitalOutput) && r->daMode == DigitalWordOut) {
            CoreProgram::error(QStringLiteral("Digital port is already used!"));
            return false;
        }
        // If another channel holds bit 3, a request for the word or for bit 3 fails, while a
        // request for bit 4 goes on to the next channel.
        if (r->daMode == DigitalOutput && (kind == DigitalWordOut || (kind == DigitalOutput && r->digOutBit == bit))) {
            CoreProgram::error(QStringLiteral("Dig-%1 is already used").arg(r->digOutBit));
            return false;
        }
    }
    return true;
}

// The silent counterpart of checkOutputFree: it collects what is taken instead of reporting a
// conflict, so that choices can be disabled beforehand. The channel given as except adds nothing
// to the lists and only sets currentIsDigital; if it matches no child, every channel counts as a
// user.
void StimEdit::usedOutputs(TreeNode except, QList<int>& das, QList<int>& bits, bool& word, bool& currentIsDigital) const
{
    // All results are reset before the sequence is tested, so callers get empty lists and false
    // flags when there is no sequence.
    das.clear();
    bits.clear();
    word = false;
    currentIsDigital = false;
    if (!curSeq)
        return;
    for (int c = 1; c <= Tree::childCount(curSeq); ++c) {
        TreeNode node = Tree::childNode(curSeq, c);
        const ChannelRec* r = chanRec(node);
        if (node == except) {
            currentIsDigital = IsDigital(r);
            continue;
        }
        if (r->daMode == AnalogOutput)
            das << r->daChannel;
        else if (r->daMode == DigitalWordOut)
            word = true;
        else if (r->daMode == DigitalOutput)
            bits << r->digOutBit;
    }
}

// Must run before the dialog is executed. The channel given as except keeps its own output
// selectable, because usedOutputs leaves it out.
void StimEdit::prepareChannelSelect(ChannelSelect& dialog, TreeNode except) const
{
    dialog.setAdcNames(HwInfo::adcNames());
    dialog.setDacNames(HwInfo::dacNames());
    dialog.setVirtualModel(ui->virtInputs);
    // Within a sequence a DA channel serves one output, a digital word excludes every other
    // digital output, and a bit excludes the word and itself.
    QList<int> das, bits;
    bool word = false, digital = false;
    usedOutputs(except, das, bits, word, digital);
    dialog.disableUsedChannels(1, das);
    if (word) {
        dialog.disableOutMode(2);
        dialog.disableOutMode(3);
    } else if (!bits.isEmpty()) {
        // Single bits in use rule out the word only. The bit mode stays open, with just the taken
        // bits disabled.
        dialog.disableOutMode(2);
        dialog.disableUsedChannels(3, bits);
    }
}

// Applies the same exclusion rules as checkOutputFree to the combo boxes. Row numbers are compared
// directly with the stored DA and bit numbers, so row i of each box has to stand for output i.
void StimEdit::updateOutputChoices()
{
    if (!curSeq || !curChan)
        return;
    QList<int> das, bits;
    bool word = false, digital = false;
    usedOutputs(curChan, das, bits, word, digital);
    const ChannelRec* c = chan();
    bool anyDa = false;
    // The current channel's own DA is not in das, so its row stays enabled.
    for (int i = 0; i < ui->chDacChannel->count(); ++i) {
        const bool free = !das.contains(i);
        ui->chDacChannel->setItemEnabled(free, i);
        anyDa = anyDa || free;
    }
    bool anyBit = false;
    for (int i = 0; i < ui->chDigOut->count(); ++i) {
        const bool free = !word && !bits.contains(i);
        ui->chDigOut->setItemEnabled(free, i);
        anyBit = anyBit || free;
    }
    ui->chDacMode->setItemEnabled(anyDa, AnalogOutput);
    // A word takes all lines: when this channel is it, or no other channel has a digital
    // output (this channel's own bit may become the word).
    const bool isWord = c->daMode == DigitalWordOut;
    ui->chDacMode->setItemEnabled(isWord || (!word && bits.isEmpty()), DigitalWordOut);
    // While another channel holds the word, anyBit is false, so the bit entry is locked unless
    // this channel is digital itself. Bits used by other channels do not lock the entry.
    ui->chDacMode->setItemEnabled(!(word && !digital && !anyBit), DigitalOutput);
}

void StimEdit::clampLinkedChannel()
{
    ChannelRec* c = chan();
    if (!c || !curSeq)
        return;
    // Channel numbers count from 1. The inner max keeps the upper bound from falling below the
    // lower one, which std::clamp does not allow. In a sequence of 3 channels a link of 5 becomes
    // 3 and a link of 0 becomes 1.
    const int link = std::clamp(c->linkedChannel, 1, std::max(1, Tree::childCount(curSeq)));
    if (link != c->linkedChannel) {
        c->linkedChannel = link;
        // The record already holds the new link, so the box follows without sending its change
        // signal.
        const QSignalBlocker block(ui->chLink);
        ui->chLink->setValue(link);
    }
}

// Puts the photometry assignment, compression and trace math back to their neutral values. The
// caller must have stored adMode before, because the compression flag is derived from it, and must
// pass a valid channel.
void StimEdit::resetInputProcessing(TreeNode channel)
{
    ChannelRec* c = chanRec(channel);
    c->photoTrace = 0;
    c->compressFactor = 1;
    c->compressSkip = 0;
    c->compressOffset = 0;
    std::memset(c->buildInstruction, 0, sizeof c->buildInstruction);
    c->compressFlags = c->adMode == VirtualTrace ? 1 : 0;
}

// Switches the output kind of the current channel. A free output is taken directly, and a taken
// one opens the channel dialog, which may change the input as well. Settings that do not suit the
// new kind are then removed, and only after that are the controls refreshed from the record.
void StimEdit::chDacModeChanged(int index)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || reviewMode || index < 0 || index > DigitalOutput)
        return;
    if (index == NoStimulus && c->adMode == AdOff) {
        // A channel without output and input has nothing left to do.
        if (!filling)
            delChannel();
        // Nothing below may run after delChannel, since c points into the record of the channel
        // that was to be deleted.
        return;
    }
    if (filling)
        return;
    if (index != NoStimulus) {
        // Ramps, sines, squares and chirps need an analog output.
        if (index != AnalogOutput && ui->segTypeBox->currentIndex() != Continuous &&
            ui->segTypeBox->currentIndex() != Constant)
            ui->segTypeBox->setCurrentIndex(Constant);
        for (int k : {int(Ramp), int(SineWave), int(SquareWave), int(Stim::Chirp)})
            ui->segTypeBox->setItemEnabled(index == AnalogOutput, k);
        // The number stored for the requested kind is tried first. Changing kind zeroes the other
        // number, so a channel on bit 3 that is switched to analog asks for DA-0; if another
        // channel uses DA-0, checkOutputFree reports it and the dialog opens.
        const int wanted = index == AnalogOutput ? c->daChannel : index == DigitalOutput ? c->digOutBit : 0;
        // The number can be passed for both arguments because the check reads only the one that
        // fits the kind.
        if (checkOutputFree(index, wanted, wanted)) {
            c->daMode = uint8_t(index);
            c->daChannel = int16_t(index == AnalogOutput ? wanted : 0);
            c->digOutBit = int16_t(index == DigitalOutput ? wanted : 0);
        } else {
            const int photoKind = Settings::values().photoKind;
            ChannelSelect dialog(this, photoKind == 2 || photoKind == 3, photoKind == 1 || photoKind == 4, 0);
            prepareChannelSelect(dialog, curChan);
            dialog.setOutMode(index);
            dialog.setInMode(c->adMode);
            const int accepted = dialog.exec();
            if (accepted != QDialog::Accepted) {
                // On cancel the output fields are still unchanged, so the box returns to the
                // stored mode. Blocking its signals keeps this handler from running again.
                const QSignalBlocker block(ui->chDacMode);
                ui->chDacMode->setCurrentIndex(c->daMode);
                return;
            }
            int outKind = 0, outChannel = 0, inKind = 0, inChannel = 0;
            dialog.outputSelection(outKind, outChannel);
            dialog.inputSelection(inKind, inChannel);
            // Choosing neither output nor input in the dialog means the same as switching off the
            // last of the two: the channel goes.
            if (outKind == 0 && inKind == 0) {
                delChannel();
                return;
            }
            c->daMode = uint8_t(outKind);
            c->adMode = uint8_t(inKind);
            c->daChannel = int16_t(outKind == AnalogOutput ? outChannel : 0);
            c->digOutBit = int16_t(outKind == DigitalOutput ? outChannel : 0);
            if (inKind == VirtualTrace) {
                bool ok = true;
                setVirtualInput(c, inChannel, ok);
            } else {
                // Only analog and single-bit digital inputs take a number from the dialog; for the
                // other kinds adChannel stays as it was.
                if (inKind == AnalogInput || inKind == DigitalInput)
                    c->adChannel = int16_t(inChannel);
                // adMode was stored above, as resetInputProcessing needs it. Photometry,
                // compression and trace math are cleared even if the dialog returned the same
                // input kind as before.
                resetInputProcessing(curChan);
            }
        }
    } else {
        // Without an output the channel also loses its flags, holding and leak pulse settings,
        // since these describe a stimulus it no longer gives.
        c->daMode = NoStimulus;
        c->daChannel = 0;
        c->digOutBit = 0;
        c->flags = 0;
        c->holding = 0;
        c->leakPulsesOn = false;
        c->leakHolding = 0;
        c->lastSegAmpl = false;
        const int count = Tree::childCount(curChan);
        for (int i = 1; i < count; ++i)
            segRec(Tree::childNode(curChan, i))->voltage = 0;
        if (seq()->useScanRates)
            updateRampDurations();
    }
    if (c->daMode != AnalogOutput) {
        // Digital and absent outputs carry plain levels.
        c->flags &= uint16_t(~ChannelFlag::Relative);
        // A digital word may keep its file template, but a single bit or no output may not.
        // chFileTemplToggled refuses the same two kinds.
        if (c->daMode == DigitalOutput || c->daMode == NoStimulus)
            c->flags &= uint16_t(~ChannelFlag::FileTemplate);
        SeqRules::Limits limits;
        limits.maxDigOutBit = StimLinks::MaxDigitalBit();
        SeqRules::NormalizeDigitalChannel(curChan, limits, checkHooks());
    }
    {
        // The dialog may have returned another kind than the one picked in the box, so the box is
        // set from the record rather than from index.
        const QSignalBlocker block(ui->chDacMode);
        ui->chDacMode->setCurrentIndex(c->daMode);
    }
    if (c->daMode == DigitalWordOut) {
        // The highest bit is capped at 15, so a word spans no more than 16 lines even if the
        // hardware reports more.
        ui->segVoltage->setRange(0, maxDigitalWord(std::min(15, StimLinks::MaxDigitalBit())));
        ui->segVoltage->setStepSize(1);
    } else if (c->daMode == DigitalOutput) {
        ui->segVoltage->setRange(-1, 1);
        ui->segVoltage->setStepSize(1);
    }
    // From here on the controls are derived from the stored record, so these calls have to follow
    // all changes to c.
    updateOutputChoices();
    // The lock-in, chirp and light-source kinds need an analog output; photometry inputs a source.
    updateLockInAvailability(curChan);
    updateChirpAvailability(curChan);
    updateWavelengthChannels(curChan);
    revalidate();
    fillPanels();
    // A channel without output has no levels to edit.
    enableSegments(c->daMode != NoStimulus);
}

void StimEdit::chDacChanged(int index)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable() || index < 0)
        return;
    if (!checkOutputFree(AnalogOutput, index, 0)) {
        // The refused DA is replaced by the stored one, quietly, because the signal would start
        // this handler again.
        const QSignalBlocker block(ui->chDacChannel);
        ui->chDacChannel->setCurrentIndex(c->daChannel);
        return;
    }
    c->daChannel = int16_t(index);
    c->digOutBit = 0;
    updateWavelengthChannels(curChan);
    revalidate();
    if (c->daMode == AnalogOutput) {
        // The amplifier's stimulus output is scaled by the amplifier, any other DA by its own table.
        using namespace ChannelFlag;
        // StimScale and DaScaling exclude each other: setting one clears the other in the same
        // step, so that the output has a single source for its scale.
        if (StimLinks::IsStimDac(index))
            c->flags = uint16_t((c->flags | StimScale) & ~DaScaling);
        else
            c->flags = uint16_t((c->flags | DaScaling) & ~StimScale);
        // Storing is on because another DA can have another unit and range; the unit text and the
        // levels in the record have to follow.
        applyOutputScaling(true);
    }
    // The values go into the boxes after applyOutputScaling has set the new ranges and has clamped
    // the stored levels.
    showOutputValues();
    updateOutputChoices();
    enableDacUnit();
    redrawStimulus();
}

// Fits units, step sizes and ranges of the level controls to the analog output. With store false
// only the controls change; with store true the unit text is written to the record and the levels
// are clamped. Other output kinds return untouched.
void StimEdit::applyOutputScaling(bool store)
{
    ChannelRec* c = chan();
    if (!c || c->daMode != AnalogOutput)
        return;
    using namespace ChannelFlag;
    const bool special = c->flags & (Wavelength | Camera);
    if (c->flags & StimScale) {
        // Mode 2 means the stimulus is a current: unit A with steps of 1e-12. The other modes use
        // V with steps of 0.001.
        const bool cc = c->amplMode == 2;
        const QString unit = cc ? QStringLiteral("A") : QStringLiteral("V");
        const double step = cc ? 1e-12 : 0.001;
        if (store && LegacyCharsToString(c->daUnit).simplified() != unit) {
            setText(c->daUnit, int(sizeof c->daUnit), unit);
            const QSignalBlocker block(ui->chDacUnit);
            ui->chDacUnit->setText(unit);
        }
        ui->segVoltageH->setText(cc ? QStringLiteral("Current") : QStringLiteral("Voltage"));
        ui->segVoltage->setSuffix(unit);
        ui->segScanrate->setSuffix(unit + QStringLiteral("/s"));
        ui->StimEdit_Holding->setSuffix(unit);
        for (DragBox* b : {ui->segVoltage, ui->segScanrate, ui->StimEdit_Holding})
            b->setStepSize(step);
    } else {
        if (!special)
            for (DragBox* b : {ui->segVoltage, ui->segScanrate, ui->StimEdit_Holding})
                b->setStepSize(0.001);
    }
    // Wavelength and camera outputs do not carry ordinary levels, so their ranges and stored
    // values must not be limited here.
    if (special)
        return;
    // limit is in stored units and shown is the same limit as displayed. The boxes need shown,
    // while the record is clamped with limit; mixing them up would cut at the wrong level.
    const double limit = outputRange(c);
    const double shown = shownLevel(limit);
    {
        // Narrowing a range can change the value of a box. Blocked signals keep that from being
        // written to the record as if the user had typed it.
        const QSignalBlocker b1(ui->segVoltage), b2(ui->StimEdit_Holding);
        ui->segVoltage->setRange(-shown, shown);
        ui->StimEdit_Holding->setRange(-shown, shown);
    }
    if (!store)
        return;
    // Levels beyond what the output can reach would be cut by the hardware anyway.
    c->holding = std::clamp(c->holding, -limit, limit);
    for (int i = 1; i <= Tree::childCount(curChan); ++i) {
        SegmentRec* g = segRec(Tree::childNode(curChan, i));
        g->voltage = std::clamp(g->voltage, -limit, limit);
    }
}

// Copies the stored levels to the boxes through shownLevel, the opposite direction of storedLevel
// in chHoldingChanged. The signals are blocked so that showing a value does not store it again.
void StimEdit::showOutputValues()
{
    const ChannelRec* c = chan();
    if (!c)
        return;
    const QSignalBlocker b1(ui->segVoltage), b2(ui->segScanrate), b3(ui->StimEdit_Holding);
    // Without a current segment only the holding is refreshed.
    if (const SegmentRec* g = sgm()) {
        ui->segVoltage->setValue(shownLevel(g->voltage));
        ui->segScanrate->setValue(shownLevel(g->scanRate));
    }
    ui->StimEdit_Holding->setValue(shownLevel(c->holding));
}

// The unit can be typed only where the program does not set it. A stimulus-scaled output always
// names V or A, and a wavelength output has its unit locked too; a single bit is free, and no
// output means no unit.
void StimEdit::enableDacUnit()
{
    const ChannelRec* c = chan();
    if (!c)
        return;
    using namespace ChannelFlag;
    bool on = false;
    if (c->daMode == AnalogOutput)
        on = !(c->flags & (StimScale | Wavelength));
    else if (c->daMode == DigitalWordOut)
        on = !(c->flags & Wavelength);
    else if (c->daMode == DigitalOutput)
        on = true;
    ui->chDacUnit->setEnabled(on);
}

void StimEdit::chAmplModeChanged(int index)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable() || index < 0 || index > 2)
        return;
    c->amplMode = uint8_t(index);
    if (c->daMode == AnalogOutput) {
        applyOutputScaling(true);
        showOutputValues();
    }
    // Every stimulus-scaled output of the sequence names the unit of its own clamp mode.
    for (int k = 1; k <= Tree::childCount(curSeq); ++k) {
        TreeNode node = Tree::childNode(curSeq, k);
        ChannelRec* r = chanRec(node);
        if (r->daMode != AnalogOutput || !(r->flags & ChannelFlag::StimScale))
            continue;
        const QString unit = r->amplMode == 2 ? QStringLiteral("A") : QStringLiteral("V");
        if (LegacyCharsToString(r->daUnit).simplified() == unit)
            continue;
        setText(r->daUnit, int(sizeof r->daUnit), unit);
        // The unit box shows the current channel alone, so units corrected in other channels need
        // no change on screen.
        if (node == curChan) {
            const QSignalBlocker block(ui->chDacUnit);
            ui->chDacUnit->setText(unit);
        }
    }
    recheck();
    redrawStimulus();
}

void StimEdit::chTimingToggled(bool on)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    c->separateTiming = on;
    enableTimingControls();
    // Segments are brought into line before recheck, so that the check sees the updated timing.
    if (checking)
        syncSegments();
    recheck();
}

void StimEdit::enableTimingControls()
{
    if (reviewMode || !curChan || !curSeg)
        return;
    const bool own = ownsTiming();
    ui->StimEdit_AddSegment->setEnabled(own);
    // Deleting needs more than one segment, so that a channel keeps at least one.
    ui->StimEdit_DelSegment->setEnabled(own && Tree::childCount(curChan) > 1);
    ui->segmentView->setDragEnabled(own);
    showRampControls();
}

void StimEdit::chUseWavelengthToggled(bool on)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    c->flags = on ? uint16_t(c->flags | ChannelFlag::Wavelength) : uint16_t(c->flags & ~ChannelFlag::Wavelength);
    // Photometry inputs need a wavelength output in the sequence, so their availability changes
    // with this flag.
    enablePhotoInputs(false, false);
    ui->channelView->viewport()->update();
    updateTabButtons();
}

void StimEdit::chDigOutChanged(int index)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable() || index < 0)
        return;
    // The DA argument is 0 because the check does not read it for a bit.
    if (c->daMode == DigitalOutput && checkOutputFree(DigitalOutput, 0, index)) {
        c->daChannel = 0;
        c->digOutBit = int16_t(index);
        revalidate();
    }
    updateOutputChoices();
}

void StimEdit::chAdcModeChanged(int index)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || reviewMode || index < 0 || index > VirtualTrace)
        return;
    if (!filling) {
        c->adMode = uint8_t(index);
        // A number chosen for one input kind means nothing for another, so the channel starts
        // again at 0.
        c->adChannel = 0;
        // Values 1 to 5 are the photometry traces, the range assignPhotoWavelength accepts. They
        // exist only on computed inputs, so leaving that kind drops them together with their
        // processing settings.
        if (index != VirtualTrace && c->photoTrace >= 1 && c->photoTrace <= 5)
            resetInputProcessing(curChan);
    }
    if (c->daMode == NoStimulus && c->adMode == AdOff) {
        if (!filling)
            delChannel();
        return;
    }
    if (filling)
        return;
    if (index != AnalogInput) {
        c->compressFlags = index == VirtualTrace ? 1 : 0;
        // Leak correction is kept for analog inputs only.
        c->leakStore = 0;
        if (index == VirtualTrace) {
            c->compressSkip = 0;
            c->compressOffset = 0;
        }
    }
    // Without a recorded input there is nothing to correct. The field is cleared by hand because
    // the box is unchecked with its signals blocked, so chLeakToggled does not run.
    if (index == AdOff || index == VirtualTrace) {
        c->leakPulsesOn = false;
        const QSignalBlocker block(ui->StimEdit_leakPulseOn);
        ui->StimEdit_leakPulseOn->setChecked(false);
    }
    // Digital inputs carry no physical unit.
    if (index == DigitalWordIn || index == DigitalInput)
        std::memset(c->adUnit, 0, sizeof c->adUnit);
    if (index == VirtualTrace) {
        enableLockInInputs();
        enableChirpInputs();
        enablePhotoInputs(false, false);
        const QSignalBlocker block(ui->virtInputs);
        ui->virtInputs->setCurrentIndex(virtualInputRow(curChan));
    }
    // The link has to be in range before the sequence is validated and the panels read it.
    clampLinkedChannel();
    revalidate();
    fillPanels();
}

// Both value types take the same path, so the rules for holding are kept in one place.
void StimEdit::chHoldingChanged(int holding) { chHoldingChanged(double(holding)); }

void StimEdit::chHoldingChanged(double holding)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    // Digital outputs have no holding: box and record both go to 0, whatever was entered.
    if (IsDigital(c)) {
        const QSignalBlocker block(ui->StimEdit_Holding);
        ui->StimEdit_Holding->setValue(0);
        c->holding = 0;
    } else {
        c->holding = storedLevel(holding);
    }
    recheck();
}

void StimEdit::chLeakHoldChanged(double hold)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    if (IsDigital(c)) {
        const QSignalBlocker block(ui->leakHold);
        ui->leakHold->setValue(0);
    }
    c->leakHolding = IsDigital(c) ? 0 : hold;
    recheck();
}

void StimEdit::chLeakSizeChanged(double size)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    if (IsDigital(c)) {
        const QSignalBlocker block(ui->leakSize);
        ui->leakSize->setValue(100);
    }
    // The box shows percent and the record holds a fraction, so 25 is stored as 0.25. Digital
    // outputs cannot be scaled and stay at 1.0.
    c->leakSize = IsDigital(c) ? 1.0 : size / 100;
    recheck();
}

void StimEdit::chLeakAlternateToggled(bool on)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    if (IsDigital(c) && on) {
        const QSignalBlocker block(ui->leakAlternate);
        ui->leakAlternate->setChecked(false);
    }
    // The stored value is false for a digital output even when the user checked the box.
    c->leakAlternate = on && !IsDigital(c);
}

void StimEdit::chLeakToggled(bool on)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    // A file template and leak pulses exclude each other; chFileTemplToggled guards the opposite
    // direction.
    if (on && ((c->flags & ChannelFlag::FileTemplate) || c->daMode == NoStimulus)) {
        // The box unchecks itself: the user learns why from the notebook.
        if (c->flags & ChannelFlag::FileTemplate)
            CoreProgram::error(QStringLiteral("Leak not allowed when loading template from file."));
        ui->StimEdit_leakPulseOn->setChecked(false);   // re-enters with false
        return;
    }
    c->leakPulsesOn = on;
    if (on) {
        // Default settings for a fresh start: 4 pulses of 0.25 add up to one full stimulus. A
        // pulse count that is already set is kept, as other channels of the sequence share it.
        c->leakStore = 1;
        if (ui->stNumberLeaks->value() == 0)
            ui->stNumberLeaks->setValue(4);   // its slot stores the count
        c->leakSize = IsDigital(c) ? 1.0 : 0.25;
    } else {
        c->leakStore = 0;
        // The count belongs to the sequence, so it drops to 0 only when no channel uses leak
        // pulses any more. This channel's own flag was cleared above and does not count.
        bool any = false;
        for (int k = 1; k <= Tree::childCount(curSeq); ++k)
            any = any || chanRec(Tree::childNode(curSeq, k))->leakPulsesOn;
        if (!any)
            ui->stNumberLeaks->setValue(0);
    }
    {
        const QSignalBlocker b1(ui->leakStore), b2(ui->leakSize);
        ui->leakStore->setCurrentIndex(c->leakStore);
        ui->leakSize->setValue(c->leakSize * 100);
    }
    ui->leakBtn->setVisible(c->leakPulsesOn);
    SeqRules::SyncDigitalLeakPulses(curSeq, curChan, checkHooks());
    recheck();
}

void StimEdit::chLeakStoreChanged(int index)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable() || index < 0)
        return;
    c->leakStore = uint8_t(index);
    if (index != 0 && seq()->leaks <= 0) {
        CoreProgram::error(
            QStringLiteral("Leak correction requires activation of Leak Pulses. # Leak Pulses set to 1."));
        {
            const QSignalBlocker block(ui->stNumberLeaks);
            // The signal is blocked, so the count is stored by hand below. It must be in place
            // before the check box is set: chLeakToggled raises a count of 0 to 4, but finds 1
            // here and leaves it.
            ui->stNumberLeaks->setValue(1);
        }
        seq()->leaks = 1;
        if (!ui->StimEdit_leakPulseOn->isChecked())
            ui->StimEdit_leakPulseOn->setChecked(true);
    }
    recheck();
}

void StimEdit::chZeroSegChanged(int segment)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    // The number is stored first and examined only if leak correction is on and the linked channel
    // exists. Otherwise it stays as entered.
    c->zeroSegment = segment;
    TreeNode link = c->linkedChannel >= 1 && c->linkedChannel <= Tree::childCount(curSeq)
                        ? Tree::childNode(curSeq, c->linkedChannel)
                        : nullptr;
    if (c->leakStore == 0 || !link)
        return;
    // Segments are counted in the linked channel, not in the current one. If that has 3 segments,
    // an entry of 5 is replaced by 1 in record and box.
    if (segment <= 0 || segment > Tree::childCount(link)) {
        QString text = QStringLiteral("Zero Offset Segment must exist for a leak pulse.");
        if (Tree::childCount(link) > 0) {
            c->zeroSegment = 1;
            const QSignalBlocker block(ui->chZeroSeg);
            ui->chZeroSeg->setValue(1);
            text += QStringLiteral(" 1st segment was set as Zero Offset Segment.");
        }
        CoreProgram::error(text);
    }
}

void StimEdit::chComprFactorChanged(int factor)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    if (factor <= 0) {
        ui->compressFactor->setValue(1);   // re-enters
        return;
    }
    c->compressFactor = factor;
    // The compression button is of use only if samples are really combined, which starts at a
    // factor of 2.
    ui->compressBtn->setVisible(factor > 1);
}

void StimEdit::chComprSkipChanged(int skip)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    // The skip has to stay below the factor. With a factor of 4, an entry of 7 sets the box to 3,
    // and the resulting signal stores that value.
    if (skip < 0)
        ui->compressSkip->setValue(1);   // re-enters
    else if (skip < c->compressFactor)
        c->compressSkip = skip;
    else
        ui->compressSkip->setValue(c->compressFactor - 1);   // re-enters
}

void StimEdit::chComprOffsetChanged(int offset)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    // A negative offset may reach back no further than the skipped samples: with a skip of 3, an
    // entry of -5 becomes -3. There is no upper limit here.
    if (offset < -c->compressSkip)
        ui->compressOffset->setValue(-c->compressSkip);   // re-enters
    else
        c->compressOffset = offset;
}

// Resolves the stored link, counted from 1, to its node. The result is null when the link lies
// outside the sequence, so callers have to test it.
TreeNode StimEdit::linkedChannelNode() const
{
    const ChannelRec* c = chan();
    if (!c || !curSeq || c->linkedChannel < 1 || c->linkedChannel > Tree::childCount(curSeq))
        return nullptr;
    return Tree::childNode(curSeq, c->linkedChannel);
}

void StimEdit::chRelXChanged(int segment)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    TreeNode link = linkedChannelNode();
    if (!c || !editable() || !link)
        return;
    if (segment >= 1 && segment <= Tree::childCount(link)) {
        c->relXSegment = segment;
        return;
    }
    CoreProgram::error(QStringLiteral("Relevant X-Segment out of range."));
    // The refused number was not stored, so the box goes back to the last valid one without
    // starting this handler again.
    const QSignalBlocker block(ui->chRelXSeg);
    ui->chRelXSeg->setValue(c->relXSegment);
}

void StimEdit::chRelYChanged(int segment)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    TreeNode link = linkedChannelNode();
    if (!c || !editable() || !link || !curSeg)
        return;
    if (segment < 1 || segment > Tree::childCount(link)) {
        CoreProgram::error(QStringLiteral("Relevant Y-Segment out of range."));
        const QSignalBlocker block(ui->chRelYSeg);
        ui->chRelYSeg->setValue(c->relYSegment);
        return;
    }
    // The segment belongs to the linked channel, so this setting can change another channel's
    // record: a result can be read only from stored data, and the segment is therefore switched to
    // stored.
    SegmentRec* s = segRec(Tree::childNode(link, segment));
    if (s->storeKind != 1) {
        s->storeKind = 1;
        CoreProgram::error(
            QStringLiteral("Relevant Y-Segment cannot be in a non-stored Segment. Segment was set to be stored"));
    }
    c->relYSegment = segment;
}

void StimEdit::chLinkChanged(int link)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    if (link >= 1 && link <= Tree::childCount(curSeq)) {
        c->linkedChannel = link;
        ui->channelView->viewport()->update();
        // What the linked channel feeds decides which computed traces this input may take.
        enablePhotoInputs(false, false);
        enableLockInInputs();
        enableChirpInputs();
        return;
    }
    // A link outside 1 to the number of channels is not stored; the box returns to the old one.
    const QSignalBlocker block(ui->chLink);
    ui->chLink->setValue(c->linkedChannel);
}

void StimEdit::chDacUnitChanged()
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    // setText cuts the text to the field, so the stored unit can be shorter than what was typed.
    if (ChannelRec* c = editable() ? chan() : nullptr)
        setText(c->daUnit, int(sizeof c->daUnit), ui->chDacUnit->text());
}

void StimEdit::chAdcUnitChanged()
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (ChannelRec* c = editable() ? chan() : nullptr)
        setText(c->adUnit, int(sizeof c->adUnit), ui->chAdcUnit->text());
}

void StimEdit::chTraceMathChanged()
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (ChannelRec* c = editable() ? chan() : nullptr)
        setText(c->buildInstruction, int(sizeof c->buildInstruction), ui->buildInstruction->text());
}

// Makes the channel a photometry trace of the given kind, or leaves the records as they were and
// returns false after an error message. It works as a trial: write the values, let the rules check
// them, and take them back if they fail.
bool StimEdit::assignPhotoWavelength(TreeNode channel, int kind)
{
    if (!curSeq || !channel || kind < 1 || kind > 5)
        return false;
    // Each kind may occur once in a sequence. The channel itself is included, so assigning the
    // kind it already has is refused too.
    for (int k = 1; k <= Tree::childCount(curSeq); ++k)
        if (chanRec(Tree::childNode(curSeq, k))->photoTrace == kind) {
            CoreProgram::error(QStringLiteral("Photometry: there is already a Photo Channel of this type!"));
            return false;
        }
    ChannelRec* c = chanRec(channel);
    TreeNode dac = nullptr;
    QString message;
    if (!SeqRules::FindWavelengthDac(curSeq, channel, dac, true, message)) {
        CoreProgram::error(message);
        return false;
    }
    ChannelRec* d = chanRec(dac);
    // Everything the trial may overwrite is saved first, on the input channel as well as on its
    // wavelength output.
    const int savedSegments = d->photoSegments, savedCycles = d->photoMaxCycles, savedKind = c->photoTrace;
    const bool savedAdapt = d->photoAdapt;
    c->photoTrace = kind;
    // Only an output without photometry segments gets the defaults; one that is already set up for
    // another trace keeps its settings.
    if (d->photoSegments < 1) {
        d->photoSegments = 2;
        d->photoMaxCycles = 0;
        d->photoAdapt = true;
    }
    SeqRules::Limits limits;
    limits.photometry = Settings::values().photoKind != 0;
    // The rules read the records themselves, so the new kind and the defaults must already be
    // stored at this point.
    if (!SeqRules::CheckPhotoChannel(curSeq, channel, false, true, message, limits, checkHooks())) {
        d->photoSegments = savedSegments;
        d->photoMaxCycles = savedCycles;
        d->photoAdapt = savedAdapt;
        c->photoTrace = savedKind;
        CoreProgram::error(message);
        return false;
    }
    return true;
}

void StimEdit::chLastSegAmplToggled(bool on)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (ChannelRec* c = editable() ? chan() : nullptr) {
        c->lastSegAmpl = on;
        recheck();
    }
}

void StimEdit::chDoWriteToggled(bool on)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (ChannelRec* c = editable() ? chan() : nullptr) {
        c->write = on;
        recheck();
    }
}

void StimEdit::chLeakHoldModeChanged(int index)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    if (ChannelRec* c = editable() && index >= 0 ? chan() : nullptr) {
        c->leakHoldMode = uint8_t(index);
        recheck();
    }
}

void StimEdit::chBreakModeChanged(int index)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || index < 0)
        return;
    // The mode is stored only while editing is allowed, but the level box below follows the index
    // in either case, so it is also right when the panels are merely being filled.
    if (editable())
        c->breakMode = uint8_t(index);
    ui->chBreakLevel->setEnabled(index != 0);
}

void StimEdit::chRelativeToggled(bool on)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || !editable())
        return;
    // Levels relative to the holding need an analog output scaled without a lookup table.
    if (on && (c->daMode != AnalogOutput || (c->flags & ChannelFlag::DaScaling))) {
        // The second run takes the off path, which clears the flag and rechecks, so this run can
        // simply return.
        ui->chRelative->setChecked(false);   // re-enters with false
        return;
    }
    c->flags = on ? uint16_t(c->flags | ChannelFlag::Relative) : uint16_t(c->flags & ~ChannelFlag::Relative);
    recheck();
}

void StimEdit::chFileTemplToggled(bool on)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    if (!c || filling)
        return;
    // A template replaces levels: not for bit outputs, none, or with leak pulses.
    if (on && (c->daMode == NoStimulus || c->daMode == DigitalOutput || c->leakPulsesOn)) {
        ui->chFileTemplate->setChecked(false);   // re-enters with false
        return;
    }
    c->flags = on ? uint16_t(c->flags | ChannelFlag::FileTemplate) : uint16_t(c->flags & ~ChannelFlag::FileTemplate);
    ui->chFileTemplateEdit->setVisible(on && !reviewMode);
    // The flag is stored before the template editor opens, and recheck comes last, so that it sees
    // the outcome of the editing.
    if (on && !reviewMode)
        editFileTemplate();
    recheck();
}

void StimEdit::chAdcChanged(int index)
{
    noteRun(__func__);
    const EditRedraw redraw(this);
    ChannelRec* c = chan();
    // Digital and computed inputs use other numbers, so the list of analog inputs must not
    // overwrite theirs.
    if (!c || !editable() || index < 0 || c->adMode != AnalogInput)
        return;
    c->adChannel = int16_t(index);
    clampLinkedChannel();
    revalidate();
    ui->channelView->viewport()->update();
    // The amplifier's monitors name their own unit; other inputs keep what the user typed.
    QString unit;
    if (HwInfo::isVoltageInputChannel(index))
        unit = QStringLiteral("V");
    else if (HwInfo::isCurrentInputChannel(index))
        unit = QStringLiteral("A");
    // Without a known unit the handler ends here, which leaves the typed text in both record and
    // box.
    if (unit.isEmpty())
        return;
    setText(c->adUnit, int(sizeof c->adUnit), unit);
    const QSignalBlocker block(ui->chAdcUnit);
    ui->chAdcUnit->setText(unit);
}
