#pragma once
// The segment increments dialog: how the amplitude and the duration of one segment change
// from sweep to sweep. The editor fills it through the setters, runs it modally and reads the
// getters back when it was accepted.
#include <QtWidgets/QDialog>

class StimIncrements : public QDialog {
    Q_OBJECT
public:
    explicit StimIncrements(QWidget* parent = nullptr);

    void setCurrentMode(bool current) { m_current = current; }
    bool currentMode() const { return m_current; }
    void setDurationEnabled(bool on) { m_durationEnabled = on; }
    bool durationEnabled() const { return m_durationEnabled; }
    void setSweeps(int n) { m_sweeps = n; }
    int sweeps() const { return m_sweeps; }
    void setUnit(const QString& unit) { m_unit = unit; }
    QString unit() const { return m_unit; }
    void setHolding(double v) { m_holding = v; }
    double holding() const { return m_holding; }
    void setVoltage(double v) { m_voltage = v; }
    double voltage() const { return m_voltage; }
    void setVoltageIncrement(double v) { m_voltageIncrement = v; }
    double voltageIncrement() const { return m_voltageIncrement; }
    void setVoltageFactor(double v) { m_voltageFactor = v; }
    double voltageFactor() const { return m_voltageFactor; }
    void setVoltageStep(double v) { m_voltageStep = v; }
    double voltageStep() const { return m_voltageStep; }
    void setVoltageIncMode(int code) { m_voltageIncMode = code; }
    int voltageIncMode() const { return m_voltageIncMode; }
    void setDuration(double v) { m_duration = v; }
    double duration() const { return m_duration; }
    void setDurationIncrement(double v) { m_durationIncrement = v; }
    double durationIncrement() const { return m_durationIncrement; }
    void setDurationFactor(double v) { m_durationFactor = v; }
    double durationFactor() const { return m_durationFactor; }
    void setDurationIncMode(int code) { m_durationIncMode = code; }
    int durationIncMode() const { return m_durationIncMode; }
    void setSegmentNumber(int n);
    void setSegmentClass(int segClass) { m_segmentClass = segClass == 2 ? 0 : segClass; }
    int segmentClass() const { return m_segmentClass; }

private:
    bool m_current = false, m_durationEnabled = true;
    int m_sweeps = 7, m_voltageIncMode = 0, m_durationIncMode = 0, m_segmentClass = 0;
    QString m_unit = QStringLiteral("V");
    double m_holding = 0, m_voltage = 0, m_voltageIncrement = 0, m_voltageFactor = 1, m_voltageStep = 0.001;
    double m_duration = 0, m_durationIncrement = 0, m_durationFactor = 1;
};
