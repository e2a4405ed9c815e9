// The channel assignment and scaling half of the Configuration core dialog: the stimulus
// output, test trigger and monitor inputs, the parameter rows with their sources, and the
// scaling of AD and DA channels by factor, lookup table or equation.
#include "settings/SetupDialog.h"
#include "settings/SetupDialogInternal.h"

#include "base/ModDialog.h"
#include "base/ServiceHooks.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace SetupDialog {

using namespace ModDialog;
using namespace detail;

namespace {

// Holds what the dialog items edit when a setting cannot be bound directly. The Show functions
// fill it from the settings, and the Changed functions compare it with them and write back.
ChannelItems gChannels;

// The range of a float, used as the limits of number items that are edited as doubles.
constexpr double kMaxFloat = 3.402823466385288e38;

// Each row owns four consecutive slots, reached by adding kShow, kAdc, kValue or kScale to its
// first. The gain row has to stay at index 0, because GainTable passes that index to
// UpdateScaleButton. User rows start at 135 and lie 4 apart, which RecordOfRow and UserUnitChanged
// compute with. Their unit is null here and comes from the settings later.
const Row kRows[] = {
    {iIGainRow, "IGain", "Current Gain", true, "V/pA"},
    {iScaleRow, "Scale", "scale", false, ""},
    {iCSlowRow, "CSlow", "C-slow", true, "F"},
    {iRseriesRow, "Rseries", "R-series", true, "Ohm"},
    {iLeakCompRow, "LeakComp", "Leak Comp", true, "S"},
    {iRsValueRow, "RsValue", "Rs-value", true, "Ohm"},
    {iBandwidthRow, "Bandwidth", "Bandwidth", true, "Hz"},
    {iCellPotRow, "CellPot", "Cell Potential", false, "V"},
    {iTemperatureRow, "Temperature", "Temperature", false, "C"},
    {iPipPressRow, "PipPress", "Pipette Pressure", false, ""},
    {iPLPhaseRow, "PLPhase", "PL-Phase", false, "\xB0"},
    {135, "User1", "", false, nullptr},  {139, "User2", "", false, nullptr},
    {143, "User3", "", false, nullptr},  {147, "User4", "", false, nullptr},
    {151, "User5", "", false, nullptr},  {155, "User6", "", false, nullptr},
    {159, "User7", "", false, nullptr},  {163, "User8", "", false, nullptr},
    {167, "User9", "", false, nullptr},  {171, "User10", "", false, nullptr},
};
constexpr int kRowCount = int(sizeof kRows / sizeof kRows[0]);

DialogRecType& ChannelsDialog() { return Dialog(); }

void Redraw(int32_t slot)
{
    if (IsOpen())
        RefreshItem(ChannelsDialog(), slot);
}

// Maps any of a row's four slots back to its index in kRows, so one handler can serve every row.
// Slot 141, for instance, falls in 139 to 142 and gives the User2 row. A slot outside the rows
// gives -1, which callers test before indexing.
int RowIndexOf(int32_t slot)
{
    for (int r = 0; r < kRowCount; ++r)
        if (slot >= kRows[r].slot && slot < kRows[r].slot + 4)
            return r;
    return -1;
}

// In these families the channel lists keep their plain AD and DA names and the stimulus output can
// be chosen. In the others MarkAdList and MarkDaList label the monitor and stimulus channels.
bool FreeChannels()
{
    const uint8_t f = Family();
    return f == 1 || f == 2 || f == 4;
}

bool Several() { return hooks().severalAmplifiers && hooks().severalAmplifiers(); }

// Gives a DA channel its neutral name, unit and scaling back, both in the settings and in the I/O
// table. Call it with the old channel before the setting that names it is overwritten. A channel
// out of range is ignored.
void PlainDac(int n)
{
    if (n < 0 || n >= Settings::kDacChannels)
        return;
    Settings::DacTheoRec& a = V().dacTheo[n];
    std::snprintf(a.Title, sizeof a.Title, "Dac%d", n);
    std::strcpy(a.YUnit, "V");
    a.Factor = 1;
    a.Offset = 0;
    IoChannel& c = IoChannelTable()[n];
    // This copies the full size of c.title, so Title must be at least that large.
    std::memcpy(c.title, a.Title, sizeof c.title);
    std::strcpy(c.unit, "V");
    c.factor = 1;
    c.offset = 0;
}

// The AD counterpart of PlainDac. It also drops the lookup table name, but leaves Source and
// DoShow as they are.
void PlainAdc(int n)
{
    if (n < 0 || n >= Settings::kAdcChannels)
        return;
    Settings::UserParamRec& a = V().adcTheo[n];
    std::snprintf(a.Title, sizeof a.Title, "Adc%d", n);
    std::strcpy(a.YUnit, "V");
    a.Default = a.Value = a.Factor = 1;
    a.Offset = 0;
    a.LookupName[0] = 0;
    // The I/O table holds the DA channels first, so AD channel n sits kDacChannels entries further
    // on.
    IoChannel& c = IoChannelTable()[Settings::kDacChannels + n];
    std::memcpy(c.title, a.Title, sizeof c.title);
    std::strcpy(c.unit, "V");
    c.factor = 1;
    c.offset = 0;
}

// ---- stimulus output, inputs, scales ----

void VmembOutShow() { gChannels.vmembOut = uint8_t(V().holdOut); }
void VmembOutChanged()
{
    if (gChannels.vmembOut == uint8_t(V().holdOut))
        return;
    // The old output must lose its stimulus scaling while holdOut still names it.
    // SetMonitorChannels below then sets up the new one.
    PlainDac(V().holdOut);
    V().holdOut = gChannels.vmembOut;
    if (hooks().checkTestTrigger && !hooks().checkTestTrigger())
        Alert("Conflicting Test Trigger settings. Trigger disabled.");
    SetMonitorChannels();
}

void CurrentInShow() { gChannels.currentIn = uint8_t(V().currentIn); }
void VoltageInShow() { gChannels.voltageIn = uint8_t(V().voltageIn); }
void InputChanged()
{
    // Both input lists share this handler, so the current item decides which setting is meant.
    const bool current = CurrentItem() == iCurrentIn;
    const uint8_t now = current ? gChannels.currentIn : gChannels.voltageIn;
    int16_t& setting = current ? V().currentIn : V().voltageIn;
    if (now == uint8_t(setting) || now >= Settings::kAdcChannels)
        return;
    // Resets the channel being left. If the other input still uses it, SetMonitorChannels writes
    // that input's title and scaling into adcTheo again.
    PlainAdc(setting);
    setting = now;
    SetMonitorChannels();
}

void VCScaleChanged()
{
    // The stimulus output's factor is its reciprocal.
    if (V().vcStimScale == 0) {
        // The item is bound straight to vcStimScale, so the rejected zero is already in the
        // setting at this point.
        ModDialog::Undo(ChannelsDialog());
        Alert("VC Stim. Scale must not be 0!");
        return;
    }
    SetMonitorChannels();
}

// Without a hook the gain is 1 and the CC scale is shown exactly as stored.
double CcGain() { return hooks().ccGainFactor ? hooks().ccGainFactor() : 1.0; }
void CCScaleShow() { gChannels.ccScale = V().ccStimScale * CcGain(); }
void CCScaleChanged()
{
    V().ccStimScale = gChannels.ccScale;
    SetMonitorChannels();
}

// ---- test trigger ----

void TestTrigShow()
{
    // The list index counts from 0: 0 to 7 are the DA channels, 9 is off, 8 and 10 are separators,
    // and 11 onwards are the digital bits. Mode 3 with bit 4 therefore shows index 15, and mode 1
    // with channel 2 shows index 2.
    const uint8_t mode = V().testTrigMode;
    gChannels.testTrig = uint8_t(mode == 0 ? 9 : mode == 3 ? 11 + V().testTrigBit : V().testTrigChannel);
}

// Without the amplifier model: the trigger may not share the stimulus output.
bool TriggerFits()
{
    // With the hook present its verdict is final and the comparison below is not reached.
    if (hooks().checkTestTrigger)
        return hooks().checkTestTrigger();
    // Digital triggers cannot collide here, since the test looks at mode 1 alone, where the
    // trigger is a DA channel.
    const bool clash = V().testTrigMode == 1 &&
                       (V().testTrigChannel == V().holdOut || (hooks().isStimDac && hooks().isStimDac(V().testTrigChannel)));
    // A clash switches the trigger off before false is returned, so the caller has only to report
    // it and show the new state.
    if (clash) {
        V().testTrigMode = 0;
        V().testTrigChannel = 0;
    }
    return !clash;
}

void TestTrigChanged()
{
    // The list index is zero-based while the list entry functions count from 1, hence the index +
    // 1 in the check below.
    const int index = gChannels.testTrig;
    // Separators and entries beyond the list were not taken: nothing changed.
    if (index == Before().value.list.index || !ListEntryEnabled(ChannelsDialog(), iTestTrig, index + 1))
        return;
    if (index == 9) {
        V().testTrigMode = 0;
        V().testTrigChannel = 0;
    } else if (index <= 10) {
        V().testTrigMode = 1;
        V().testTrigChannel = int16_t(index);
    } else {
        // Digital entries begin at index 11, so index 15 selects bit 4. The channel is cleared
        // because mode 3 identifies the trigger by its bit.
        V().testTrigMode = 3;
        V().testTrigChannel = 0;
        V().testTrigBit = int16_t(index - 11);
    }
    // The check reads the trigger from the settings, so it has to run after they are written.
    if (!TriggerFits()) {
        Alert("Conflicting Test Trigger settings. Trigger disabled.");
        UpdateChannelLists(true);
    }
    // The check may have turned the trigger off, so the index is derived again from the settings
    // instead of keeping the user's choice.
    TestTrigShow();
    UpdateChannelLists(true);
}

// ---- parameter rows ----

Settings::UserParamRec& ChosenAdc()
{
    // The scale row serves all AD channels, one at a time. An out-of-range choice falls back to
    // channel 0, so the reference is valid in every case.
    const int n = gChannels.adcScale < Settings::kAdcChannels ? gChannels.adcScale : 0;
    return V().adcTheo[n];
}

// Handles a new AD source in any parameter row. The choice is already stored when this runs, so it
// is checked afterwards and put back if another user of that channel is found. Sources 0 to 15 are
// AD channels, 16 is the Default entry, and 17 is the amplifier entry in rows that have one.
void ChangeAdcSource()
{
    const int32_t item = CurrentItem();
    const int r = RowIndexOf(item);
    if (r < 0)
        return;
    Settings::UserParamRec* rec = RecordOfRow(kRows[r].slot);
    if (!rec)
        return;
    const uint8_t now = rec->Source;
    // The record already holds the new source; the previous one is known only from the saved item
    // value.
    const uint8_t old = uint8_t(Before().value.list.index);
    if (now == old)
        return;
    // The check covers all records including this one, and it tells the user about the clash
    // itself.
    if (!CheckAdcSources()) {
        rec->Source = old;
        Redraw(item);
        return;
    }
    // The row no longer reads from an AD channel, so the table of the old channel is released and
    // the row forgets its table name. A change from one AD channel to another skips this block.
    if (old < 16 && now >= 16) {
        if (hooks().markLookupTableUnused)
            hooks().markLookupTableUnused(old);
        rec->LookupName[0] = 0;
        // In the scale row the old source is itself an AD channel with a record of its own, so
        // that channel's scaling returns to 1 as well, in the settings and in the I/O table.
        if (kRows[r].slot == iScaleRow) {
            V().adcTheo[old].Default = V().adcTheo[old].Value = 1;
            IoChannel& c = IoChannelTable()[Settings::kDacChannels + old];
            c.factor = 1;
            c.offset = 0;
        }
    }
    state().ioRowsChanged = true;
    // Passing false refreshes the captions without clearing the table names of the other rows.
    UpdateScaleButtons(false);
    state().lookupTablesChanged = true;
}

// Adds one rule to ChangeAdcSource for the scale row: a channel may not scale itself. With AD-3
// chosen in the scale list, picking AD-3 as its source is refused before anything else is updated.
void ScaleAdcChanged()
{
    Settings::UserParamRec& rec = ChosenAdc();
    if (rec.Source == gChannels.adcScale) {
        ModDialog::Undo(ChannelsDialog());
        Beep();
        Alert("Adc Scale: ADC source cannot be the ADC itself!");
        return;
    }
    ChangeAdcSource();
}

void ScaleValueChanged()
{
    Settings::UserParamRec& rec = ChosenAdc();
    // The typed value is the channel's own factor only while the source is Default (16). It is
    // then copied to Value and to the I/O table, so that all three agree.
    if (rec.Source == 16 && rec.Default != Before().value.longReal) {
        rec.Value = rec.Default;
        IoChannelTable()[Settings::kDacChannels + gChannels.adcScale].factor = rec.Default;
    }
}

// Points the scale row at the record of the chosen AD channel. The items hold that record's
// address, so this must be repeated whenever adcScale changes. The row's button needs no new
// binding, because its handler looks the record up when pressed.
void BindScaleRow()
{
    Settings::UserParamRec& rec = ChosenAdc();
    BindItem(ChannelsDialog(), iScaleRow + kShow, &rec.DoShow, nullptr, nullptr);
    BindItem(ChannelsDialog(), iScaleRow + kAdc, &rec.Source, &ScaleAdcChanged, nullptr);
    BindItem(ChannelsDialog(), iScaleRow + kValue, &rec.Default, &ScaleValueChanged, nullptr);
}

void AdcScaleChanged()
{
    if (gChannels.adcScale >= Settings::kAdcChannels)
        gChannels.adcScale = 0;
    // Kept in the dialog state, from which BindChannelItems restores the choice.
    state().adcScaleChannel = gChannels.adcScale;
    Settings::UserParamRec& rec = ChosenAdc();
    // A record that names its own channel as source would break the rule ScaleAdcChanged keeps, so
    // it is turned into Default with factor 1 and offset 0.
    if (rec.Source == gChannels.adcScale) {
        rec.Source = 16;
        rec.Default = rec.Value = 1;
        rec.Offset = 0;
    }
    state().ioRowsChanged = true;
    // Bind before redrawing, or the items would still show the previous channel's record.
    BindScaleRow();
    for (int k = kShow; k <= kValue; ++k)
        Redraw(iScaleRow + k);
    UpdateScaleButtons(false);
}

// The gain is stored as the inverse of what the user sees. A Default of 1e-9 is shown as 1e-12 /
// 1e-9 = 0.001 V/pA, and a stored 0 is shown as 0 to avoid the division.
void GainShow()
{
    const double d = V().iGain.Default;
    gChannels.iGainValue = d == 0 ? 0 : 1e-12 / d;
}
void GainChanged()
{
    // The same formula inverts itself: 0.001 typed gives 1e-9 back. A typed 0 has no inverse and
    // leaves the stored gain as it was.
    if (gChannels.iGainValue != 0)
        V().iGain.Default = 1e-12 / gChannels.iGainValue;
}

// Tells which AD channel's lookup table a row works with. For the scale row that is the channel
// being scaled, for the others it is their source. The result can be 16 or more when the row reads
// no AD channel.
int SourceTable(int r)
{
    if (kRows[r].slot == iScaleRow)
        return gChannels.adcScale;
    const Settings::UserParamRec* rec = RecordOfRow(kRows[r].slot);
    return rec ? rec->Source : 16;
}

bool TableInUse(int adc) { return hooks().lookupTableInUse && hooks().lookupTableInUse(adc); }

// Sets a row's button caption to show whether a table or a factor is in force. With reset it also
// clears a table name that no longer applies. A hidden row is skipped entirely, so its table name
// survives even with reset. The button's Enabled flag is not touched.
void UpdateScaleButton(int r, bool reset)
{
    const int16_t s = kRows[r].slot;
    if (!Item(s + kShow) || !Item(s + kShow)->Visible)
        return;
    Settings::UserParamRec* rec = RecordOfRow(s);
    if (!rec)
        return;
    bool active;
    if (s == iScaleRow) {
        // The scale row also counts as active with source 16, since Default there means the
        // channel's own factor, which can still be replaced by a table. The other rows need a real
        // AD channel.
        active = rec->Source < 17;
    } else {
        active = rec->Source < 16;
        if (s == iIGainRow)
            active = active && FreeChannels();
    }
    ItemRecType* button = Item(s + kScale);
    if (active) {
        // The gain row is scaled by table alone, so its caption does not depend on the hook.
        const bool table = s == iIGainRow || TableInUse(SourceTable(r));
        std::strcpy(button->Text, table ? "table" : "scale");
        if (!table && reset)
            rec->LookupName[0] = 0;
    } else if (reset) {
        rec->LookupName[0] = 0;
    }
    Redraw(s + kScale);
}

void GainTable()
{
    if (V().iGain.Source >= 16) {
        Alert("The ADC to be used for input must be selected before!");
        return;
    }
    // Returns both monitor inputs to their Default source without a table before the gain's own
    // table is chosen.
    ResetMonitorInputs();
    if (hooks().selectLookupTable &&
        hooks().selectLookupTable("I-Gain Lookup Table", V().iGain.LookupName, 255, -1))
        state().lookupTablesChanged = true;
    // Index 0 is the gain row in kRows.
    UpdateScaleButton(0, true);
    state().ioRowsChanged = true;
    UpdateScaleButtons(false);
}

// Serves the scale button of every row except the gain row, which has GainTable. The user picks
// either a factor with an offset or a lookup table; any other answer leaves the scaling alone and
// just refreshes the button.
void ChooseAdcScaling()
{
    const int r = RowIndexOf(CurrentItem());
    if (r < 0)
        return;
    Settings::UserParamRec* rec = RecordOfRow(kRows[r].slot);
    if (!rec)
        return;
    const bool scaleRow = kRows[r].slot == iScaleRow;
    // This is the channel whose table is meant, which for the scale row differs from rec->Source.
    const int source = SourceTable(r);
    const int answer = ServiceHooks::Get().choice("Use Scaling factors or Lookup table?", "Scaling", "Lookup table",
                                                  "", TableInUse(source) ? 2 : 1);
    if (answer == 1) {
        // Release the table first: the closing UpdateScaleButton asks whether one is in use, and
        // if not it empties LookupName.
        if (hooks().markLookupTableUnused)
            hooks().markLookupTableUnused(source);
        // The board gives every AD channel the one input range: the offset is entered as it is kept.
        if (scaleRow)
            rec->Factor = rec->Default;
        double factor = rec->Factor;
        // The offset is stored relative to the factor but edited in counts. Factor 2 and offset
        // 0.5 are shown as 0.5 * 2 * 3200 = 3200 counts.
        double counts = rec->Offset * rec->Factor * 3200;
        const std::string title = std::string(rec->Title) + ":";
        if (hooks().queryTwo &&
            hooks().queryTwo(title.c_str(), "     Scale Factor", factor, "     Scale Offset", counts)) {
            if (factor == 0) {
                // The offset is entered in counts of the factor: a zero factor cannot take one.
                Alert("Scale Factor must not be 0!");
            } else {
                rec->Factor = factor;
                // Uses the new factor, so the entered counts keep their meaning. With 3200 counts
                // and a factor changed to 4, the stored offset becomes 3200 / 12800 = 0.25.
                rec->Offset = counts / (factor * 3200);
            }
        }
        if (scaleRow) {
            // The scale row displays Default, so the factor goes back there and into the I/O
            // table. If the query was cancelled, Factor still equals Default and the displayed
            // value does not change.
            rec->Default = rec->Value = rec->Factor;
            IoChannelTable()[Settings::kDacChannels + gChannels.adcScale].factor = rec->Factor;
        }
    } else if (answer == 2) {
        const std::string title = std::string(rec->Title) + " Lookup Table";
        if (hooks().selectLookupTable && hooks().selectLookupTable(title.c_str(), rec->LookupName, 255, source))
            state().lookupTablesChanged = true;
    }
    UpdateScaleButton(r, true);
}

// ---- DA scaling ----

Settings::DacTheoRec& ChosenDac()
{
    // As with ChosenAdc, an invalid choice yields channel 0 instead of reading past the array.
    const int n = gChannels.dacScale < Settings::kDacChannels ? gChannels.dacScale : 0;
    return V().dacTheo[n];
}

// Marks the work for UpdateDacScales, which later copies the factors to the I/O table.
void DacFactorChanged() { state().dacScalingChanged = true; }

void DacScaleChanged()
{
    if (gChannels.dacScale >= Settings::kDacChannels)
        gChannels.dacScale = 0;
    state().dacScaleChannel = gChannels.dacScale;
    SetDacRow();
}

namespace {
int gEquationDac = -1;  // the DA channel whose scaling equation the editor has open
}

// Receives the text from the equation editor. It uses the channel remembered when the editor was
// opened, because the user may have selected another one in the list since then.
void DacEquationAccepted(const char* text)
{
    const int n = gEquationDac;
    // Cleared before any test, so a second call without a newly opened editor finds -1 and changes
    // nothing.
    gEquationDac = -1;
    if (n < 0 || n >= Settings::kDacChannels || !text)
        return;
    Settings::DacTheoRec& dac = V().dacTheo[n];
    dac.DacMode = 2;
    // Text longer than the buffer is cut off, and the result is terminated.
    std::snprintf(dac.TextBuffer, sizeof dac.TextBuffer, "%s", text);
    state().dacScalingChanged = true;
    state().lookupTablesChanged = true;
    SetDacRow();
}

// TextBuffer has two uses: a table path in mode 1 and an equation in mode 2. Each branch therefore
// reads the old text only if the mode matches, and starts empty otherwise. Table and factor take
// effect here; an equation arrives later through DacEquationAccepted.
void ChooseDacScaling()
{
    Settings::DacTheoRec& dac = ChosenDac();
    const int n = gChannels.dacScale;
    // Preselects the button for the present mode. The buttons are numbered Equation 1, Lookup 2,
    // Scaling 3, whereas DacMode uses 2, 1 and 0 for them.
    const int def = dac.DacMode == 1 ? 2 : dac.DacMode == 2 ? 1 : 3;
    const int answer = ServiceHooks::Get().choice("Scale Dac output using:", "Equation", "Lookup", "Scaling", def);
    bool changed = false;
    if (answer == 1) {
        char* text = state().equationText;
        if (dac.DacMode == 2)
            std::memcpy(text, dac.TextBuffer, sizeof dac.TextBuffer);
        else
            text[0] = 0;
        const std::string title = "Scaling Equation of Dac-" + std::to_string(n) + ":";
        // The editor stays open while the window goes on; the accepted text comes back
        // through DacEquationAccepted for the channel chosen now.
        if (hooks().editEquation) {
            // Set before the editor is started, so the callback finds its channel even if it is
            // called straight away.
            gEquationDac = n;
            hooks().editEquation(title.c_str(), text, 255, &DacEquationAccepted);
        }
    } else if (answer == 2) {
        char path[256] = {0};
        // Both copies between path and TextBuffer move 256 bytes, so TextBuffer must not be
        // smaller than path.
        if (dac.DacMode == 1)
            std::memcpy(path, dac.TextBuffer, sizeof path);
        const std::string title = "Lookup Table for Dac-" + std::to_string(n);
        // DA channels are passed as negative numbers from -2 down, so Dac-0 is -2 and Dac-3 is -5.
        // This keeps them apart from AD channels, which count from 0, and from the gain table's
        // -1.
        if (hooks().selectLookupTable && hooks().selectLookupTable(title.c_str(), path, 255, -2 - n)) {
            dac.DacMode = 1;
            std::memcpy(dac.TextBuffer, path, sizeof path);
            changed = true;
        }
    } else if (answer == 3) {
        double factor = dac.Factor;
        const std::string title = "Dac-" + std::to_string(n) + ":";
        if (hooks().queryOne && hooks().queryOne(title.c_str(), "     Scale Factor", factor)) {
            dac.DacMode = 0;
            dac.Factor = factor;
            // The text has to go, because UpdateDacScales forces the factor to 1 for any channel
            // with a non-empty buffer.
            dac.TextBuffer[0] = 0;
            changed = true;
        }
    }
    // The equation branch leaves changed false, since nothing has been stored yet; its callback
    // sets the same flags.
    if (changed) {
        state().dacScalingChanged = true;
        state().lookupTablesChanged = true;
        SetDacRow();
    }
}

// ---- user parameter names ----

void UserNameChanged() { state().ioRowsChanged = true; }
// Copies the units of all user parameters to their value items, whichever unit field was edited.
void UserUnitChanged()
{
    for (int k = 0; k < Settings::kUserParams; ++k) {
        ItemRecType* value = Item(135 + 4 * k + kValue);
        // strncpy adds no terminator to a unit of 7 characters or more, so the field is zeroed
        // beforehand.
        std::memset(value->Unit, 0, sizeof value->Unit);
        std::strncpy(value->Unit, V().userParams[k].YUnit, 7);
        Redraw(135 + 4 * k + kValue);
    }
}

void NoProc() {}

} // namespace

