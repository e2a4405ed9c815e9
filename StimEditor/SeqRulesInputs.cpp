// The sequence rules' side of the computed inputs: LockIn and chirp traces take their
// compression and unit from the stimulus channel they analyse, photometry inputs from the
// light source's cycle.
#include "StimEditor/SeqRules.h"

#include "acquisition/StimSweep.h"
#include "base/LegacyText.h"
#include "base/ScalarMath.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Stim;
using namespace Stim::ChannelFlag;

namespace SeqRules {

namespace {

// The field is rewritten whole, so it always ends in a zero byte, and an empty unit clears it.
void setUnit(ChannelRec* r, const QString& unit)
{
    // Stored as the core reads it (legacy conversion), cut before a character that would
    // not fit whole.
    QByteArray bytes = StringToLegacyText(unit);
    int keep = int(sizeof r->adUnit) - 1;
    if (bytes.size() > keep) {
        // bytes[keep] is the first byte to be dropped. While it has the bit pattern of a UTF-8
        // continuation byte, the cut would split a character, so it moves left to that character's
        // lead byte.
        while (keep > 0 && (uint8_t(bytes[keep]) & 0xC0) == 0x80)
            --keep;
        bytes.truncate(keep);
    }
    std::memset(r->adUnit, 0, sizeof r->adUnit);
    std::memcpy(r->adUnit, bytes.constData(), size_t(bytes.size()));
}

// Indices count from 1. A link of 0, or one past the last channel, gives nullptr, which callers
// must test for.
TreeNode channelAt(TreeNode seq, int index)
{
    return index >= 1 && index <= Tree::childCount(seq) ? Tree::childNode(seq, index) : nullptr;
}

}  // namespace

QString LockInUnit(int code, bool vc)
{
    switch (code) {
    case 1:
    case 8:
        return QStringLiteral("F");
    case 7:
        return vc ? QStringLiteral("A") : QStringLiteral("V");
    case 11:
        return QString(QChar(0x00B0));
    // The lock-in turns the detected pair into the admittance and the impedance their names
    // say in either clamp mode; only the kinds taken from the pair as it is (in current clamp
    // an impedance) change their unit with the clamp.
    case 4:
    case 5:
    case 10:
        return QStringLiteral("S");
    case 12:
    case 13:
    case 14:
        return QString(QChar(0x03A9));
    // Within 1..14 this leaves codes 2, 3, 6 and 9, whose unit turns with the clamp mode.
    default:
        return vc ? QStringLiteral("S") : QString(QChar(0x03A9));
    }
}

// Compression is set so that one stored value covers a whole number of stimulus cycles. This may
// also write to the stimulus channel's record, not just to the input's.
void SetupLockInInput(TreeNode seq, TreeNode ch, int waveKind)
{
    ChannelRec* r = chanRec(ch);
    const SequenceRec* q = seqRec(seq);
    r->leakStore = 0;
    r->compressFlags = 1;
    r->compressSkip = 0;
    r->compressOffset = 0;
    const int code = r->adChannel;
    // Code 7 keeps each sample, so no cycle is looked up and the stimulus channel stays untouched.
    if (code == 7) {
        r->compressFactor = 1;
    } else {
        TreeNode stim = StimSweep::ChannelStimChannel(ch, seq);
        // Without a stimulus channel the input's own record supplies cycle and average.
        ChannelRec* s = stim ? chanRec(stim) : r;
        // The corrected average is stored back, since a value below 1 would bring the factor to
        // zero or below.
        s->lockInAverage = std::max(1, s->lockInAverage);
        const bool squareCycle = waveKind == 1 && !(s->sineKind == 2 && s->squareKind == 2);
        const double cycle = squareCycle ? s->squareCycle : s->sineCycle;
        // The cycle is rounded to whole samples before averaging: a 10 ms cycle at 0.1 ms per
        // sample with an average of 3 gives 100 * 3 = 300.
        double factor = q->sampleInterval > 0 ? RoundHalfAway(cycle / q->sampleInterval) * s->lockInAverage : 1;
        if (!std::isfinite(factor) || factor < 1)
            factor = 1;
        // A double beyond the int range has no defined conversion, hence the cap; NaN and infinity
        // have already become 1 above.
        r->compressFactor = int(std::min(factor, 2147483647.0));
    }
    // For a code outside 1..14 the unit already in the record stays.
    if (code >= 1 && code <= 14)
        setUnit(r, LockInUnit(code, r->amplMode != 2));
    // A trace-math text with ";" after its first character keeps what starts at the ";".
    char* text = r->buildInstruction;
    // Terminated first, so that the string searches below cannot run past the array.
    text[sizeof r->buildInstruction - 1] = 0;
    if (const char* semi = text[0] ? std::strchr(text + 1, ';') : nullptr)
        std::memmove(text, semi, std::strlen(semi) + 1);
}

// A link counts only if it points to a channel flagged Wavelength; otherwise the lowest flagged
// channel is taken, and only when search is set. dac may be set even when the result is false, so
// go by the return value.
bool FindWavelengthDac(TreeNode seq, TreeNode ch, TreeNode& dac, bool search, QString& message)
{
    ChannelRec* r = chanRec(ch);
    dac = nullptr;
    TreeNode linked = channelAt(seq, r->linkedChannel);
    if (linked && (chanRec(linked)->flags & Wavelength))
        dac = linked;
    for (int c = 1; !dac && search && c <= Tree::childCount(seq); ++c)
        if (chanRec(Tree::childNode(seq, c))->flags & Wavelength)
            dac = Tree::childNode(seq, c);
    if (!dac) {
        message = QStringLiteral("DA channel with activated \"use for Wavelength\" not found!");
        return false;
    }
    // The light source's channel must hold the segments its cycle is made of.
    const int count = Tree::childCount(dac);
    if (count < chanRec(dac)->photoSegments) {
        message = QStringLiteral("Photometry: The stimulus has %1 segments but requires at least %2.")
                      .arg(count)
                      .arg(chanRec(dac)->photoSegments);
        return false;
    }
    // Written only after both checks, so a failure leaves the old link in place.
    r->linkedChannel = Tree::nodeIndex(dac);
    return true;
}

// Forbidden increments and scan rates are zeroed and reported without failing the run; a missing
// or too short segment ends it, with total holding only the part summed so far.
bool PhotoCycleLength(TreeNode seq, TreeNode dac, double& total, const Limits& lim, const Hooks& h)
{
    total = 0;
    const SequenceRec* q = seqRec(seq);
    const int n = chanRec(dac)->photoSegments;
    for (int i = 1; i <= n; ++i) {
        if (i > Tree::childCount(dac)) {
            if (h.error)
                h.error(QStringLiteral("Photometry stimulus: too few segments."));
            return false;
        }
        TreeNode seg = Tree::childNode(dac, i);
        SegmentRec* s = segRec(seg);
        if (s->durInc != 0) {
            s->durInc = 0;
            if (h.error)
                h.error(QStringLiteral("Photometry stimulus: no segment duration increment allowed!"));
        }
        if (s->scanRate != 0) {
            s->scanRate = 0;
            if (h.error)
                h.error(QStringLiteral("Photometry stimulus: scan rate not allowed!"));
        }
        // Measured after the resets above, so that total describes the repaired segment.
        const double d = StimSweep::SegmentDuration(1, seq, dac, seg);
        // Only the first two segments are held to the dead time. With 2 ms dead time and 0.1 ms
        // per sample, a 2 ms segment fails and a 3 ms one passes.
        if (lim.photometry && i <= 2 && d <= lim.photoDeadTime + q->sampleInterval) {
            if (h.error)
                h.error(QStringLiteral("Photometry stimulus: segment must be longer than dead time!"));
            return false;
        }
        total += d;
    }
    return true;
}

void SetupPhotoInput(TreeNode seq, TreeNode ch, const Limits& lim, const Hooks& h)
{
    ChannelRec* r = chanRec(ch);
    const SequenceRec* q = seqRec(seq);
    TreeNode dac = channelAt(seq, r->linkedChannel);
    double cycle = 0;
    if (dac)
        PhotoCycleLength(seq, dac, cycle, lim, h);
    // One stored value per light cycle. With no linked channel cycle is 0, and the factor falls
    // back to 1.
    const double factor = q->sampleInterval > 0 ? RoundHalfAway(cycle / q->sampleInterval) : 1;
    r->compressFactor = std::isfinite(factor) && factor >= 1 ? int(std::min(factor, 2147483647.0)) : 1;
    r->compressFlags = 3;
    r->compressSkip = 0;
    r->compressOffset = 0;
    r->leakStore = 0;
    setUnit(r, QString());
    const int kind = r->photoTrace;
    // These two kinds are computed from other traces, so they read no AD channel and need no
    // window within the cycle.
    if (kind == 4 || kind == 5) {
        r->adMode = VirtualTrace;
        r->adChannel = 0;
        if (kind == 5)
            setUnit(r, QStringLiteral("M"));
        return;
    }
    r->adMode = AnalogInput;
    r->adChannel = int16_t(lim.photoAdc);
    if (!dac || kind < 1 || kind > Tree::childCount(dac) || q->sampleInterval <= 0)
        return;
    double upTo = 0, own = 0;
    for (int i = 1; i <= kind; ++i) {
        own = StimSweep::SegmentDuration(1, seq, dac, Tree::childNode(dac, i));
        upTo += own;
    }
    // Skip drops all of the cycle but the segment's part after the dead time; offset shifts the
    // window to that segment's end. For segments of 4 and 6 ms, 1 ms dead time and 0.1 ms samples,
    // the factor is 100: kind 1 gets skip 70 and offset -60, kind 2 gets skip 50 and offset 0.
    const int skip = int(RoundHalfAway((cycle - (own - lim.photoDeadTime)) / q->sampleInterval));
    const int offset = int(RoundHalfAway((upTo - cycle) / q->sampleInterval));
    // The engine takes -skip <= offset <= 0.
    r->compressSkip = std::clamp(skip, 0, std::max(0, r->compressFactor - 1));
    // Uses the skip as already clamped, so the two assignments must keep this order.
    r->compressOffset = std::clamp(offset, -r->compressSkip, 0);
}

bool CheckPhotoChannel(TreeNode seq, TreeNode ch, bool requireProperties, bool search, QString& message,
                       const Limits& lim, const Hooks& h)
{
    const int kind = chanRec(ch)->photoTrace;
    const int index = Tree::nodeIndex(ch);
    // Gives the lowest index below upTo whose channel has the wanted kind, or 0 if there is none.
    auto before = [&](int wanted, int upTo) {
        for (int c = 1; c < upTo; ++c)
            if (chanRec(Tree::childNode(seq, c))->photoTrace == wanted)
                return c;
        return 0;
    };
    if (kind == 4 || kind == 5) {
        // With W1 at 1, W2 at 2 and this channel at 3, w2 is 2 and the search for W1 covers
        // channel 1 only.
        const int w2 = before(2, index);
        if (!w2) {
            message = QStringLiteral("Preceding \"Photo_W2\" channel not found!");
            return false;
        }
        if (!before(1, w2)) {
            message = QStringLiteral("\"Photo_W1\" channel must precede \"Photo_W2\"!");
            return false;
        }
    }
    TreeNode dac = nullptr;
    if (!FindWavelengthDac(seq, ch, dac, search, message))
        return false;
    const int segments = chanRec(dac)->photoSegments;
    if (requireProperties && segments <= 0) {
        message = QStringLiteral("Photometry Properties of the DA-channel are not defined!");
        return false;
    }
    if (kind >= 1 && kind <= 3 && Tree::childCount(dac) < kind) {
        message = QStringLiteral("The stimulus has %1 segments but \"Photo_W%2\" requires at least %2.")
                      .arg(Tree::childCount(dac))
                      .arg(kind);
        return false;
    }
    // Must follow FindWavelengthDac, because the setup finds the light source through the link
    // stored there.
    SetupPhotoInput(seq, ch, lim, h);
    return true;
}

bool FixDataStartTime(TreeNode seq, const Hooks& h)
{
    SequenceRec* q = seqRec(seq);
    TreeNode first = Tree::childCount(seq) > 0 ? Tree::childNode(seq, 1) : nullptr;
    if (!first || q->dataStartSegment < 1 || q->dataStartSegment > Tree::childCount(first))
        return false;
    TreeNode seg = Tree::childNode(first, q->dataStartSegment);
    const SegmentRec* s = segRec(seg);
    double e = s->duration;
    // When the duration can vary, the shortest sweep decides: 10, 8 and 6 ms give 6 ms. Otherwise
    // the stored duration serves.
    if (q->useScanRates || s->durIncFactor != 1 || s->durInc != 0)
        for (int n = 1; n <= q->sweeps; ++n)
            e = n == 1 ? StimSweep::SegmentDuration(n, seq, first, seg)
                       : std::min(e, StimSweep::SegmentDuration(n, seq, first, seg));
    // The latest start allowed is one sample before the segment's end: for 6 ms at 0.1 ms per
    // sample, a start at 7 ms moves to 5.9 ms.
    if (q->dataStartTime <= e - q->sampleInterval)
        return false;
    if (h.error)
        h.error(QStringLiteral("DataStartTime was corrected because it began after DataStartSegment."));
    q->dataStartTime = e - q->sampleInterval;
    return true;
}

}  // namespace SeqRules
