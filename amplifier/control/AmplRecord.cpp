/*
 * Converts amplifier state records between their stored bytes and KorvState. Reading picks the
 * decoder from the buffer's own tag, whereas writing picks the encoder from the current amplifier
 * kind. InitModule hooks the reader into the recording tree, so it has to run before older files
 * are converted. StoreLiveRecord takes the opposite way and writes the working state into a
 * series' state node.
 */
#include "amplifier/control/AmplRecord.h"

#include "amplifier/control/AmplRecordSwap.h"
#include "amplifier/control/KorvStorage.h"
#include "app/PState.h"
#include "base/LinkRegister.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

#include <cstring>

namespace AmplRecord {

// Null until a provider sets them; reading needs the first two together, writing only the third.
bool (*isVeskRecord)(const uint8_t* buffer, int32_t size) = nullptr;
bool (*readVesk)(const uint8_t* buffer, int32_t size, KorvState& record, bool swap) = nullptr;
bool (*writeVesk)(const KorvState& record, uint8_t* buffer, int32_t size) = nullptr;
QG_LINK_ENTRIES("AmplRecord", isVeskRecord, readVesk, writeVesk);

namespace {

constexpr int32_t kVeskKind = 3;
bool gInitialised = false;

bool IsAmplBuffer(const uint8_t* buffer, int32_t size)
{
    return buffer && size >= 3 && std::memcmp(buffer, "AMP", 3) == 0;
}

// The recording tree's Series records of older files: every series starts from a cleared
// record, so one without a known tag does not show the previous series' state.
void ConvertStoredAmplState(const uint8_t* block, uint8_t* state)
{
    static_assert(sizeof(KorvState) <= Puls::kAmplStateSize, "the record fits the series' state");
    std::memset(state, 0, Puls::kAmplStateSize);
    KorvState record{};
    // The block comes without a size, so the caller must supply kStoredSize readable bytes. A
    // refused block leaves the state all zero.
    if (ReadRecord(block, AmplRecordSwap::kStoredSize, record, false))
        std::memcpy(state, &record, sizeof record);
}

} // namespace

void InitModule()
{
    if (gInitialised)
        return;
    // Set before the work, so a nested call returns at once.
    gInitialised = true;
    KorvStorage::InitModule();
    // A converter installed earlier is kept.
    if (!PulsTree::links().convertStoredAmplState)
        PulsTree::links().convertStoredAmplState = ConvertStoredAmplState;
}

bool ReadRecord(const uint8_t* buffer, int32_t size, KorvState& record, bool swap)
{
    // The minimum size applies to every format, including the linked one.
    if (!buffer || size < AmplRecordSwap::kStoredSize)
        return false;
    if (AmplRecordSwap::IsKorvRecord(buffer, size) || IsAmplBuffer(buffer, size))
        return AmplRecordSwap::Read(buffer, size, record, swap);
    if (isVeskRecord && readVesk && isVeskRecord(buffer, size))
        return readVesk(buffer, size, record, swap);
    return false;
}

bool WriteRecord(const KorvState& record, uint8_t* buffer, int32_t size)
{
    // Kind 3 without a linked writer falls through to the common format.
    if (PState::AmplKind() == kVeskKind && writeVesk)
        return writeVesk(record, buffer, size);
    return AmplRecordSwap::Write(record, buffer, size);
}

bool IsAmplTagged(const KorvState& record)
{
    return std::memcmp(record.Tag, "AMP", 3) == 0;
}

// dst needs high + 1 bytes. A tag "AMPKORV" gives "KORV", or "KO" with high 2; an untagged record
// gives an empty text.
void TaggedName(const KorvState& record, char* dst, int32_t high)
{
    if (!dst || high < 0)
        return;
    int32_t n = 0;
    if (IsAmplTagged(record))
        for (int32_t i = 3; i < 8 && record.Tag[i] != 0 && n < high; ++i)
            dst[n++] = record.Tag[i];
    dst[n] = 0;
}

bool StoreLiveRecord(int32_t series)
{
    TreeNode node = AmpBndl::FindState(series, 1);
    if (!node)
        return false;
    KorvState record;
    {
        // The lock covers just the copy; the tag and board fields are then set on the copy,
        // leaving the working state unchanged.
        KorvStorage::WriteLock lock;
        record = KorvStorage::WorkingState();
    }
    char name[32] = {};
    PState::CopyAmplifierName(name, 31);
    std::memset(record.Tag, 0, sizeof record.Tag);
    std::memcpy(record.Tag, "AMP", 3);
    // Four characters at most: "KORV300" is stored as "AMPKORV", which leaves Tag[7] zero as the
    // terminator.
    for (int32_t i = 0; i < 4 && name[i] != 0; ++i)
        record.Tag[3 + i] = name[i];
    record.OptionLetter = static_cast<char>(Settings::values().amplVersion);
    record.AdBoardKind = Settings::values().adBoard;
    return AmplRecordSwap::Write(record, Amp::state(node)->AmplBlock, Amp::kAmplBlockSize);
}

} // namespace AmplRecord