namespace detail {

ChannelItems& Channels() { return gChannels; }

const Row* Rows(int& count)
{
    count = kRowCount;
    return kRows;
}

// Finds the settings record behind a row. It expects the row's first slot: 143 gives user
// parameter (143 - 135) / 4 = 2, while 145 gives null. For the scale row the result depends on the
// chosen AD channel, so a pointer kept from before a change of adcScale refers to the old channel.
Settings::UserParamRec* RecordOfRow(int16_t slot)
{
    Settings::Values& v = V();
    switch (slot) {
    case iIGainRow: return &v.iGain;
    case iScaleRow: return &ChosenAdc();
    case iCSlowRow: return &v.cSlow;
    case iRseriesRow: return &v.rSeries;
    case iLeakCompRow: return &v.gLeak;
    case iRsValueRow: return &v.rsValue;
    case iBandwidthRow: return &v.bandwidth;
    case iCellPotRow: return &v.cellPotential;
    case iTemperatureRow: return &v.temperature;
    case iPipPressRow: return &v.pipettePressure;
    case iPLPhaseRow: return &v.lockInExtPhase;
    // These three are single check boxes outside kRows, but they have records of the same type.
    case iPipRes: return &v.pipetteResistance;
    case iSealRes: return &v.sealResistance;
    case iNoise: return &v.rmsNoise;
    default:
        if (slot >= 135 && slot < 175 && (slot - 135) % 4 == 0)
            return &v.userParams[(slot - 135) / 4];
        return nullptr;
    }
}

// Creates the items with their captions and number formats. The lists are still empty and nothing
// is connected to the settings; FillChannelLists and BindChannelItems do that, and both need the
// items to exist.
void DefineChannelItems()
{
    DialogRecType& d = ChannelsDialog();
    InitItem(d, iVmembOut, kList, "VmembOut", true, "");
    InitItem(d, iVmembOutH, kLabel, "VmembOutH", false, "V-Membrane Out");
    InitItem(d, iTestTrig, kList, "TestTrig", true, "");
    InitItem(d, iTestTrigH, kLabel, "TestTrigH", false, "Test Trigger Out");
    InitItem(d, iCurrentIn, kList, "CurrentIn", true, "");
    InitItem(d, iCurrentInH, kLabel, "CurrentInH", false, "Current In");
    InitItem(d, iVoltageIn, kList, "VoltageIn", true, "");
    InitItem(d, iVoltageInH, kLabel, "VoltageInH", false, "Voltage In");
    InitItem(d, iVCScale, kDrag, "VCScale", true, "");
    SetItemNumber(d, iVCScale, "", kFixedMode, kLongReal, 8, 3, 0.001, -1, 1, 1.0, false, 0);
    InitItem(d, iVCScaleH, kLabel, "VCScaleH", false, "VC Stim. Scale");
    InitItem(d, iCCScale, kDrag, "CCScale", true, "");
    SetItemNumber(d, iCCScale, "A/mV", kEngineeringMode, kLongReal, 12, 6, 1, -kMaxFloat, kMaxFloat, 0.001, false, 0);
    InitItem(d, iCCScaleH, kLabel, "CCScaleH", false, "CC Stim. Scale");
    InitItem(d, iVoltInScale, kDrag, "VoltInScale", true, "");
    SetItemNumber(d, iVoltInScale, "", kFixedMode, kLongReal, 8, 3, 0.001, -1, 1, 1.0, false, 0);
    InitItem(d, iVoltInScaleH, kLabel, "VoltInScaleH", false, "Voltage In Scale");

    InitItem(d, iAdcScale, kList, "AdcScale", true, "");
    for (const Row& r : kRows) {
        // Item names are built from the row's name, for example IGainShow, IGainAdc, IGainValue
        // and IGainScale.
        const std::string n = r.name;
        InitItem(d, r.slot + kShow, kCheckBox, (n + "Show").c_str(), true, r.caption);
        InitItem(d, r.slot + kAdc, kList, (n + "Adc").c_str(), true, "");
        InitItem(d, r.slot + kValue, kDrag, (n + "Value").c_str(), true, "");
        // User rows have no fixed unit; BindChannelItems fills in the one from the settings.
        const char* unit = r.unit ? r.unit : "";
        SetItemNumber(d, r.slot + kValue, unit, kEngineeringMode, kLongReal, 7, 7, 1, -kMaxFloat, kMaxFloat, 1.0,
                      false, 0);
        InitItem(d, r.slot + kScale, kButton, (n + "Scale").c_str(), true, r.slot == iIGainRow ? "table" : "scale");
    }
    InitItem(d, iPipRes, kCheckBox, "PipRes", true, "Pipette Resist.");
    InitItem(d, iSealRes, kCheckBox, "SealRes", true, "Seal Resistance");
    InitItem(d, iNoise, kCheckBox, "Noise", true, "RMS Noise");
    InitItem(d, iDacScale, kList, "DacScale", true, "");
    InitItem(d, iDacFactor, kDrag, "DacFactor", true, "");
    SetItemNumber(d, iDacFactor, "", kEngineeringMode, kLongReal, 7, 7, 1, -kMaxFloat, kMaxFloat, 1.0, false, 0);
    InitItem(d, iDacTable, kButton, "DacTable", true, "scale");
    // Name and unit fields alternate, so user parameter k has its name at iUser1Name + 2k and its
    // unit right after it.
    for (int k = 0; k < Settings::kUserParams; ++k) {
        InitItem(d, iUser1Name + 2 * k, kEditText, ("User" + std::to_string(k + 1) + "Name").c_str(), true, "");
        InitItem(d, iUser1Name + 2 * k + 1, kEditText, ("User" + std::to_string(k + 1) + "Unit").c_str(), true, "");
    }
}

// Builds the list entries. Their order is part of the logic, because the handlers and the Mark
// functions address entries by position.
void FillChannelLists()
{
    DialogRecType& d = ChannelsDialog();
    FillDaList(d, iVmembOut, false, false, false, false, false);
    // This yields entries 1 to 8 for DA, 10 for off and 12 to 27 for the digital bits, matching
    // the indices in TestTrigShow and the first digital entry MarkDaList uses without a word
    // entry.
    for (int n = 0; n < 8; ++n)
        AppendListEntry(d, iTestTrig, ("DA-" + std::to_string(n)).c_str());
    AppendListEntry(d, iTestTrig, "-");
    AppendListEntry(d, iTestTrig, "off");
    AppendListEntry(d, iTestTrig, "-");
    for (int n = 0; n < 16; ++n)
        AppendListEntry(d, iTestTrig, ("Dig-" + std::to_string(n)).c_str());
    FillAdList(d, iCurrentIn, false, false);
    FillAdList(d, iVoltageIn, false, false);
    FillAdList(d, iAdcScale, false, false);
    FillDaList(d, iDacScale, false, false, false, false, false);
    for (const Row& r : kRows) {
        FillAdList(d, r.slot + kAdc, false, false);
        // Follows the 16 AD channels as entry 17, so choosing it stores source 16.
        AppendListEntry(d, r.slot + kAdc, "Default");
    }
    // Must come last: the amplifier name belongs at entry 18, directly after Default.
    RenewAmplifierEntries();
}

// Writes the amplifier's current name into the rows that offer it as a source. Once the entry
// exists it is renamed in place, so repeated calls do not lengthen the list.
void RenewAmplifierEntries()
{
    char name[32];
    AmplifierName(name, 31);
    for (const Row& r : kRows) {
        if (!r.amplifierEntry)
            continue;
        const ItemRecType* item = Item(r.slot + kAdc);
        if (item->v.list.MaxSelection >= 18)
            SetListEntry(ChannelsDialog(), r.slot + kAdc, 18, name);
        else
            AppendListEntry(ChannelsDialog(), r.slot + kAdc, name);
    }
}

// Connects the items to the settings and handlers. General bindings for all rows come first, and
// the gain and scale rows then replace theirs, so the order matters.
void BindChannelItems()
{
    DialogRecType& d = ChannelsDialog();
    ChannelItems& c = gChannels;
    // Restored before anything below calls ChosenAdc or ChosenDac, which depend on these two
    // values.
    c.adcScale = uint8_t(state().adcScaleChannel);
    c.dacScale = uint8_t(state().dacScaleChannel);
    BindItem(d, iVmembOut, &c.vmembOut, &VmembOutChanged, &VmembOutShow);
    BindItem(d, iTestTrig, &c.testTrig, &TestTrigChanged, &TestTrigShow);
    BindItem(d, iCurrentIn, &c.currentIn, &InputChanged, &CurrentInShow);
    BindItem(d, iVoltageIn, &c.voltageIn, &InputChanged, &VoltageInShow);
    BindItem(d, iVCScale, &V().vcStimScale, &VCScaleChanged, nullptr);
    BindItem(d, iCCScale, &c.ccScale, &CCScaleChanged, &CCScaleShow);
    BindItem(d, iVoltInScale, &V().vmonInScale, &SetMonitorChannels, nullptr);
    BindItem(d, iAdcScale, &c.adcScale, &AdcScaleChanged, nullptr);
    for (const Row& r : kRows) {
        // Not null for any row: RecordOfRow knows every first slot listed in kRows.
        Settings::UserParamRec* rec = RecordOfRow(r.slot);
        BindItem(d, r.slot + kShow, &rec->DoShow, &NoProc, nullptr);
        BindItem(d, r.slot + kAdc, &rec->Source, &ChangeAdcSource, nullptr);
        BindItem(d, r.slot + kValue, &rec->Default, nullptr, nullptr);
        BindItem(d, r.slot + kScale, nullptr, &ChooseAdcScaling, nullptr);
    }
    // The gain is edited through its inverse, so this replaces the direct binding to Default made
    // in the loop.
    BindItem(d, iIGainRow + kValue, &c.iGainValue, &GainChanged, &GainShow);
    SetItemNumber(d, iIGainRow + kValue, "V/pA", kEngineeringMode, kLongReal, 7, 7, 1, -kMaxFloat, kMaxFloat, 1.0, false, 0);
    BindItem(d, iIGainRow + kScale, nullptr, &GainTable, nullptr);
    // Replaces the loop's ChangeAdcSource with ScaleAdcChanged, which refuses a channel as its own
    // source, and attaches the value handler.
    BindScaleRow();
    BindItem(d, iPipRes, &V().pipetteResistance.DoShow, nullptr, nullptr);
    BindItem(d, iSealRes, &V().sealResistance.DoShow, nullptr, nullptr);
    BindItem(d, iNoise, &V().rmsNoise.DoShow, nullptr, nullptr);
    BindItem(d, iDacScale, &c.dacScale, &DacScaleChanged, nullptr);
    BindItem(d, iDacTable, nullptr, &ChooseDacScaling, nullptr);
    for (int k = 0; k < Settings::kUserParams; ++k) {
        SetItemBuffer(d, iUser1Name + 2 * k, V().userParams[k].Title, 31);
        BindItem(d, iUser1Name + 2 * k, V().userParams[k].Title, &UserNameChanged, nullptr);
        SetItemBuffer(d, iUser1Name + 2 * k + 1, V().userParams[k].YUnit, 7);
        BindItem(d, iUser1Name + 2 * k + 1, V().userParams[k].YUnit, &UserUnitChanged, nullptr);
        std::strncpy(Item(135 + 4 * k + kValue)->Unit, V().userParams[k].YUnit, 7);
    }
    // These two bring captions, enabled states and channel names in line with the settings; false
    // means no redraw of the lists.
    SetDacRow();
    UpdateChannelLists(false);
}

// Shows the chosen DA channel's scaling. It runs again after each change of channel or mode, since
// the factor item holds the address of one particular record.
void SetDacRow()
{
    Settings::DacTheoRec& dac = ChosenDac();
    static const char* const kCaptions[] = {"scale", "table", "equation"};
    std::strcpy(Item(iDacTable)->Text, kCaptions[dac.DacMode <= 2 ? dac.DacMode : 0]);
    BindItem(ChannelsDialog(), iDacFactor, &dac.Factor, &DacFactorChanged, nullptr);
    // The factor can be edited only in mode 0; with a table or an equation that text determines
    // the scaling.
    Item(iDacFactor)->Enabled = dac.DacMode == 0;
    Redraw(iDacTable);
    Redraw(iDacFactor);
}

} // namespace detail

