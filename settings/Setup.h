#pragma once
// The Qt-side owner of the program settings: settings start-up (defaults,
// folders, first-run provisioning, choice and loading of the settings file),
// save and save-as, back to defaults, the accessors of the settings record,
// the default pool files and automatic data-file names.
#include "settings/Settings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class ConfigChooser;

// What Setup needs of the program object. The program object implements it
// and is Setup's parent; without it Setup saves nothing and derives no
// default settings file.
class SetupProgram {
public:
    virtual ~SetupProgram() = default;
    virtual void setRunning(bool running) = 0; // the program state's running bit
    virtual void snapshotSettings() = 0;       // copy of every key now in the settings file
    virtual int amplKind() const = 0;          // amplifier family, 3 = two-electrode
    virtual bool multiAmplifier() const = 0;
};

class Setup : public QObject {
    Q_OBJECT
public:
    enum PhotoType : uint8_t { PhotoNone = 0 }; // other values: the light-source kinds
    Q_ENUM(PhotoType)

    static constexpr uint8_t kNoAmplifier = 11;
    static constexpr uint8_t kNoADBoard = 5;

    explicit Setup(QObject* parent = nullptr);
    ~Setup() override;

    SetupProgram* program() const { return m_program; }
    ConfigChooser* chooser() const { return m_chooser.get(); }

    // The whole command line names the folder of the settings files when it
    // is an existing folder; call before constructing Setup.
    static void useCommandLineFolder(const QString& commandLine);

    // First-run provisioning of the data and home folders from the program folder.
    static void provisionFolders();
    // group "Description", key "comment" of fileName in the settings folder.
    static QString readDescription(const QString& fileName);

    // Each window registers how it writes its own settings group; save calls
    // them in registration order. A destroyed window is skipped.
    void addWindow(const QString& name, QObject* window, std::function<void()> writeSettings);
    void writeWindowSettings();

    QString defaultStimFile() const;
    QString defaultOnlFile() const;
    QString defaultProtFile() const;
    static QByteArray exportExtension() { return Settings::ExportExtension(); }
    // The first free auto-named export file in folder (any candidate with overwrite): folder
    // + expanded descriptor + extension. A descriptor holding a path separator is refused, so
    // that a name never leaves the folder. False, after "Auto-naming failed: " with the
    // reason, when the descriptor cannot be expanded, and silently when every candidate exists.
    static bool makeExportFileName(QString& path, const QString& folder, const QString& extension,
                                   const QByteArray& descr, bool overwrite, bool allowName);

