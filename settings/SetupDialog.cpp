// The Configuration core dialog: items, limits, hardware and extension switches, files and
// names, I/O control values, analysis sizes, the channel description defaults and the
// re-validation of the trace slots.
#include "settings/SetupDialog.h"

#include "base/LinkRegister.h"
#include "settings/AutoName.h"
#include "settings/Settings.h"
#include "settings/SetupDialogInternal.h"

#include "app/PState.h"
#include "base/CoreEntries.h"
#include "base/DialogText.h"
#include "base/ModDialog.h"
#include "base/ServiceHooks.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <string>

namespace SetupDialog {

using namespace ModDialog;
using namespace detail;

namespace {

// Makes InitModule run its body once, however many callers ask for it.
bool gInitialised = false;
DialogRecType gDialog;
// Indexed directly by slot number, so the extra element makes kItemCount itself a valid slot.
// OpenDialog hands the array to ModDialog::Init and Item() reads from it without a range check.
ItemRecType* gItems[kItemCount + 1];
State gState;
// The DAC rows come first and the ADC rows follow from index kDacChannels on;
// CopyChannelDescriptions relies on this layout.
IoChannel gIo[kIoChannels];

// Own storage of the general, hardware and file items.
struct Own {
    // List items work with a zero-based entry index, while the settings keep type codes, counts or
    // sizes. These bytes hold the index; the Show handlers derive it from the settings and the
    // Changed handlers translate it back. OpenDialog clears the whole struct with memset, so it
    // must stay plain data.
    uint8_t maxFFT, amplifier, adBoard, boardType, demoMode, imaging, photo, probeSel;
    uint8_t amplVisible[8];
    uint8_t shownIOValues, valNameIndex;
    // Buttons need a variable to bind to as well: 0 to 3 serve the four save and default buttons,
    // 4 the data path and 5 the equations file.
    uint8_t buttons[8];
    char username[80];
    // A double because the item is a kLongReal number, while the setting is a 64-bit integer;
    // MaxFileShow and MaxFileChanged convert between them.
    double maxFile;
} gOwn;

// The position is the list index, so the order must match the entries that FillLists appends to
// iMaxFFT.
const int32_t kFFTSizes[] = {1024, 4096, 16384, 65536, 262144};

// The one range of each limit, shared by the item, the window and the check.
constexpr int32_t kMinPoints = 16382;
// Must not exceed kMaxStimPoints: CheckLimits raises the stimulus points to the sample points as
// its last step and does not test the upper stimulus limit again.
constexpr int32_t kMaxSamplePoints = 104857600;
constexpr int32_t kMaxStimPoints = 419430400;

DialogRecType& D() { return gDialog; }

// Does nothing while the dialog is closed, so code that also runs without the window, such as
// CheckNameDescriptor, can call it freely.
void Refresh(int32_t slot)
{
    if (IsOpen())
        RefreshItem(D(), slot);
}
void RereadAll()
{
    if (IsOpen())
        ModDialog::Refresh(D());
}

// The entry order is shared with kTypes in ChangeAmplifier and with the fallback switch in
// AmplifierShow. Moving or inserting an entry means changing all three.
const char* const kAmplifierEntries[] = {"KORV 5 USB Amplifier", "KORV 5 USB 3.0 Amplifier",
                                         "KORV 300 Remote", "KORV 300 Local", "Vesk 40 Amplifier",
                                         "Telegraphing Amplifier"};

// ---- limits ----

void LimitChanged()
{
    // One handler serves three rows, so the current item decides which setting is compared with
    // which remembered value.
    const int32_t i = CurrentItem();
    const int32_t now = i == iMaxTraces ? V().maxStimTraces : i == iMaxStim ? V().maxStimPoints : V().maxSamplePoints;
    int32_t& last = i == iMaxTraces ? gState.lastMaxStimTraces
                  : i == iMaxStim   ? gState.lastMaxStimPoints
                                    : gState.lastMaxSamplePoints;
    // An edit that ends on the remembered value must not trigger the check or ask for a restart.
    if (now == last)
        return;
    // The check may change a limit other than the edited one. Raising the sample points to
    // 20000000 while the stimulus points are 16384000 lifts the latter to 20000000 too. That is
    // why all three values are remembered again and the whole window is reread.
    CheckLimits(true);
    gState.lastMaxSamplePoints = V().maxSamplePoints;
    gState.lastMaxStimPoints = V().maxStimPoints;
    gState.lastMaxStimTraces = V().maxStimTraces;
    gState.restartNeeded = true;
    RereadAll();
}

// Only sets the flag; the user is told once, when MayClose runs, and not after each edit.
void SetRestart() { gState.restartNeeded = true; }

void MaxFFTChanged()
{
    // Entry 2 gives 16384, for example. An index beyond the table falls back to the smallest size
    // instead of reading past the array.
    V().maxFFTSamples = gOwn.maxFFT < 5 ? kFFTSizes[gOwn.maxFFT] : 1024;
}
void MaxFFTShow()
{
    // A stored size that is not in the table is shown as the first entry, but the setting itself
    // keeps its value until the user picks something.
    gOwn.maxFFT = 0;
    for (uint8_t k = 1; k < 5; ++k)
        if (V().maxFFTSamples == kFFTSizes[k])
            gOwn.maxFFT = k;
}

// ---- hardware ----

void AmplifierShow()
{
    // Without the hook this is the inverse of kTypes in ChangeAmplifier: type 6 gives entry 2,
    // type 0 gives entry 4. Type 1 and types without an entry of their own share entry 0.
    gOwn.amplifier = uint8_t(hooks().amplifierListIndex ? hooks().amplifierListIndex() : [] {
        switch (V().activeAmpl) {
        case 0: return 4;
        case 2: return 1;
        case 6: return 2;
        case 7: return 3;
        case 10: return 5;
        default: return 0;
        }
    }());
}

void DemoModeShow()
{
    // Only state 0, or a missing hook, counts as running without hardware. A negative state leaves
    // the box unchecked although BoardOpen also reports false for it.
    gOwn.demoMode = (hooks().boardState ? hooks().boardState() : 0) == 0 ? 1 : 0;
}

bool YesNo(const char* text, bool defaultYes)
{
    // The choice is numbered from 1 in button order, so any result other than 1 counts as No.
    return ServiceHooks::Get().choice(text, "Yes", "No", "", defaultYes ? 1 : 2) == 1;
}

bool BoardOpen() { return hooks().boardState && hooks().boardState() > 0; }

void NormalizeBoardNo()
{
    // The board number doubles as the zero-based index into the iBoardType list, where 3 to 5 are
    // the USB entries. Anything else, including a stored PCI number, becomes 3.
    if (V().adBoardNo < 3 || V().adBoardNo > 5)
        V().adBoardNo = 3;
    const bool usb = V().adBoard == 3 || V().adBoard == 4;
    // EnableListEntry counts from 1, so entries 4 to 6 here are the board numbers 3 to 5. The PCI
    // entries stay disabled whatever the board kind.
    for (int e = 1; e <= 6; ++e)
        EnableListEntry(D(), iBoardType, e, e > 3 && usb);
}

void DropHardware(const char* question)
{
    // The question appears only while a board is open, and No is the default. Declining leaves the
    // hardware as it is.
    if (BoardOpen() && YesNo(question, false) && hooks().restartRemoteAmplifiers)
        hooks().restartRemoteAmplifiers();
}

void InitializeHardware(bool hardware)
{
    if (hooks().initializeForBoard)
        hooks().initializeForBoard(hardware, true);
}

void ChangeAmplifier()
{
    // Maps the list index to the amplifier type: entry 0 is type 1, entry 4 is type 0. The order
    // must match kAmplifierEntries.
    static const uint8_t kTypes[] = {1, 2, 6, 7, 0, 10};
    if (gOwn.amplifier > 5)
        return;
    const uint8_t type = kTypes[gOwn.amplifier];
    // Types 6 and 7 are selected with version 'C', for which the fallback in Family() yields 2 and
    // not 1. Other types keep the stored version.
    const int8_t version = type == 6 || type == 7 ? int8_t('C') : V().amplVersion;
    // Picking the amplifier that is already active is not ignored: it initialises the hardware
    // again or, in demo mode, offers to drop it.
    if (type == V().activeAmpl && version == V().amplVersion) {
        if (gOwn.demoMode)
            DropHardware("Are you sure you want to drop hardware access ?");
        else
            InitializeHardware(true);
    } else {
        // With a data file open for writing the change is refused before any setting is touched.
        // AmplifierShow then reads the active type back, so the list returns to the old entry.
        if (hooks().dataFileWritable && hooks().dataFileWritable()) {
            Alert("Amplifier cannot be changed while a data file is open for writing!");
            AmplifierShow();
            Refresh(iAmplifier);
            return;
        }
        NormalizeBoardNo();
        // The version is stored before the type hook runs, so a hook that reads the settings finds
        // type and version belonging together.
        if (type == 6 || type == 7)
            V().amplVersion = version;
        if (hooks().setAmplifierType)
            hooks().setAmplifierType(type);
        else
            V().activeAmpl = type;
    }
    // The AD board can be chosen for types above 2 only, which locks the list for both USB
    // amplifiers and for type 0.
    Item(iADBoard)->Enabled = V().activeAmpl > 2;
    UpdateADBoard();
    RenewAmplifierEntries();
    UpdateChannelLists(true);
    // MayClose reacts to this flag by reopening the I/O control, so the rows are rebuilt once on
    // closing even after several changes.
    gState.ioRowsChanged = true;
    UpdateScaleButtons(false);
    ResetMonitorInputs();
    if (hooks().clearDaValues)
        hooks().clearDaValues();
    AmplifierShow();
    DemoModeShow();
    // The number of selectable trace sources depends on the active amplifier, so this must come
    // after the new type is set.
    RevalidateTraceAssignments();
    if (IsOpen())
        RefreshAll(D());
}

void ChangeDemoMode()
{
    // Checking the box asks before the hardware is dropped; clearing it initialises the hardware
    // without a question.
    if (gOwn.demoMode) {
        DropHardware("Are you sure you want to drop hardware access ?");
    } else {
        // Leaving "Run Without Hardware": the initialisation touches the hardware only once the
        // program no longer runs without it.
        PState::SetVirtualHardware(false);
        if (hooks().initializeForBoard)
            hooks().initializeForBoard(true, true);
    }
}

void ChangeADBoard()
{
    if (!IsOpen())
        return;
    // List entries 0 and 1 stand for the board kinds 3 and 4; UpdateADBoard does the reverse.
    const uint8_t kind = uint8_t(gOwn.adBoard + 3);
    // The open state and the old settings are taken before any hook or assignment can change them.
    // The state decides whether to ask about initialising, and the old values are needed if the
    // user cancels.
    const bool wasOpen = BoardOpen();
    const uint8_t oldKind = V().adBoard;
    const int8_t oldNo = V().adBoardNo;
    if (kind == V().adBoard)
        return;
    // The new kind must be stored first, because NormalizeBoardNo reads it to decide which entries
    // to enable.
    V().adBoard = kind;
    NormalizeBoardNo();
    if (hooks().restartRemoteAmplifiers)
        hooks().restartRemoteAmplifiers();
    if (hooks().setInterface)
        hooks().setInterface();
    // The text serves as a fallback in the messages below when no hook supplies a name. The length
    // 79 leaves room for the terminating zero.
    char name[80] = "board";
    if (hooks().boardName)
        hooks().boardName(kind, name, 79);
    // Stays false if no board was open or the user declines; the board check is then skipped and
    // the initialisation hook receives false.
    bool initialise = false;
    if (wasOpen)
        initialise = YesNo((std::string("Initialize the ") + name + " ?").c_str(), true);
    if (initialise && hooks().checkBoard && !hooks().checkBoard()) {
        Beep();
        const std::string text = std::string("The selected ") + name + " failed to initialize.\r\n" +
                                 "Please make sure that the selection is correct " +
                                 "and the board and cables properly installed:";
        // Cancel is the default. Answers other than Continue take the change back.
        const int answer = ServiceHooks::Get().choice(text.c_str(), "Continue", "Cancel", "Cancel", 2);
        if (answer != 1) {
            // The number is restored along with the kind because NormalizeBoardNo may have
            // replaced it. The remote amplifiers are restarted a second time so that they follow
            // the restored settings.
            V().adBoard = oldKind;
            V().adBoardNo = oldNo;
            if (hooks().restartRemoteAmplifiers)
                hooks().restartRemoteAmplifiers();
            UpdateADBoard();
            return;
        }
    }
    // Continue after a failed check also arrives here, with initialise still true.
    if (hooks().initializeForBoard)
        hooks().initializeForBoard(initialise, true);
    UpdateChannelLists(false);
    RereadAll();
}

void BoardTypeChanged()
{
    if (gOwn.boardType == uint8_t(V().adBoardNo))
        return;
    // Read before the restart hook, which could change the board state. A board that was closed is
    // passed on as false, so changing its number does not open it.
    const bool wasOpen = BoardOpen();
    if (hooks().restartRemoteAmplifiers)
        hooks().restartRemoteAmplifiers();
    V().adBoardNo = int8_t(gOwn.boardType);
    InitializeHardware(wasOpen);
    RereadAll();
}
void BoardTypeShow() { gOwn.boardType = uint8_t(V().adBoardNo); }

void SondarixChanged()
{
    // Switching on is taken back at once with a message; switching off needs no action.
    if (V().secmOn) {
        V().secmOn = false;
        Alert("Not implemented in this version.");
    }
}

void ImagingShow() { gOwn.imaging = V().imagingKind; }
void PhotoShow() { gOwn.photo = V().photoKind; }
void PhotoChanged()
{
    // The light source is applied only for a real change to a device. Choosing Off merely stores
    // the new kind.
    if (gOwn.photo != V().photoKind) {
        V().photoKind = gOwn.photo;
        if (V().photoKind != 0 && hooks().applyLightSource)
            hooks().applyLightSource();
    }
    PhotoShow();
    Refresh(iPhoto);
}

void LockInChanged()
{
    // The hook is asked only when switching on, and a missing hook counts as success. On failure
    // the setting goes back to off first, so showLockIn below receives the final state.
    if (V().lockInOn && hooks().openLockIn && !hooks().openLockIn()) {
        Beep();
        Alert("LockIn could not be activated: allocation error!");
        V().lockInOn = false;
    }
    if (hooks().showLockIn)
        hooks().showLockIn(V().lockInOn);
    Refresh(iLockIn);
}

void ChirpChanged()
{
    if (V().chirpOn && hooks().openChirp && !hooks().openChirp()) {
        Beep();
        Alert("Chirp could not be activated: allocation error!");
        V().chirpOn = false;
    }
    // Tested again because a failed opening has just cleared the flag; that case then goes through
    // resetChirp like a normal switching off.
    if (V().chirpOn) {
        if (hooks().showChirp)
            hooks().showChirp();
    } else if (hooks().resetChirp) {
        hooks().resetChirp();
    }
    Refresh(iChirp);
}

void Elec3Changed()
{
    // The "Comp. Controller" and "3-Electrode Headstage" boxes share elec3Mode and this handler.
    // The family decides what the flag means: family 3 applies the controller, the others set the
    // electrode mode.
    if (Family() == 3) {
        // Switching off is accepted without asking. Switching on needs a hook that confirms
        // support, so a missing supportsElec3 leads to the alert and the undo.
        if (hooks().applyCompController)
            hooks().applyCompController();
    } else if (!V().elec3Mode || (hooks().supportsElec3 && hooks().supportsElec3())) {
        if (hooks().setElec3Mode)
            hooks().setElec3Mode(V().elec3Mode);
    } else {
        Alert("This Korv5 version does not support the 3-electrode mode.");
        ModDialog::Undo(D());
    }
    RevalidateTraceAssignments();
}

// The list starts with "Off" and "-", so the entry for n probes has index n + 1: 2 probes give
// index 3, which reads "2".
void ProbeSelShow() { gOwn.probeSel = uint8_t(V().probes <= 0 ? 0 : V().probes + 1); }
void ProbeSelChanged()
{
    // Undoes the shift made in ProbeSelShow: index 3 gives 2 probes. "Off" and "-" both give 0.
    V().probes = int16_t(gOwn.probeSel < 2 ? 0 : gOwn.probeSel - 1);
    gState.restartNeeded = true;
}

// ---- files ----

void DataPathChanged()
{
    // Paths are kept whole as Unicode text; the record's fixed field only mirrors them.
    char chosen[4096] = {0};
    const QString start = QDir(Settings::Path(Settings::PathKey::DataPath)).absolutePath();
    // A missing hook or a cancelled selection leaves the stored path alone. The buffer starts
    // zeroed and one byte is held back for the terminator.
    if (!hooks().selectFolder ||
        !hooks().selectFolder(start.toUtf8().constData(), "Select Common Path:", chosen, int(sizeof chosen) - 1))
        return;
    QString path = QString::fromUtf8(chosen);
    // The stored data path ends with a slash, as it does for the default that Start sets.
    if (!path.endsWith('/'))
        path += '/';
    Settings::SetPath(Settings::PathKey::DataPath, path);
}

void EquationsFileChanged()
{
    char chosen[4096] = {0};
    const QString current = Settings::Path(Settings::PathKey::EquaPool);
    // An empty setting passes an empty start on to the selection; otherwise the path is made
    // absolute first.
    const QString start = current.isEmpty() ? QString() : QFileInfo(current).absoluteFilePath();
    if (!hooks().selectEquationsFile ||
        !hooks().selectEquationsFile(start.toUtf8().constData(), chosen, int(sizeof chosen) - 1))
        return;
    // The path is stored before loading because loadEquations takes no path argument. If loading
    // fails the setting is emptied; the previous file is not restored.
    Settings::SetPath(Settings::PathKey::EquaPool, QString::fromUtf8(chosen));
    if (hooks().loadEquations && !hooks().loadEquations())
        Settings::SetPath(Settings::PathKey::EquaPool, QString());
}

void AutoNameChanged()
{
    // The check runs only when the option is being switched on, and it switches the option off
    // again if the descriptor is wrong.
    if (V().autoName)
        CheckNameDescriptor();
}
// Runs on an edited descriptor even with automatic naming off. A wrong text therefore also clears
// autoName.
void NameDescrChanged() { CheckNameDescriptor(); }

void MaxFileShow() { gOwn.maxFile = double(V().maxFileBytes); }
// The fraction is cut off. The item limits the value to 2147483647, which a double holds exactly.
void MaxFileChanged() { V().maxFileBytes = int64_t(gOwn.maxFile); }

// ---- I/O control values ----

void ShownIOValuesShow() { gOwn.shownIOValues = uint8_t(V().shownValues / 4); }
// Entry 3, "Show 12 Values", stores 12. The way back is an integer division, so a stored 10 would
// be shown as entry 2, "Show 8 Values".
void ShownIOValuesChanged()
{
    V().shownValues = int16_t(gOwn.shownIOValues * 4);
    if (hooks().showValueRows)
        hooks().showValueRows(V().shownValues);
}

// One edit field serves all value names: its buffer is pointed at the name that is currently
// selected, so typing changes the settings directly. An index outside the table selects the first
// name. The length 31 leaves room for the terminator in 32 bytes.
void BindValName()
{
    const int n = gOwn.valNameIndex < Settings::kValues ? gOwn.valNameIndex : 0;
    SetItemBuffer(D(), iValName, V().valueName[n], 31);
}
void ValNameIndexChanged()
{
    // The buffer must be switched before the redraw, otherwise the field would still show the
    // previous name.
    BindValName();
    Refresh(iValName);
}
void ValNameChanged()
{
    const int n = gOwn.valNameIndex < Settings::kValues ? gOwn.valNameIndex : 0;
    // A name cannot stay empty: clearing the third one, index 2, gives "Value-3". This happens
    // before the names are copied onwards.
    if (V().valueName[n][0] == 0)
        std::snprintf(V().valueName[n], 32, "Value-%d", n + 1);
    if (hooks().copyValueNames)
        hooks().copyValueNames();
}

// ---- analysis ----

void RefreshAnalysis()
{
    // The three rows limit each other, so they are redrawn together, also after a refused edit.
    Refresh(iAnalysisSwps);
    Refresh(iAnalysisResults);
    Refresh(iAnalysisMaxSwp);
}

void AnalysisSizeChanged()
{
    // The dialog has already written the edit into the settings. The new values must be saved
    // here, because the undo below puts the old ones back.
    const int32_t sweeps = V().onlineSweeps;
    const int32_t results = V().onlineResults;
    // The settings change only through the re-allocation.
    ModDialog::Undo(D());
    // After the undo the settings hold the old sizes, so equality means that nothing changed and
    // the buffers need no new allocation.
    if (sweeps == V().onlineSweeps && results == V().onlineResults) {
        RefreshAnalysis();
        return;
    }
    // With 400 sweeps redrawn, lowering the sweeps from 512 to 300 is refused and 512 stays. The
    // item ranges alone cannot prevent this, since 256 sweeps and 10000 redrawn sweeps are each
    // valid.
    if (sweeps < V().onlineMaxSwp) {
        Alert("\"Analysis Sweeps\" must be >= \"Max. Sweep Redrawn\"");
    } else if (hooks().reallocateAnalysis && !hooks().reallocateAnalysis(results, sweeps)) {
        Alert("Analysis buffer could not be re-allocated!");
    } else {
        // Reached only if the re-allocation succeeded or there is no hook for it, so the settings
        // do not announce sizes that a failed allocation could not provide.
        V().onlineSweeps = sweeps;
        V().onlineResults = results;
    }
    RefreshAnalysis();
}

void AnalysisMaxSwpChanged()
{
    // The counterpart of the test in AnalysisSizeChanged. No buffer depends on this value here, so
    // undoing the edit is enough.
    if (V().onlineSweeps < V().onlineMaxSwp) {
        Alert("\"Max. Sweep Redrawn\" must be =< \"Analysis Sweeps\"");
        ModDialog::Undo(D());
    }
    RefreshAnalysis();
}

// ---- definition ----

void Number(int16_t slot, const char* name, const char* unit, int mode, int kind, int width, int digits,
            double min, double max, double factor = 1.0)
{
    InitItem(D(), slot, kDrag, name, true, "");
    SetItemNumber(D(), slot, unit, mode, kind, width, digits, 1, min, max, factor, false, 0);
}

// Runs inside ModDialog::Open and creates the items with their names, captions and number ranges.
// Variables and handlers are attached later by BindItems.
void DefineItems()
{
    DialogRecType& d = D();
    InitItem(d, iSave, kButton, "Save", true, "SAVE");
    InitItem(d, iSaveAs, kButton, "SaveAs", true, "SAVE AS ...");
    InitItem(d, iSetDefWind, kButton, "SetDefWind", true, "Default Windows");
    InitItem(d, iSetDef, kButton, "SetDef", true, "Default Settings");
    // CheckLimits repeats the range 2 to 9 as plain numbers, so both places must be changed
    // together.
    Number(iMaxTraces, "MaxTraces", "", kIntegerMode, kInteger, 2, 2, 2, 9);
    Number(iMaxStim, "MaxStim", "", kIntegerMode, kInteger, 9, 9, kMinPoints, kMaxStimPoints);
    Number(iMaxPoints, "MaxPoints", "", kIntegerMode, kInteger, 9, 9, kMinPoints, kMaxSamplePoints);
    Number(iShownTraces, "ShownTraces", "", kIntegerMode, kShortInt, 8, 6, 4, 32);
    Number(iShownValues, "ShownValues", "", kIntegerMode, kShortInt, 8, 6, 4, 32);
    InitItem(d, iMaxFFT, kList, "MaxFFT", true, "");
    InitItem(d, iMaxFFTH, kLabel, "MaxFFTH", false, "Spectrum Buffer Size");
    InitItem(d, iSpectrLogCompr, kCheckBox, "SpectrLogCompr", true, "Log Compression");
    InitItem(d, iUsername, kEditText, "Username", true, "");

    InitItem(d, iAmplifier, kList, "Amplifier", true, "");
    InitItem(d, iADBoard, kList, "ADBoard", true, "");
    InitItem(d, iBoardType, kList, "BoardType", true, "");
    InitItem(d, iDemoMode, kCheckBox, "DemoMode", true, "DA/AD: Run Without Hardware");
    // A list with the entries "Off" and "On" is bound to a bool, so entry 0 means false and entry
    // 1 true. LockIn and Chirp work the same way.
    InitItem(d, iSondarix, kList, "Sondarix", true, "");
    InitItem(d, iSondarixH, kLabel, "SondarixH", false, "Sondarix");
    InitItem(d, iImaging, kList, "Imaging", true, "");
    InitItem(d, iPhoto, kList, "Photo", true, "");
    InitItem(d, iLockIn, kList, "LockIn", true, "");
    InitItem(d, iChirp, kList, "Chirp", true, "");
    InitItem(d, iAutoFilter, kCheckBox, "AutoFilter", true, "Auto Filter");
    InitItem(d, iCompCtrl, kCheckBox, "CompCtrl", true, "Comp. Controller");
    InitItem(d, iElec3Mode, kCheckBox, "Elec3Mode", true, "3-Electrode Headstage");
    // The visibility boxes are created only for more than one amplifier, and for 8 at most, which
    // is the size of gOwn.amplVisible.
    if (V().amplBoards > 1)
        for (int n = 0; n < V().amplBoards && n < 8; ++n) {
            const std::string name = "AmplVisible" + std::to_string(n + 1);
            const std::string caption = "Amplifier-" + std::to_string(n + 1) + " visible";
            InitItem(d, iAmplVisible + n, kCheckBox, name.c_str(), true, caption.c_str());
        }
    InitItem(d, iProbeSel, kList, "ProbeSel", true, "");
    InitItem(d, iProbeSelH, kLabel, "ProbeSelH", false, "Probe Selector");

    DefineChannelItems();

    InitItem(d, iDataPath, kButton, "DataPath", true, "");
    InitItem(d, iEquationsFile, kButton, "EquationsFile", true, "");
    InitItem(d, iVerify, kCheckBox, "Verify", true, "Verify Quit");
    InitItem(d, iSaveStop, kCheckBox, "SaveStop", true, "Save after Stop");
    InitItem(d, iSaveSet, kCheckBox, "SaveSet", true, "Save Settings");
    InitItem(d, iAutoName, kCheckBox, "AutoName", true, "Auto Filename");
    InitItem(d, iNameDescr, kEditText, "NameDescr", true, "");
    Number(iExpNumber, "ExpNumber", "", kIntegerMode, kInteger, 8, 6, 1, 1000000);
    // The upper end is the largest signed 32-bit value, although the setting itself has 64 bits.
    Number(iMaxFile, "MaxFile", "B", kEngineeringMode, kLongReal, 8, 6, 1000000, 2147483647);

    InitItem(d, iShownIOValues, kList, "ShownIOValues", true, "");
    InitItem(d, iValNameIndex, kList, "ValNameIndex", true, "");
    InitItem(d, iValName, kEditText, "ValName", true, "");

    InitItem(d, iAnalysisExtend, kList, "AnalysisExtend", true, "");
    InitItem(d, iAnalysisExtendH, kLabel, "AnalysisExtendH", false, "Analysis: Mode");
    Number(iAnalysisMaxSwp, "AnalysisMaxSwp", "", kIntegerMode, kInteger, 9, 9, 1, 10000);
    InitItem(d, iAnalysisMaxSwpH, kLabel, "AnalysisMaxSwpH", false, "Analysis: Max.Swp.Redrawn");
    Number(iAnalysisSwps, "AnalysisSwps", "", kIntegerMode, kInteger, 6, 6, 256, 102400);
    Number(iAnalysisResults, "AnalysisResults", "", kIntegerMode, kInteger, 6, 6, 8, 1024);
    InitItem(d, iAnalysisSwpsH, kLabel, "AnalysisSwpsH", false, "Analysis: Sweeps | Results");
    InitItem(d, iCompressVectors, kCheckBox, "CompressVectors", true, "Analysis: Compress Vectors");
    InitItem(d, iClearComment, kCheckBox, "ClearComment", true, "Clear Series Comment");
}

// The handlers translate entries by position, so the order of each list is part of its meaning and
// not just of its look.
void FillLists()
{
    DialogRecType& d = D();
    for (const char* e : {"  1024", "  4096", " 16384", " 65536", "262144"})
        AppendListEntry(d, iMaxFFT, e);
    for (const char* e : kAmplifierEntries)
        AppendListEntry(d, iAmplifier, e);
    // Entries count from 1 here, so this disables everything after the two USB amplifiers when the
    // list is first filled.
    for (int e = 3; e <= 6; ++e)
        EnableListEntry(d, iAmplifier, e, false);
    for (const char* e : {"PLIX 2", "PLIX 3"})
        AppendListEntry(d, iADBoard, e);
    // The captions repeat on purpose of the index: the position, not the text, is the board
    // number. Entry index 4 is board number 4, shown as "USB".
    for (const char* e : {"PCI", "PCI", "PCI", "USB", "USB", "USB"})
        AppendListEntry(d, iBoardType, e);
    for (const char* e : {"Off", "On"}) {
        AppendListEntry(d, iSondarix, e);
        AppendListEntry(d, iLockIn, e);
        AppendListEntry(d, iChirp, e);
    }
    for (const char* e : {"Off", "TILL Photonics / Cairn OptoScan", "DG-4 / DG-5", "Lambda-10", "pti DeltaRAM"}) {
        AppendListEntry(d, iImaging, e);
        AppendListEntry(d, iPhoto, e);
    }
    // Appended after the shared entries, so that the first five have the same index in the Imaging
    // and Photo lists.
    AppendListEntry(d, iImaging, "no device");
    AppendListEntry(d, iProbeSel, "Off");
    AppendListEntry(d, iProbeSel, "-");
    for (int n = 1; n <= 16; ++n)
        AppendListEntry(d, iProbeSel, std::to_string(n).c_str());
    AppendListEntry(d, iShownIOValues, "Show no Values");
    for (int n = 4; n <= 32; n += 4)
        AppendListEntry(d, iShownIOValues, ("Show " + std::to_string(n) + " Values").c_str());
    for (int n = 1; n <= 32; ++n)
        AppendListEntry(d, iValNameIndex, ("Name of Value-" + std::to_string(n)).c_str());
    for (const char* e : {"Fixed", "Extend"})
        AppendListEntry(d, iAnalysisExtend, e);
    FillChannelLists();
}

// Ties each slot to a variable, a handler for edits and, where the variable is derived from a
// setting, a handler that fills it before display. The items must exist already, so this runs
// after ModDialog::Open. The variables must outlive the window.
void BindItems()
{
    DialogRecType& d = D();
    // Relies on the four button slots being numbered consecutively from iSave. They get no handler
    // here.
    for (int i = 0; i < 4; ++i)
        BindItem(d, iSave + i, &gOwn.buttons[i], nullptr, nullptr);
    BindItem(d, iMaxTraces, &V().maxStimTraces, &LimitChanged, nullptr);
    BindItem(d, iMaxStim, &V().maxStimPoints, &LimitChanged, nullptr);
    BindItem(d, iMaxPoints, &V().maxSamplePoints, &LimitChanged, nullptr);
    BindItem(d, iShownTraces, &V().shownTraces, &SetRestart, nullptr);
    BindItem(d, iShownValues, &V().shownListValues, &SetRestart, nullptr);
    BindItem(d, iMaxFFT, &gOwn.maxFFT, &MaxFFTChanged, &MaxFFTShow);
    BindItem(d, iSpectrLogCompr, &V().spectrumLogCompr, nullptr, nullptr);
    SetItemBuffer(d, iUsername, gOwn.username, 79);

    BindItem(d, iAmplifier, &gOwn.amplifier, &ChangeAmplifier, &AmplifierShow);
    BindItem(d, iADBoard, &gOwn.adBoard, &ChangeADBoard, &UpdateADBoard);
    BindItem(d, iBoardType, &gOwn.boardType, &BoardTypeChanged, &BoardTypeShow);
    BindItem(d, iDemoMode, &gOwn.demoMode, &ChangeDemoMode, &DemoModeShow);
    BindItem(d, iSondarix, &V().secmOn, &SondarixChanged, nullptr);
    BindItem(d, iImaging, &gOwn.imaging, nullptr, &ImagingShow);
    BindItem(d, iPhoto, &gOwn.photo, &PhotoChanged, &PhotoShow);
    BindItem(d, iLockIn, &V().lockInOn, &LockInChanged, nullptr);
    BindItem(d, iChirp, &V().chirpOn, &ChirpChanged, nullptr);
    BindItem(d, iAutoFilter, &V().autoFilter, nullptr, nullptr);
    BindItem(d, iCompCtrl, &V().elec3Mode, &Elec3Changed, nullptr);
    BindItem(d, iElec3Mode, &V().elec3Mode, &Elec3Changed, nullptr);
    for (int n = 0; n < 8; ++n)
        BindItem(d, iAmplVisible + n, &gOwn.amplVisible[n], nullptr, nullptr);
    BindItem(d, iProbeSel, &gOwn.probeSel, &ProbeSelChanged, &ProbeSelShow);
    Item(iAmplifier)->Enabled = true;
    Item(iADBoard)->Enabled = true;
    Item(iBoardType)->Enabled = true;

    BindChannelItems();

    BindItem(d, iDataPath, &gOwn.buttons[4], &DataPathChanged, nullptr);
    // The button shows the current path as its caption; DefineItems created it with an empty one.
    Item(iDataPath)->v.button.CaptionText = V().dataPath;
    BindItem(d, iEquationsFile, &gOwn.buttons[5], &EquationsFileChanged, nullptr);
    Item(iEquationsFile)->v.button.CaptionText = V().equaPool;
    BindItem(d, iVerify, &V().verifyQuit, nullptr, nullptr);
    BindItem(d, iSaveStop, &V().saveStop, nullptr, nullptr);
    BindItem(d, iSaveSet, &V().storeOnQuit, nullptr, nullptr);
    BindItem(d, iAutoName, &V().autoName, &AutoNameChanged, nullptr);
    // The buffer call sets the text and its length limit; the binding that follows adds the
    // handler for edits.
    SetItemBuffer(d, iNameDescr, V().nameDescr, 78);
    BindItem(d, iNameDescr, V().nameDescr, &NameDescrChanged, nullptr);
    BindItem(d, iExpNumber, &V().nextExpNumber, nullptr, nullptr);
    BindItem(d, iMaxFile, &gOwn.maxFile, &MaxFileChanged, &MaxFileShow);

    BindItem(d, iShownIOValues, &gOwn.shownIOValues, &ShownIOValuesChanged, &ShownIOValuesShow);
    BindItem(d, iValNameIndex, &gOwn.valNameIndex, &ValNameIndexChanged, nullptr);
    BindValName();
    BindItem(d, iValName, V().valueName[0], &ValNameChanged, nullptr);
    // The binding just above names the first entry, so the buffer is set once more to the name
    // selected by the index.
    BindValName();

    BindItem(d, iAnalysisExtend, &V().onlineExtend, nullptr, nullptr);
    BindItem(d, iAnalysisMaxSwp, &V().onlineMaxSwp, &AnalysisMaxSwpChanged, nullptr);
    BindItem(d, iAnalysisSwps, &V().onlineSweeps, &AnalysisSizeChanged, nullptr);
    BindItem(d, iAnalysisResults, &V().onlineResults, &AnalysisSizeChanged, nullptr);
    BindItem(d, iCompressVectors, &V().compressVectors, nullptr, nullptr);
    BindItem(d, iClearComment, &V().clearComment, nullptr, nullptr);

    // Activate brings the derived values up to date when the window becomes active, and MayClose
    // finishes the pending work when it closes.
    SetHandlers(d, nullptr, &Activate, nullptr, nullptr, &MayClose);
}

// Gives the number of entries each trace source kind offers; 0 for an unknown kind tells the
// caller to leave the slot alone.
int32_t SourceCount(int kind)
{
    switch (kind) {
    case 0: return 32;
    case 1: {
        if (V().activeAmpl == 0)
            return 4;
        // Two entries per amplifier board, multiplied by the probes from 2 on: 2 boards with 4
        // probes give 16. The caller caps larger products at 32.
        int32_t n = 2 * V().amplBoards;
        if (V().probes >= 2)
            n *= V().probes;
        return n;
    }
    case 2: return 16;
    case 3: return 32;
    case 4: return 17;
    case 5: return 32;
    case 6: return 14;
    case 7: return 8;
    case 8: return 5;
    case 9: return 50;
    case 10: return 4;
    default: return 0;
    }
}

} // namespace

// ---- shared helpers ----

namespace detail {
ItemRecType* Item(int32_t slot) { return gItems[slot]; }
Settings::Values& V() { return Settings::values(); }
void Alert(const char* text) { CoreEntries::Get().alertOk(text); }
void Beep() { CoreEntries::Get().beep(); }
bool IsOpen() { return gDialog.IsOpen; }
// A live reference into the dialog record, not a copy, so its content changes with the next event
// recorded there.
const EventRecType& Before() { return gDialog.Undo; }
} // namespace detail

// ---- entries ----

Hooks& hooks()
{
    // Static storage starts zeroed and exists from the first call on, so the address is valid
    // whenever it is taken. A hook that is not set is null, which is why the callers here test
    // each one before use.
    static Hooks h;
    return h;
}
QG_LINK_TABLE("SetupDialog", &hooks(),
              amplKind, dataFileWritable, boardState, resetChannelState, applySettings, initializeForBoard,
              restartRemoteAmplifiers, setAmplifierType, amplifierListIndex, severalAmplifiers,
              checkTestTrigger, updateMonitorChannels, ccGainFactor, supportsElec3, setElec3Mode,
              applyCompController, refreshMonitorSetup, markAdcList, markDacList, hasTestDac, digitalOutCount,
              isStimDac, checkBoard, setInterface, boardName, showValueRows, copyValueNames, clearDaValues,
              markNoValues, reopenIoControl, reallocateAnalysis, loadEquations, storeLookupTables,
              lookupTableInUse, markLookupTableUnused, selectLookupTable, editEquation,
              openLockIn, showLockIn, openChirp, showChirp, resetChirp, applyLightSource, selectFolder,
              selectEquationsFile, queryOne, queryTwo, programName);

State& state() { return gState; }
DialogRecType& Dialog() { return gDialog; }
IoChannel* IoChannelTable() { return gIo; }

void InitModule()
{
    if (gInitialised)
        return;
    // Set before the other modules are initialised, so a call that comes back here during that
    // time returns at once.
    gInitialised = true;
    ModDialog::InitModule();
    DialogText::InitModule();
    // Lets Settings trigger the copying of channel descriptions into gIo without depending on this
    // dialog.
    Settings::hooks().copyChannelDescriptions = &CopyChannelDescriptions;
}

// Clears the pending flags and the dialog record, but not the remembered limits or gInitialised;
// the module stays initialised.
void ResetModule()
{
    gState.adcScaleChannel = 0;
    gState.dacScaleChannel = 0;
    gState.dacScalingChanged = false;
    gState.restartNeeded = false;
    gState.ioRowsChanged = false;
    gState.lookupTablesChanged = false;
    ModDialog::Reset(gDialog);
}

bool OpenDialog()
{
    gState.adcScaleChannel = 0;
    gState.dacScaleChannel = 0;
    // For type 5 the scaling rows start on ADC channel 1 and, with several amplifiers, on DAC
    // channel 3, instead of on channel 0.
    if (V().activeAmpl == 5) {
        gState.adcScaleChannel = 1;
        if (hooks().severalAmplifiers && hooks().severalAmplifiers())
            gState.dacScaleChannel = 3;
    }
    // Own values from an earlier opening must not survive; it also puts the value name index back
    // to the first name before BindItems uses it.
    std::memset(&gOwn, 0, sizeof gOwn);
    if (!ModDialog::Init(gDialog, gItems, "Configuration", "Configuration", kItemCount)) {
        Alert("Cannot setup Configuration Dialog");
        return false;
    }
    if (!ModDialog::Open(gDialog, &DefineItems, &FillLists, false)) {
        Alert("Cannot initialize Configuration Dialog");
        return false;
    }
    // The order matters: Open creates the items, binding gives them their variables, and only then
    // can their values be normalised.
    BindItems();
    UpdateScaleButtons(false);
    ModDialog::NormalizeValues(gDialog);
    return true;
}

bool Start()
{
    if (V().startupName[0] == 0)
        std::strcpy(V().startupName, "SETUP");
    if (V().oncellName[0] == 0)
        std::strcpy(V().oncellName, "SEAL");
    if (V().wholeCellName[0] == 0)
        std::strcpy(V().wholeCellName, "WHOLE-CELL");
    // A default of 0 is replaced by 1, and each channel then starts from its default rather than
    // from the last stored value.
    for (auto& a : V().adcTheo) {
        if (a.Default == 0)
            a.Default = 1;
        a.Value = a.Default;
    }
    if (hooks().applySettings)
        hooks().applySettings();
    if (hooks().loadEquations)
        hooks().loadEquations();
    // Stored limits outside the range are corrected silently at this point. The remembered values
    // are taken afterwards, so that LimitChanged compares the first edit with the corrected
    // numbers.
    CheckLimits(false);
    gState.lastMaxSamplePoints = V().maxSamplePoints;
    gState.lastMaxStimPoints = V().maxStimPoints;
    gState.lastMaxStimTraces = V().maxStimTraces;
    // Only an empty data path is filled in, with a closing slash. If the working directory cannot
    // be read, the path stays empty and Start still succeeds.
    if (V().dataPath[0] == 0) {
        const QString cwd = QDir::currentPath();
        if (QDir(cwd).isReadable())
            Settings::SetText(V().dataPath, cwd.endsWith('/') ? cwd : cwd + '/');
    }
    return true;
}

void CloseDialog() { ModDialog::Close(gDialog); }

void RememberAmplifier()
{
    V().oldAmpl = V().activeAmpl;
    UpdateChannelLists(false);
}

// Serves both as the show handler of the board list and as a direct update after a board change.
// Kinds other than 3 and 4 have no list entry and are reported as a fatal error.
void UpdateADBoard()
{
    if (V().adBoard == 3)
        gOwn.adBoard = 0;
    else if (V().adBoard == 4)
        gOwn.adBoard = 1;
    else
        ServiceHooks::Get().fatalError("SetupDialog.UpdateADBoard() - unknown AD-board.");
}

void Activate()
{
    AmplifierShow();
    UpdateADBoard();
    DemoModeShow();
    // Clearing these flags limits the work in MayClose to changes made after this activation.
    // restartNeeded is left alone, so a pending restart message is not lost.
    gState.ioRowsChanged = false;
    gState.lookupTablesChanged = false;
    SetDacRow();
    RefreshAll(gDialog);
}

// Carries out the work collected while the window was open and agrees to closing in every case;
// the argument is not used.
bool MayClose(bool)
{
    if (gState.restartNeeded) {
        std::string text = std::string("To activate the new setting(s), you have to re-start ") +
                           (hooks().programName ? hooks().programName() : "the program") + " now:";
        // Keeps the message within 511 characters, however long the program name is.
        if (text.size() > 511)
            text.resize(511);
        Alert(text.c_str());
        gState.restartNeeded = false;
    }
    UpdateDacScales();
    if (hooks().refreshMonitorSetup)
        hooks().refreshMonitorSetup();
    if (hooks().markNoValues)
        hooks().markNoValues();
    if (gState.lookupTablesChanged) {
        if (hooks().storeLookupTables)
            hooks().storeLookupTables();
        gState.lookupTablesChanged = false;
    }
    if (gState.ioRowsChanged) {
        // Cleared before the hook runs, so that a nested call would not reopen the I/O control
        // twice.
        gState.ioRowsChanged = false;
        if (hooks().reopenIoControl)
            hooks().reopenIoControl();
    }
    // The window the user closed stays closed: the next synchronisation would show it again.
    ModDialog::Hide(gDialog);
    return true;
}

// Corrects the limits in place and reports at most one message, that of the last correction made.
// The order counts: the stimulus points are compared with the sample points only after those have
// their final value.
void CheckLimits(bool alert)
{
    std::string message;
    // Values on either side of the range become 9, so 1 is not raised to 2 but to 9.
    if (V().maxStimTraces < 2 || V().maxStimTraces > 9) {
        V().maxStimTraces = 9;
        message = "Max. Stim. Traces must be >= 2 and <= 9";
    }
    if (V().maxSamplePoints > kMaxSamplePoints) {
        V().maxSamplePoints = kMaxSamplePoints;
        message = "Max. Sample Points must be <= " + std::to_string(kMaxSamplePoints);
    }
    if (V().maxStimPoints > kMaxStimPoints) {
        V().maxStimPoints = kMaxStimPoints;
        message = "Max. Stim. Points must be <= " + std::to_string(kMaxStimPoints);
    }
    if (V().maxSamplePoints < kMinPoints) {
        V().maxSamplePoints = kMinPoints;
        message = "Max. Sample Points must be >= " + std::to_string(kMinPoints);
    }
    // This also enforces the lower stimulus limit. With 5000 sample and 1000 stimulus points, the
    // samples first become 16382 and the stimulus points then follow to 16382.
    if (V().maxStimPoints < V().maxSamplePoints) {
        V().maxStimPoints = V().maxSamplePoints;
        message = "Max. Stim. Points must be >= Max. Sample Points";
    }
    if (alert && !message.empty())
        Alert(message.c_str());
}

// Tests the descriptor by building a trial file name from it. Failure switches automatic naming
// off; success writes the descriptor and the resulting name as lines of text.
bool CheckNameDescriptor()
{
    if (V().nameDescr[0] == 0)
        std::strcpy(V().nameDescr, "[USER]_[DATE2]_[001]");
    char result[256] = {0};
    bool hasCounter = false;
    const bool ok = Settings::AutoName(result, 255, V().username, int(sizeof V().username) - 1, V().nameDescr,
                                       int(sizeof V().nameDescr) - 1, 1, false, hasCounter);
    if (!ok) {
        // On failure the result buffer holds the text that is shown to the user after the heading,
        // not a file name.
        const std::string text = std::string("Incorrect name descriptor: \r\n\r\n") + result;
        ServiceHooks::Get().choice(text.c_str(), "OK", "", "", 1);
        V().autoName = false;
    } else {
        ServiceHooks::Get().writeLine((std::string("Name descriptor: \"") + V().nameDescr + "\" ").c_str());
        ServiceHooks::Get().writeLine((std::string("    => Filename: \"") + result + "\" ").c_str());
    }
    Refresh(iAutoName);
    return ok;
}

void RevalidateTraceAssignments()
{
    // The trace slots count from 1, so element 0 is not touched.
    for (int s = 1; s <= 32; ++s) {
        const int kind = V().traceTcKind[s];
        int32_t count = SourceCount(kind);
        if (count > 32)
            count = 32;
        // The enumerator counts from 0. If the amplifier changes to type 0, kind 1 offers 4
        // entries and a stored 7 becomes 3. A count of 0 leaves the slot unchanged.
        if (count > 0 && V().traceTcEnumerator[s] >= count)
            V().traceTcEnumerator[s] = int16_t(count - 1);
    }
}

void ResetChannelDescriptions(bool clearTables)
{
    if (hooks().resetChannelState)
        hooks().resetChannelState();
    for (int i = 0; i < Settings::kAdcChannels; ++i) {
        Settings::UserParamRec& a = V().adcTheo[i];
        std::snprintf(a.Title, sizeof a.Title, "Adc-%d", i);
        std::strcpy(a.YUnit, "V");
        a.Factor = 1;
        a.Offset = 0;
        a.Default = a.Value = 1;
        a.OldValue = kNoValue;
        a.DoShow = false;
        a.Source = 16;
        // Without clearTables the channels keep their assigned lookup tables while everything else
        // returns to the defaults.
        if (clearTables)
            a.LookupName[0] = 0;
    }
    for (int i = 0; i < Settings::kDacChannels; ++i) {
        Settings::DacTheoRec& a = V().dacTheo[i];
        std::snprintf(a.Title, sizeof a.Title, "Dac-%d", i);
        std::strcpy(a.YUnit, "V");
        a.Factor = 1;
        a.Offset = 0;
        a.TextBuffer[0] = 0;
        a.DacMode = 0;
    }
    // Only the values and kinds are reset here. Titles, units and scaling in gIo take on the new
    // defaults with the next CopyChannelDescriptions.
    for (IoChannel& c : gIo) {
        c.value = 0;
        c.lastValue = kNoValue;
        c.second = 0;
        c.kind = 3;
    }
}

namespace {
void ResetParam(Settings::UserParamRec& r, const char* title, const char* unit, double value, bool shown = false,
                bool keepLookup = false)
{
    // Clearing the field first and copying one byte less than its size guarantees the terminator,
    // cuts long titles and leaves no remains of an older text.
    std::memset(r.Title, 0, sizeof r.Title);
    std::strncpy(r.Title, title, sizeof r.Title - 1);
    std::memset(r.YUnit, 0, sizeof r.YUnit);
    std::strncpy(r.YUnit, unit, sizeof r.YUnit - 1);
    r.Default = r.Value = value;
    r.Factor = 1;
    r.Offset = 0;
    r.OldValue = kNoValue;
    r.DoShow = shown;
    r.Source = 16;
    // The seal resistance is the one row that asks to keep its lookup table when
    // ResetParameterSources runs.
    if (!keepLookup)
        r.LookupName[0] = 0;
}
} // namespace

void ResetParameterSources(bool keepAmplifierRows)
{
    Settings::Values& v = V();
    // Keeping the rows preserves the gain and bandwidth values, but their Source can still be
    // rewritten at the end of this function.
    if (!keepAmplifierRows) {
        ResetParam(v.iGain, "Current Gain", "A/V", 1.000000000000001e-9);
        ResetParam(v.bandwidth, "Bandwidth", "Hz", 10000);
    }
    ResetParam(v.temperature, "Temperature", "C", 20);
    for (int k = 0; k < Settings::kUserParams; ++k)
        ResetParam(v.userParams[k], ("User_" + std::to_string(k + 1)).c_str(), "V", 0);
    ResetParam(v.pipetteResistance, "PipetteResistance", "Ohm", 0, true);
    ResetParam(v.lockInExtPhase, "LockInExtPhase", "\xC2\xB0", 0);
    ResetParam(v.pipettePressure, "PipettePressure", "cm", 0);
    ResetParam(v.rmsNoise, "RMSNoise", "A", 0);
    ResetParam(v.sealResistance, "SealResistance", "Ohm", 0, true, true);
    ResetParam(v.cSlow, "CSlow", "F", 0);
    ResetParam(v.rSeries, "RSeries", "Ohm", 0);
    ResetParam(v.rsValue, "RsValue", "Ohm", 0);
    ResetParam(v.gLeak, "GLeak", "S", 0);
    ResetParam(v.cellPotential, "CellPotential", "V", 0);
    // Must follow the resets, because ResetParam sets each Source to 16. Type 0 switches gain and
    // bandwidth to 17, types 1 to 7 four more rows; for other types, such as 10, nothing is
    // changed here.
    if (v.activeAmpl == 0) {
        v.iGain.Source = v.bandwidth.Source = 17;
    } else if (v.activeAmpl >= 1 && v.activeAmpl <= 7) {
        for (Settings::UserParamRec* r : {&v.iGain, &v.bandwidth, &v.cSlow, &v.rSeries, &v.rsValue, &v.gLeak})
            r->Source = 17;
    }
}

void CopyDaChannelDescriptions()
{
    for (int i = 0; i < Settings::kDacChannels; ++i) {
        const Settings::DacTheoRec& a = V().dacTheo[i];
        IoChannel& c = gIo[i];
        // The size is that of the destination, so the title and unit fields of the settings must
        // be at least as large as those of IoChannel.
        std::memcpy(c.title, a.Title, sizeof c.title);
        std::memcpy(c.unit, a.YUnit, sizeof c.unit);
        c.factor = a.Factor;
        c.offset = a.Offset;
    }
}

void CopyChannelDescriptions()
{
    CopyDaChannelDescriptions();
    for (int i = 0; i < Settings::kAdcChannels; ++i) {
        const Settings::UserParamRec& a = V().adcTheo[i];
        // The ADC rows sit behind all DAC rows, so kIoChannels must cover both channel counts
        // together.
        IoChannel& c = gIo[Settings::kDacChannels + i];
        std::memcpy(c.title, a.Title, sizeof c.title);
        std::memcpy(c.unit, a.YUnit, sizeof c.unit);
        c.factor = a.Factor;
        c.offset = a.Offset;
    }
}

void AmplifierName(char* out, int32_t high)
{
    // high is the last valid index, so the buffer needs high + 1 bytes. With a null buffer or a
    // negative index nothing is written.
    if (!out || high < 0)
        return;
    const char* name;
    switch (V().activeAmpl) {
    case 0: name = "Vesk 40"; break;
    case 1: name = "KORV 5 USB"; break;
    case 2: name = "KORV 5 USB 3"; break;
    case 3: name = "KORV 5+"; break;
    case 4: name = "KORV 5"; break;
    case 5: name = "KORV 4"; break;
    case 6:
    case 7: name = Family() == 2 ? "KORV300" : "KORV3/Omra3"; break;
    default: name = "KORV"; break;
    }
    // strncpy does not terminate a text that fills the space, so the last byte is set explicitly.
    // With high = 4, "KORV 5" is cut to "KORV".
    std::strncpy(out, name, size_t(high));
    out[high] = 0;
}

// The amplifier family; without the program state, derived from the active type as the
// amplifier model derives it.
uint8_t Family()
{
    // The hook has priority; the rules below apply only without it.
    if (hooks().amplKind)
        return hooks().amplKind();
    const uint8_t t = V().activeAmpl;
    if (t == 0)
        return 3;
    if (t >= 1 && t <= 5)
        return 0;
    // The version separates two families here. ChangeAmplifier stores 'C' for both types, so a
    // choice made in the dialog gives 2.
    if (t == 6 || t == 7)
        return V().amplVersion == 'C' ? 2 : 1;
    return 4;
}

} // namespace SetupDialog