// ---- list builders ----

void FillAdList(DialogRecType& d, int16_t slot, bool withOff, bool withDigital)
{
    ClearList(d, slot, "");
    for (int n = 0; n < 16; ++n)
        AppendListEntry(d, slot, ("AD-" + std::to_string(n)).c_str());
    // The separator and off take entries 17 and 18. If only withDigital is set, off is still added
    // but disabled.
    if (withOff || withDigital) {
        AppendListEntry(d, slot, "-");
        AppendListEntry(d, slot, "off");
        EnableListEntry(d, slot, 18, withOff);
    }
}

void FillDaList(DialogRecType& d, int16_t slot, bool withOff, bool withDigital, bool withClear, bool withWord,
                bool withTest)
{
    ClearList(d, slot, "");
    for (int n = 0; n < 8; ++n)
        AppendListEntry(d, slot, ("DA-" + std::to_string(n)).c_str());
    // The separator and off become entries 9 and 10, with off disabled unless it was asked for.
    if (withOff || withDigital) {
        AppendListEntry(d, slot, "-");
        AppendListEntry(d, slot, "off");
        EnableListEntry(d, slot, 10, withOff);
    }
    if (withDigital) {
        AppendListEntry(d, slot, "-");
        // The word entry and its separator shift Dig-0 from entry 12 to entry 14. MarkDaList must
        // be called with the same withWord, or it would rename the wrong entries.
        if (withWord) {
            AppendListEntry(d, slot, "Dig-out (word)");
            AppendListEntry(d, slot, "-");
        }
        for (int n = 0; n < 16; ++n)
            AppendListEntry(d, slot, ("Dig-" + std::to_string(n)).c_str());
    }
    // Clear all takes precedence over the test output. With off, digital and word entries present,
    // Test-DA lands at entry 31, the position MarkDaList enables or disables.
    if (withClear) {
        AppendListEntry(d, slot, "Clear all");
    } else if (withWord && withTest &&
               ((hooks().hasTestDac && hooks().hasTestDac()) || Family() == 3)) {
        AppendListEntry(d, slot, "-");
        AppendListEntry(d, slot, "Test-DA");
    }
}

