#pragma once
// The test-pulse window: one view per amplifier with its current and voltage trace, the pulse
// choice (Single, Double, Ramp, the user's test series or noise), display scaling, filter
// factor, sound and zap. The pulse itself runs on the core thread, one step per idle cycle
// (TestPulseCycle.cpp); the core reaches the window through the static entries below, which do
// nothing while no window exists (TestPulseCore.cpp).
#include "amplifier/windows/TestPulseCalc.h"
#include "amplifier/windows/TestPulseForm.h"
#include "app/CoreDialog.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QWaitCondition>
#include <atomic>
#include <cstdint>
#include <vector>

class ActionPool;
class GraphLayer;
class GraphicsWindow;
class PState;
class QAction;
class QMenu;
class Setup;
class Sound;
class VectorItem;
namespace SetupDialog {
struct IoChannel;
}
typedef void* TreeNode;

class TestPulse : public CoreDialog {
    Q_OBJECT
public:
    static constexpr int kAmplifiers = 8;
    static constexpr int kPoints = TestPulseCalc::kMaxPoints;

    // What the window needs of modules that sit above it or arrive later. Each unset entry
    // has the least behaviour named beside it.
    struct Links {
        // The protocol editor: a protocol ("#" names) or a stimulus sequence by name, checked
        // (start false) or started. Unset: nothing of that name is found.
        bool (*startProtocolByName)(const QByteArray& name, bool start) = nullptr;
        bool (*startSequenceByName)(const QByteArray& name, bool start) = nullptr;
        // The per-amplifier table: the applied holding (unset: the stored state's holding), the
        // counts-to-unit factor and offset in AD counts of a channel (unset: the channel's I/O
        // record), and the seal resistance (unset: kept by the window).
        double (*pipetteHolding)(int32_t amplifier) = nullptr;
        bool (*channelScaling)(int32_t adChannel, double& factor, double& offsetCounts) = nullptr;
        void (*setSealResistance)(int32_t amplifier, double ohms) = nullptr;
        double (*sealResistance)(int32_t amplifier) = nullptr;
        // The amplifier monitor: read the board, its last reading of a channel in volts, and
        // the evaluated parameter of an AD channel's record. Unset: nothing read, 0 V, none.
        void (*refreshMonitor)() = nullptr;
        double (*monitorReading)(int32_t adChannel) = nullptr;
        bool (*evaluateParameter)(int32_t adChannel, double& value) = nullptr;
        // The control state's monitor selection (-2 V-monitor, -3 multiplexer, else an AD
        // channel). Unset: no control state.
        bool (*monitorSelection)(int32_t& selection) = nullptr;
        // The common amplifier control. Unset: no clipping display, no filter is set, the
        // amplifier captions stay.
        void (*updateClipping)() = nullptr;
        void (*setFilterForBandwidth)(double hz) = nullptr;
        void (*setVFilterForBandwidth)(double hz) = nullptr;
        void (*updateAmplLabels)() = nullptr;
        // The remaining control words of the amplifier family before a zap (unset: the
        // interface's command cache alone).
        void (*flushAmplifier)() = nullptr;
        // The system beep of a refused zap (unset: the application's beep).
        void (*beep)() = nullptr;
    };
    static Links& links();
    // Fills the entries of the amplifier layer, the amplifier initialisation, the amplifier
    // dialog's panel links, the monitor, the channel table and the series acquisition that
    // reach this window, and this window's links to the amplifier modules; other entries of
    // those tables stay as they are. Once at start-up, after the amplifier dialog's wiring.
    static void InstallHooks();

    explicit TestPulse(ActionPool* program);
    ~TestPulse() override;

    static TestPulse* instance();
    void setProtEditor(QObject* editor) { m_protEditor = editor; }
    TestPulseForm& form() { return m_form; }

    // ---- core entries (no window: 0, false or nothing) ----
    static bool corePulseBusy(bool force);
    static bool corePulseOn();
    static void coreRunPulse(bool force);
    static void coreReset();
    static void coreUpdateUnits();
    static void coreSetDragItem(const char* name, int32_t nameBound, const char* unit, int32_t unitBound,
                                int32_t numberMode, int32_t totalLength, int32_t digits, double step,
                                double minimum, double maximum, double guiFactor, int32_t zeroMode);
    static void coreSelectAmplitudes(bool cc);
    static void coreSetVScale(double value);
    static void coreStopPulse();
    static double coreFilterFactor();
    static double coreSampleInterval();
    static double coreVScale();
    static void coreRefreshAmplUnits();
    static void coreSyncAmplitudes();
    static void coreShowReadouts(double x, bool show, bool measure);
    static void coreSetRmembLabel();
    static void coreUpdateSettings(bool flag);
    static void coreUpdateSeriesEntry();
    static void coreEnableZap();
    // After a completed acquisition step of a series: the resistance from its stimulus step.
    static void coreSeriesDone(TreeNode sweep);

