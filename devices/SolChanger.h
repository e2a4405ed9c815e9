#pragma once
// The perfusion control window "SolChanger": one toggle button per valve of the perfusion device
// described by the chosen ".ddt" file in Devices/Perfusion, each with a box naming the solution
// it delivers. Opening a valve puts out its signal through the I/O control window's keys (a DA
// voltage or a digital output bit) and makes its solution the bath solution; at most the allowed
// number of valves is open at once, the longest-open one closing when another opens.
#include "app/CoreDialog.h"

#include <QtCore/QList>
#include <QtCore/QModelIndex>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

class Action;
class ListBox;
class PState;
class QAbstractItemModel;
class QGridLayout;
class QSpacerItem;
class QSpinBox;
class QTabWidget;
class QToolButton;

class SolChanger : public CoreDialog {
  Q_OBJECT
 public:
  // What the window needs of the board and the amplifier; unset, every DA key is taken as a
  // channel of the board and none as the stimulus output.
  struct Links {
    int (*daChannels)() = nullptr;          // DA channels of the open board
    bool (*isStimDac)(int channel) = nullptr;  // the amplifier's stimulus output
  };
  static Links& links();
  // Where the description files are looked for: Devices/Perfusion in the program's folder unless
  // set (the tests give each run a folder of its own).
  static void setDeviceFolder(const QString& folder);

  enum ControlType { kAnalog = 0, kDigital = 1, kDigitalBCD = 2 };
  static constexpr int kRows = 8;

  SolChanger(ActionPool* program, QAbstractItemModel* solutions);
  ~SolChanger() override;

  void readSettings() override;
  void writeSettings() override;

  // The loaded device.
  QString deviceName() const { return m_deviceName; }
  int controlType() const { return m_controlType; }
  int valveCount() const { return m_valveCount; }
  int maxOpenValves() const { return m_maxOpenValves; }
  int firstBit() const { return m_firstBit; }
  int analogOut() const { return m_analogOut; }
  double offVoltage() const { return m_offVoltage; }
  const QList<double>& valveVolts() const { return m_valveVolts; }
  const QStringList& deviceNames() const { return m_deviceNames; }
  // The valve numbers of the open-valve queue, oldest first.
  QList<int> openValves() const;
  bool isRotated() const { return m_rotated; }
  // A device other than "Off" is chosen in the configuration's perfusion list.
  bool deviceChosen() const;

  // The form, for the views and the tests.
  QToolButton* valveButton(int n) const { return n >= 1 && n <= kRows ? m_valves[n - 1] : nullptr; }
  ListBox* nameBox(int n) const { return n >= 1 && n <= kRows ? m_names[n - 1] : nullptr; }
  QToolButton* resizeButton() const { return m_resize; }
  QToolButton* rotateButton() const { return m_rotate; }
  QToolButton* tweakButton() const { return m_tweak; }
  QTabWidget* tweakTabs() const { return m_tabs; }
  QSpinBox* shownSolsBox() const { return m_shownSols; }
  QSpinBox* maxOpenedBox() const { return m_maxOpened; }
  QSpinBox* dacChannelBox() const { return m_dacChannel; }
  QGridLayout* valveGrid() const { return m_grid; }

  void scanDevices();
  void applyDevice();

 public slots:
  void updateDelSolName(const QModelIndex& parent, int first, int last);
  void initGUI() override;

 private slots:
  void loadDeviceIndex(int deviceIndex);
  void solutionToggled(bool checked);
  void toggleTweak(bool on);
  void shownSolutions(int n);
  void maxOpenedValves(int n);
  void setDAC(int channel);
  void resizeDialog(bool on);
  void rotateDialog();

 private:
  void buildForm();
  void loadDevice(const QString& name);
  bool fitsBoard(int channel) const;
  void closeValve(const QPointer<Action>& valve);
  void closeAllOpen();
  void driveAnalogValve(bool open, int valveIndex);
  void driveDigitalValve(bool open, int valveIndex);
  ListBox* perfusionList() const;
  Action* action(const QByteArray& key) const;
  static QString deviceFolder();

  QPointer<PState> m_state;
  QPointer<QAbstractItemModel> m_solutions;
  QList<QPointer<Action>> m_openValves;
  bool m_tweakShown = false;
  bool m_compactView = false;
  int m_storedShownSols = 0;
  QStringList m_storedNames;
  QList<QByteArray> m_nameKeys;
  bool m_rotated = false;
  QStringList m_deviceNames;
  bool m_refusing = false;

  QString m_deviceName;
  int m_controlType = kDigital;
  int m_valveCount = 0;
  int m_maxOpenValves = 1;
  int m_firstBit = 0;
  int m_analogOut = 0;
  double m_offVoltage = 0.0;
  QList<double> m_valveVolts;

  QToolButton* m_valves[kRows] = {};
  ListBox* m_names[kRows] = {};
  QToolButton* m_resize = nullptr;
  QToolButton* m_rotate = nullptr;
  QToolButton* m_tweak = nullptr;
  QSpacerItem* m_spacer = nullptr;
  QGridLayout* m_grid = nullptr;
  QTabWidget* m_tabs = nullptr;
  QSpinBox* m_shownSols = nullptr;
  QSpinBox* m_maxOpened = nullptr;
  QSpinBox* m_dacChannel = nullptr;
};