void MarkAdList(DialogRecType& d, int16_t slot, bool refresh, bool freeChannels, bool reserveAmplifier)
{
    // Starts from plain names and enabled entries, so labels from an earlier channel assignment do
    // not linger.
    for (int n = 0; n < 16; ++n) {
        SetListEntry(d, slot, n + 1, ("AD-" + std::to_string(n)).c_str());
        EnableListEntry(d, slot, n + 1, true);
    }
    if (!freeChannels) {
        // Channels count from 0 and entries from 1. If both inputs share a channel, V-mon is
        // written last and stays.
        SetListEntry(d, slot, V().currentIn + 1, "I-mon");
        SetListEntry(d, slot, V().voltageIn + 1, "V-mon");
    }
    // Runs after the labels are in place, so the hook can override them.
    if (hooks().markAdcList)
        hooks().markAdcList(d, slot, reserveAmplifier);
    // The list may belong to another dialog, so it is redrawn only when it is part of this one and
    // this one is open.
    if (refresh && IsOpen() && &d == &Dialog())
        RefreshItem(d, slot);
}

void MarkDaList(DialogRecType& d, int16_t slot, bool refresh, bool freeChannels, bool markTrigger, bool withDigital,
                bool withWord, bool reserveAmplifier)
{
    // As in MarkAdList, the entries are restored first and then labelled.
    for (int n = 0; n < 8; ++n) {
        SetListEntry(d, slot, n + 1, ("DA-" + std::to_string(n)).c_str());
        EnableListEntry(d, slot, n + 1, true);
    }
    if (withDigital) {
        const int first = withWord ? 14 : 12;
        // Without a hook all 16 bits are offered. With 8 outputs, Dig-8 to Dig-15 remain visible
        // but cannot be chosen.
        const int outputs = hooks().digitalOutCount ? hooks().digitalOutCount() : 16;
        for (int n = 0; n < 16; ++n) {
            SetListEntry(d, slot, first + n, ("Dig-" + std::to_string(n)).c_str());
            EnableListEntry(d, slot, first + n, n < outputs);
        }
        EnableListEntry(d, slot, 31, hooks().hasTestDac && hooks().hasTestDac());
    }
    if (!freeChannels) {
        SetListEntry(d, slot, V().holdOut + 1, "Stim-out");
        if (markTrigger && V().testTrigMode != 0) {
            // Digital bit 4 without a word entry is entry 12 + 4 = 16; DA channel 2 is entry 3.
            const int entry = V().testTrigMode == 3 ? (withWord ? 14 : 12) + V().testTrigBit : V().testTrigChannel + 1;
            SetListEntry(d, slot, entry, "Trig-out");
        }
    }
    if (hooks().markDacList)
        hooks().markDacList(d, slot, reserveAmplifier);
    if (refresh && IsOpen() && &d == &Dialog())
        RefreshItem(d, slot);
}