    // ---- the pulse cycle (core thread) ----
    void pulseStep(bool force);
    bool isBusy(bool force);
    bool composePulse(bool force);
    bool readPulse();
    void showPulseRmemb();
    bool computeRmemb(double base, double level, double amplitude, double leak, int16_t measured,
                      int16_t voltageAd, int16_t currentAd, bool active, double& r, bool currentClamp);
    void showRestingRmemb();
    void monitorValues(int32_t a, double& i, double& v);
    void measureMonitors(int32_t a, double& i, double& v, double& r);
    bool isMainCurrentChannel(int32_t adChannel);
    // The resistance from the stimulus step of a completed sweep; false when none was found.
    bool measureSeries(TreeNode sweep);
    bool runTestSeries(bool start, const QByteArray& name);
    void resetRmembReadouts();

    // ---- support of the cycle and of the core entries ----
    bool checkRead();
    int16_t amplifierChannels() const;
    bool triggerChannelFree(int16_t channel) const;
    int16_t triggerValue(double amplitude) const;
    void stopPulse();
    void syncAmplitudes();
    void showReadouts(double x, bool show, bool measure);
    void setRmembLabel();
    void updateSeriesEntry();
    void initWidgets();
    void initChannels();
    void updateDaTable();
    void applyPendingEnable();
    int32_t enabledIndex(int32_t n) const;
    void setActiveFrame(int32_t amplifier);
    void applyPulse(bool noise, int32_t mode);
    void resetState();
    void setDragItem(const QByteArray& name, const QString& suffix, int32_t numberMode, int32_t totalLength,
                     int32_t digits, double step, double minimum, double maximum, double guiFactor,
                     int32_t zeroMode);
    void setSoundChecked(bool on);

    // ---- state read by the tests and the benchmark ----
    uint8_t mode() const { return m_mode; }
    bool noise() const { return m_noise; }
    uint8_t pulseKind() const { return m_pulseKind; }
    int32_t points() const { return m_points; }
    int32_t segmentPoints() const { return m_segmentPoints; }
    double totalDuration() const { return m_totalDuration; }
    double sampleInterval() const { return m_sampleInterval; }
    int32_t enabledCount() const { return m_enabledCount; }
    const QList<bool>& enabledList() const { return m_enabled; }
    int pendingCount();
    bool filterDirty();
    const int16_t* daBuffer(int k) const { return m_daBuffers[k]; }
    const int16_t* triggerBuffer() const { return m_triggerBuffer; }
    const float* response(int i) const { return m_responses[i]; }
    int16_t daChannel(int k) const { return m_daChannel[k]; }
    int16_t adChannel(int k, int which) const { return m_adChannels[k][which]; }
    const int16_t* daList() const { return m_daList; }
    int32_t daCount() const { return m_daCount; }
    double amplitudeOf(int a) const { return m_amplitude[a]; }
    double vcAmplitudeOf(int a) const { return m_vcAmplitude[a]; }
    double ccAmplitudeOf(int a) const { return m_ccAmplitude[a]; }
    Sound* sound() const { return m_sound; }
    const int16_t* zapBuffer() const { return m_zapBuffer; }
    double zapInterval() const { return m_zapInterval; }
    VectorItem* currentItem(int a) const { return m_currentItems[a]; }
    VectorItem* voltageItem(int a) const { return m_voltageItems[a]; }
    GraphicsWindow* graphicsWindow(int a) const { return m_windows[a]; }

signals:
    void sigDrawTestPulse();
    void sigUpdateSettings(bool flag);
    void sigReadOnlyPulseMode(bool readOnly);
    void sigClearVectItems(int index);

public slots:
    void testPulseEvent();
    void updateSettings(bool flag);
    void setPulseOn(bool on);
    void updateAmplUnits();
    void readAdcAndUpdate(bool refresh, bool show, bool measure);
    void readSettings() override;
    void writeSettings() override;
    void initGUI() override;
    void opened(const QByteArray& key) override;
    // Quitting: the pulse goes off and a waiting drawing hand-off gives up, so that the core
    // can end its step and stop.
    void prepareQuit();
    void closed(const QByteArray& key) override;

private slots:
    void drawTestPulse();
    void coreUpdateAmplUnits(const QByteArray& text);
    void readOnlyPulseMode(bool readOnly);
    void setPulseOff(bool acquiring);
    void setPulseOnEvent(const QByteArray& text);
    void setShapeOn(const QByteArray& text);
    void setNoiseOnEvent(const QByteArray& text);
    void setNoiseOn(bool on);
    void setPulseModeEvent(const QByteArray& text);
    void setPulseMode(int row);
    void setAmplitude(double value);
    void setOverlay(bool on);
    void checkFilterFactor(double value);
    void zap(const QByteArray& text);
    void zapOnCell(bool checked);
    void coreSoundOn(const QByteArray& text);
    void coreSoundVol(const QByteArray& text);
    void coreSoundHz(const QByteArray& text);
    void clearVectItems(int index);
    void enableAmplifier(bool checked);
    void setActiveAmplifier_Frame();
    void setActiveAmplifier_Amplitude(bool inDrag);
    void setActiveAmplifier_Amplifier(bool checked);
    void showSoundOptions(bool on);
    void showZapOptions(bool on);
    void setMinHeight();
    void reEnable(bool virtualHardware);
    void finishDrawing();

private:
    // The pulse parameters that the GUI thread writes and one pulse uses: copied under
    // m_paramMutex when the pulse is composed, so that a pulse never mixes old and new values.
    struct PulseParams {
        double amplitude[kAmplifiers] = {};
        uint8_t mode = 0;
        bool noise = false;
        QList<bool> enabled;
        int32_t enabledCount = 0;
        double pulseDuration = 0.005;
        double filterFactor = 0;
    };
    PulseParams takeParams();
    // The I/O channel record of an AD channel (scale, offset, unit); null outside 0..15.
    static SetupDialog::IoChannel* adIo(int32_t adChannel);
    bool checked(const char* key) const;
    double boxValue(const char* key) const;
    int32_t listRow() const;
    bool coreQueueRuns() const;
    bool onGuiThread() const;
    bool zapAllowed(bool forButton) const;
    uint8_t recordingMode() const;
    int32_t currentAmplifier() const;
    int32_t amplBoards() const;
    void convertResponses();
    void showVeskMonitors();
    void showNoise();
    void writeReadout(int32_t a, const QByteArray& text);
    void storeSeal(int32_t a, double r);