    // Accessors of the settings record.
    static QString dataFolder() { return Settings::folders().dataFolder; }
    static uint8_t adBoard() { return v().adBoard; }
    static uint8_t activeAmpl() { return v().activeAmpl; }
    static void setActiveAmpl(uint8_t a) { v().activeAmpl = a; }
    static void setOldAmpl(uint8_t a) { v().oldAmpl = a; }
    static void setAmplVersion(char c) { v().amplVersion = int8_t(c); }
    static int16_t amplBoards() { return v().amplBoards; }
    static void setAmplBoards(int16_t n) { v().amplBoards = n; }
    static int16_t amplBoards2() { return v().amplBoards2; }
    static void setAmplBoards2(int16_t n) { v().amplBoards2 = n; }
    static bool isQuadro() { return v().isQuadro; }
    static uint16_t holdOut() { return uint16_t(v().holdOut); }
    static uint16_t currentIn() { return uint16_t(v().currentIn); }
    static uint16_t voltageIn() { return uint16_t(v().voltageIn); }
    static double vcStimScale() { return v().vcStimScale; }
    static double ccStimScale() { return v().ccStimScale; }
    static double vmonInScale() { return v().vmonInScale; }
    static int32_t maxSamplePoints() { return v().maxSamplePoints; }
    static int32_t maxStimPoints() { return v().maxStimPoints; }
    static int32_t maxStimTraces() { return v().maxStimTraces; }
    static int64_t maxFileBytes() { return v().maxFileBytes; }
    static int32_t nextExpNumber() { return v().nextExpNumber; }
    static void incNextExpNumber() { ++v().nextExpNumber; }
    static bool neverStored() { return v().header.NeverStored; }
    static bool autoName() { return v().autoName; }
    static bool chirpOn() { return v().chirpOn; }
    static bool lockInOn() { return v().lockInOn; }
    static uint8_t photoKind() { return v().photoKind; }
    static bool isPhoto() { return v().photoKind > 0; }
    static bool isImaging() { return v().imagingKind > 0; }
    static bool scientUnits() { return v().scientUnits; }
    static bool scrivaneOn() { return v().scrivane; }
    static bool clearComment() { return v().clearComment; }
    static bool notebookStore() { return v().notebookStore; }
    static bool storeOnQuit() { return v().storeOnQuit; }
    static bool verifyQuit() { return v().verifyQuit; }
    static bool autoYScaling() { return v().autoYScaling; }
    static bool fixedXWidth() { return v().fixedXWidth; }
    static bool fixedYScale() { return v().fixedYScale; }
    static bool subtractLeak() { return v().subtractLeak; }
    static bool subtractZero() { return v().subtractZero; }
    static bool subRefSeries() { return v().subRefSeries; }
    static bool subTBuffers() { return v().subTBuffers; }
    static uint8_t pgfPictMode() { return v().pgfPictMode; }
    static uint16_t probes() { return uint16_t(v().probes); }
    static int16_t shownTraces() { return v().shownTraces; }
    static int32_t onlineResults() { return v().onlineResults; }
    static double testTrigAmplitude() { return v().testTrigAmplitude; }
    static uint16_t testTrigChannel() { return uint16_t(v().testTrigChannel); }
    static uint16_t testTrigBit() { return uint16_t(v().testTrigBit); }
    static uint8_t testTrigMode() { return v().testTrigMode; }
    static bool showSol() { return v().showSol != 0; }
    static void setShowSol(bool on) { v().showSol = on ? 1 : 0; }
    static bool solPoolOn() { return v().solPoolOn; }
    static QString perfusionKind() { return v().perfusionKind; }
    static void setPerfusionKind(const QString& kind) { v().perfusionKind = kind; }
    static QString dataPath() { return Settings::Path(Settings::PathKey::DataPath); }
    static QString dataFile() { return Settings::Path(Settings::PathKey::DataFile); }
    static QString stimPool() { return Settings::Path(Settings::PathKey::StimPool); }
    static QString onlPool() { return Settings::Path(Settings::PathKey::OnlPool); }
    static QString protPool() { return Settings::Path(Settings::PathKey::ProtPool); }
    static QString solPool() { return Settings::Path(Settings::PathKey::SolPool); }
    static QString userQgPath() { return Settings::Text(v().userQgPath); }
    static QString username() { return Settings::Text(v().username); }
    static void setUsername(const QString& name) { Settings::SetText(v().username, name); }
    static QString startProtocol() { return Settings::Text(v().startProtocol); }
    static void setStartProtocol(const QString& name) { Settings::SetText(v().startProtocol, name); }
    // Indexed entries: an index outside the group reads as 0 or empty and writes nothing.
    static QString testSeries(int i);
    static void setTestSeries(int i, const QString& name);
    static double bandwidth(int i);
    static uint8_t traceTcKind(int i);
    static int16_t traceTcEnumerator(int i);
    static double value(int i);
    static int32_t intSol(int i);
    static void setIntSol(int32_t value, int i);
    static int32_t extSol(int i);
    static void setExtSol(int32_t value, int i);
    // An index outside 0..15 gives a zeroed scratch record.
    static Settings::UserParamRec& adcTheo(int i);
    static Settings::UserParamRec gLeakParam() { return v().gLeak; }
    static Settings::UserParamRec& rmsNoiseParam() { return v().rmsNoise; }
    static Settings::UserParamRec& sealResistanceParam() { return v().sealResistance; }
    static Settings::AmplParams& amplParams() { return v().amplParams; }

signals:
    void sigLoaded();

public slots:
    void saveAs();
    void save();
    void defSetup();
    bool storeSettings();
    bool hasActiveAmpl();
    void setChirp(bool on);
    void setPhoto(Setup::PhotoType kind);
    void setImaging(Setup::PhotoType kind);
    void setLockIn(bool on);
    void setScientific(bool on);
    void setAutoFilter(bool on);
    bool autoFilter();
    // Path setters refuse (false, error line) a path that does not fit its
    // 255-character Latin-1 field instead of cutting it.
    bool setDataPath(const QString& path);
    bool setDataFile(const QString& path);
    bool setStimFile(const QString& path);
    bool setOnlFile(const QString& path);
    bool setProtFile(const QString& path);
    bool setEquaFile(const QString& path);
    bool setSolFile(const QString& path);
    void setADBoard(int index);
    void setBandwidth(int i, double value);
    bool noADBoard();
    void setValue(int i, double value);
    short shownValues();
    short shownListValues();
    bool makeAutoName(QString& path, const QString& extension);

private:
    static Settings::Values& v() { return Settings::values(); }

    struct Window {
        QString name;
        QPointer<QObject> window;
        std::function<void()> writeSettings;
    };

    SetupProgram* m_program = nullptr;
    std::unique_ptr<ConfigChooser> m_chooser;
    std::vector<Window> m_windows;
};

namespace Settings {

// The longest path a data-file name may give: the settings keep file paths in
// 256-byte fields.
constexpr int kMaxPath = 255;

// Finds the first free name folder + expanded descriptor + extension, stepping
// the counter while the file exists (or takes the first with overwrite). A
// failing descriptor is shown as "Auto-naming failed: ..."; an existing file
// without a counter term gives false silently.
bool AutoNameInFolder(QString& out, const QString& folder, const QString& extension,
                      const char* descr, int descrHigh, bool overwrite, bool allowName);

// folder + name, with a "/" between them when the folder lacks one.
QString JoinPath(const QString& folder, const QString& name);

} // namespace Settings