// Adapts the dialog to the amplifier family and relabels every channel list. Call it after a
// change to the inputs, the stimulus output or the trigger, because the labels are derived from
// those settings.
void UpdateChannelLists(bool refresh)
{
    const bool free = FreeChannels();
    if (hooks().supportsElec3)
        hooks().supportsElec3();
    const uint8_t f = Family();
    // With several amplifiers the two monitor inputs cannot be chosen here.
    Item(iCurrentIn)->Enabled = !Several();
    Item(iVoltageIn)->Enabled = !Several();
    Item(iAutoFilter)->Enabled = f != 4;
    Item(iVCScale)->Enabled = f == 1 || f == 4;
    Item(iVoltInScale)->Enabled = f == 1 || f == 4;
    Item(iCCScale)->Enabled = f == 4;
    Item(iVmembOut)->Enabled = free;
    DialogRecType& d = Dialog();
    // The test-trigger list has the digital entries from entry 12 on; a trigger may not take
    // an amplifier's stimulus output nor a digital bit the board leaves to the amplifier.
    MarkDaList(d, iTestTrig, refresh, free, false, true, false, true);
    MarkDaList(d, iVmembOut, refresh, free, !free, false, false, false);
    MarkDaList(d, iDacScale, refresh, free, false, false, false, false);
    MarkAdList(d, iAdcScale, refresh, free, true);
    MarkAdList(d, iCurrentIn, refresh, free, false);
    MarkAdList(d, iVoltageIn, refresh, free, false);
    // The rows at 135 and 139, User1 and User2, are the two that do not ask for the amplifier's
    // channels to be reserved.
    for (const Row& r : kRows)
        MarkAdList(d, r.slot + kAdc, refresh, free, r.slot != 135 && r.slot != 139);
    // Keeps the board number within 3 to 5; anything else becomes 3.
    if (V().adBoardNo < 3 || V().adBoardNo > 5)
        V().adBoardNo = 3;
    const bool usb = V().adBoard == 3 || V().adBoard == 4;
    for (int e = 1; e <= 6; ++e) {
        SetListEntry(d, iBoardType, e, e <= 3 ? "PCI" : "USB");
        // The PCI entries stay disabled, and the USB entries 4 to 6 are enabled for board types 3
        // and 4.
        EnableListEntry(d, iBoardType, e, e > 3 && usb);
    }
    Item(iCompCtrl)->Visible = Item(iCompCtrl)->Enabled = f == 3;
    for (int32_t s : {int32_t(iElec3Mode), int32_t(iProbeSel), int32_t(iProbeSelH)})
        Item(s)->Visible = Item(s)->Enabled = f == 0;
    if (refresh && IsOpen())
        RefreshItem(d, iTestTrig);
}