    TestPulseForm m_form;
    // The keyed controls of the form by object name; fixed after construction, so the core
    // thread may look them up.
    QHash<QByteArray, QWidget*> m_byName;
    QPointer<QObject> m_protEditor;
    QMenu* m_tweakMenu = nullptr;
    QAction* m_soundOptionsAction = nullptr;
    QAction* m_zapOptionsAction = nullptr;
    Sound* m_sound = nullptr;
    PState* m_pstate = nullptr;

    GraphicsWindow* m_windows[kAmplifiers] = {};
    VectorItem* m_currentItems[kAmplifiers] = {};
    VectorItem* m_voltageItems[kAmplifiers] = {};
    GraphLayer* m_layers[kAmplifiers] = {};

    QMutex m_paramMutex;
    double m_amplitude[kAmplifiers] = {};
    double m_vcAmplitude[kAmplifiers] = {};
    double m_ccAmplitude[kAmplifiers] = {};
    double m_totalDuration = 0;
    double m_sampleInterval = 0;
    double m_nextPulseTime = 0;
    int16_t m_daBuffers[kAmplifiers][kPoints] = {};
    int16_t m_triggerBuffer[kPoints] = {};
    int16_t* m_daBufferTable[kAmplifiers + 1] = {};
    int16_t m_daChannel[kAmplifiers] = {};
    int16_t m_adChannels[kAmplifiers][2] = {};
    int16_t m_adList[2 * kAmplifiers] = {};
    int16_t m_daList[kAmplifiers + 1] = {};
    int32_t m_daCount = 0;
    int32_t m_enabledCount = 0;
    QList<bool> m_enabled;
    QList<int> m_pendingEnable;
    QMutex m_pendingMutex;
    bool m_filterDirty = true;
    QMutex m_filterMutex;
    float m_responses[2 * kAmplifiers][kPoints] = {};
    int16_t* m_samples[2 * kAmplifiers] = {};
    int32_t m_segmentPoints = 0;
    int32_t m_points = 0;
    uint8_t m_mode = 0, m_modeInUse = 0;
    bool m_noise = false, m_noiseInUse = false;
    uint8_t m_lastShape = 0;
    uint8_t m_pulseKind = 0;
    // The board's number of the pulse's own run (Boards::RunNumber): a stop leaves a later run,
    // a series' that took the board before the stop arrived, alone.
    uint64_t m_boardRun = 0;
    bool m_readPending = false;
    double m_filterInterval = 0.00002;
    QElapsedTimer m_readoutTimer;
    PulseParams m_inUse;
    double m_seal[kAmplifiers] = {};
    int16_t m_zapBuffer[TestPulseCalc::kZapSamples] = {};
    double m_zapInterval = 0;
    bool m_guiInitialised = false;

    // The drawing hand-off: the core thread waits until the GUI thread has drawn, or until
    // the program quits.
    QMutex m_drawMutex;
    QWaitCondition m_drawDone;
    bool m_drawPending = false;
    std::atomic<bool> m_stopping{false};
};
