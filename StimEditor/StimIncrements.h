#pragma once
// The segment increments dialog: how the amplitude and the duration of one segment change
// from sweep to sweep (start, increment, factor, increment mode with inverted order and
// exponential growth), with the value of every sweep in a table, their range, invalid values
// in red and a cartoon of the segment for every sweep. The values come from the same step
// routine the stimulus generator plays.
#include <QtCore/QList>
#include <QtGui/QColor>
#include <QtWidgets/QDialog>

class DragBox;
class GraphPort;
class ListBox;
class QCheckBox;
class QDialogButtonBox;
class QGraphicsPathItem;
class QGroupBox;
class QLabel;
class QSpinBox;
class QTableWidget;

class StimIncrements : public QDialog {
    Q_OBJECT
public:
    explicit StimIncrements(QWidget* parent = nullptr);
    ~StimIncrements() override;

    // ---- the increment-mode vocabulary (codes 0..17)
    static QString incModeName(int code);
    static int getIncMode(int baseMode, bool inverted, bool exponential);
    static int getBaseIncMode(int code);
    static bool isExponential(int code);
    static bool isInverted(int code);
    static double stepValue(int i, int n, double x, double inc, double f, int code);

    void setCurrentMode(bool current);
    void setDurationEnabled(bool on);
    void setSweeps(int n);
    int sweeps() const;
    void setUnit(const QString& unit);
    void setHolding(double holding);
    void setVoltage(double v);
    double voltage() const;
    void setVoltageIncrement(double v);
    double voltageIncrement() const;
    // A stored factor the box cannot show (outside 0.01..10, negative) is kept and used until
    // the user edits the box.
    void setVoltageFactor(double f);
    double voltageFactor() const;
    void setVoltageStep(double step);
    // A stored code is kept until the user changes the mode list or its check boxes.
    void setVoltageIncMode(int code);
    int voltageIncMode() const;
    void setDuration(double d);
    double duration() const;
    void setDurationIncrement(double d);
    double durationIncrement() const;
    void setDurationFactor(double f);
    double durationFactor() const;
    void setDurationIncMode(int code);
    int durationIncMode() const;
    void setSegmentNumber(int n);
    void setSegmentClass(int segClass);
    int segmentClass() const;

    // For the editor's tests and screenshots.
    const QList<double>& voltages() const { return m_voltages; }
    const QList<double>& durations() const { return m_durations; }
    bool voltagesValid() const { return m_voltValid; }
    bool durationsValid() const { return m_durValid; }
    bool okEnabled() const;
    bool overlayMode() const { return m_overlay; }
    const QList<QGraphicsPathItem*>& pathItems() const { return m_paths; }
    QTableWidget* table() const { return tableWidget; }
    GraphPort* preview() const { return preView; }
    QString voltageOverview() const;
    QString durationOverview() const;

public slots:
    void doUpdateInt(int value);
    void doUpdateReal(double value);
    void updateVIncMode(int row);
    void updateTIncMode(int row);
    void showCartoonMenu(const QPoint& pos);
    void computeSteps();
    void plotGraph();
    void viewModeToggled();
    void segmTypeChanged(int index);
    void rowChanged(int currentRow, int currentColumn, int previousRow);
    // The view-mode switch of the cartoon's context menu, without the menu.
    void toggleViewMode();

private:
    void buildForm();
    int usedVoltageCode() const;
    int usedDurationCode() const;
    double usedVoltageFactor() const;
    double usedDurationFactor() const;
    void userChangedVoltageMode();
    void userChangedDurationMode();

    // form
    QSpinBox* sweepsBox = nullptr;
    QLabel* holdingLabel = nullptr;
    ListBox* segmClass = nullptr;
    QGroupBox* vincrBox = nullptr;
    QGroupBox* tincrBox = nullptr;
    QLabel* voltageH = nullptr;
    QLabel* VFactorH = nullptr;
    DragBox* Voltage = nullptr;
    DragBox* VIncr = nullptr;
    DragBox* VFactor = nullptr;
    ListBox* VIncModeBox = nullptr;
    QCheckBox* VInvertBox = nullptr;
    QCheckBox* VLogBox = nullptr;
    QLabel* VIncrOverview = nullptr;
    QTableWidget* tableWidget = nullptr;
    DragBox* Duration = nullptr;
    DragBox* TIncr = nullptr;
    DragBox* TFactor = nullptr;
    ListBox* TIncModeBox = nullptr;
    QCheckBox* TInvertBox = nullptr;
    QCheckBox* TLogBox = nullptr;
    QLabel* TIncrOverview = nullptr;
    GraphPort* preView = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    // state
    bool m_overlay = true;
    double m_holding = 0;
    int m_vBase = 0;
    int m_tBase = 0;
    bool m_voltValid = false;
    bool m_durValid = false;
    QList<double> m_voltages;
    QList<double> m_durations;
    int m_segment = 0;
    double m_minVoltage = -10;
    double m_maxVoltage = 10;
    QString m_unit = QStringLiteral("V");
    QList<QGraphicsPathItem*> m_paths;
    QColor m_back{198, 255, 198};
    QColor m_red{Qt::red};
    QColor m_blue{Qt::blue};
    // Stored code and factor, kept while the user leaves their controls alone (-1 / NaN: the
    // controls rule).
    int m_vCode = -1;
    int m_tCode = -1;
    double m_vFactor;
    double m_tFactor;
    int m_setting = 0;  // inside a setter: control changes are not the user's
};