// Writes name, unit and scaling of the monitor inputs and the stimulus output into the channel
// records. It has to follow every change of those channels or their scales. A channel out of range
// is skipped. If both inputs share a channel, the current input is written last and determines its
// record.
void SetMonitorChannels()
{
    Settings::Values& v = V();
    if (v.voltageIn >= 0 && v.voltageIn < Settings::kAdcChannels) {
        Settings::UserParamRec& a = v.adcTheo[v.voltageIn];
        std::snprintf(a.Title, sizeof a.Title, "VoltageIn");
        std::strcpy(a.YUnit, "V");
        a.Default = a.Value = v.vmonInScale;
        a.Factor = 1;
        a.Offset = 0;
        a.LookupName[0] = 0;
    }
    if (v.currentIn >= 0 && v.currentIn < Settings::kAdcChannels) {
        Settings::UserParamRec& a = v.adcTheo[v.currentIn];
        std::snprintf(a.Title, sizeof a.Title, "CurrentIn");
        std::strcpy(a.YUnit, "A");
        a.Default = a.Value = 1.000000000000001e-9;
        a.Factor = 1;
        a.Offset = 0;
        a.LookupName[0] = 0;
    }
    if (v.holdOut >= 0 && v.holdOut < Settings::kDacChannels) {
        Settings::DacTheoRec& a = v.dacTheo[v.holdOut];
        std::snprintf(a.Title, sizeof a.Title, "Stim-out");
        std::strcpy(a.YUnit, "V");
        // A zero scale has no reciprocal; the factor keeps its last value.
        if (v.vcStimScale != 0)
            a.Factor = 1 / v.vcStimScale;
        a.Offset = 0;
    }
    // Called last, so the hook finds all three records complete.
    if (hooks().updateMonitorChannels)
        hooks().updateMonitorChannels();
}

// Removes table and source from both monitor channels, leaving them on Default (16), and then
// relabels the lists.
void ResetMonitorInputs()
{
    for (int16_t n : {V().voltageIn, V().currentIn}) {
        if (n < 0 || n >= Settings::kAdcChannels)
            continue;
        V().adcTheo[n].LookupName[0] = 0;
        V().adcTheo[n].Source = 16;
        if (hooks().markLookupTableUnused)
            hooks().markLookupTableUnused(n);
    }
    UpdateChannelLists(true);
}

// Verifies that no AD channel is used twice. The first clash found is reported to the user and
// gives false; the settings are left alone, so the caller has to restore the old source.
bool CheckAdcSources()
{
    Settings::Values& v = V();
    bool used[16] = {};
    int clash = -1;
    // Sources of 16 and above are not AD channels and may repeat. After the first clash further
    // marks are ignored, so the message names that channel.
    auto mark = [&](int channel) {
        if (clash >= 0 || channel < 0 || channel >= 16)
            return;
        if (used[channel])
            clash = channel;
        used[channel] = true;
    };
    const Settings::UserParamRec* order[] = {&v.pipettePressure, &v.sealResistance, &v.pipetteResistance, &v.rmsNoise,
                                             &v.temperature,     &v.rsValue,        &v.gLeak,            &v.rSeries,
                                             &v.cSlow,           &v.lockInExtPhase};
    for (const Settings::UserParamRec* r : order)
        mark(r->Source);
    for (const Settings::UserParamRec& r : v.userParams)
        mark(r.Source);
    mark(v.cellPotential.Source);
    mark(v.bandwidth.Source);
    mark(v.iGain.Source);
    // A channel scaled by another one occupies both. If AD-5 has source 2, channels 5 and 2 are
    // marked, and a C-slow row that also reads AD-2 makes AD-2 the clash. Channels on Default are
    // not marked.
    for (int i = 0; i < 16 && clash < 0; ++i)
        if (v.adcTheo[i].Source < 16) {
            mark(i);
            mark(v.adcTheo[i].Source);
        }
    if (clash < 0)
        return true;
    Beep();
    Alert(("AD-" + std::to_string(clash) + " is already used!").c_str());
    return false;
}

void UpdateScaleButtons(bool reset)
{
    static const int16_t kOrder[] = {iScaleRow, iIGainRow, 135, 139, 143, 147, 151, 155, 159, 163, 167, 171,
                                     iCellPotRow, iBandwidthRow, iTemperatureRow, iCSlowRow, iRseriesRow,
                                     iRsValueRow, iLeakCompRow, iPLPhaseRow, iPipPressRow};
    // May be called before the dialog has items, when there is no button to update.
    if (!Dialog().Items)
        return;
    // Every slot listed above is the first of a row in kRows, so the index is never -1.
    for (int16_t s : kOrder)
        UpdateScaleButton(RowIndexOf(s), reset);
}

// Copies the DA factors to the I/O table if a change was flagged since the last call, and does
// nothing otherwise.
void UpdateDacScales()
{
    if (!state().dacScalingChanged)
        return;
    state().dacScalingChanged = false;
    for (int n = 0; n < Settings::kDacChannels; ++n) {
        // Stimulus outputs are passed over, so their entries in the I/O table are left as they
        // are.
        if (hooks().isStimDac && hooks().isStimDac(n))
            continue;
        Settings::DacTheoRec& dac = V().dacTheo[n];
        // A table path or an equation does the scaling, so the plain factor is set to 1, in the
        // settings too, and is not applied on top.
        if (dac.TextBuffer[0] != 0)
            dac.Factor = 1;
        IoChannelTable()[n].factor = dac.Factor;
    }
}

} // namespace SetupDialog
