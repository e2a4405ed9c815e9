#pragma once
// The I/O control window "IOControl": the live digital lines, DA outputs, AD inputs, global
// values and amplifier, user and solution parameters. Its controls carry the keys of the core's
// "IOControl" dialog, which fills and refreshes them and takes what the user enters; the window
// itself only chooses which groups and rows are shown (stored in its settings group), keeps the
// user parameters' labels and units in step with the names typed in its settings tab, and keeps
// the two solution toggles in line with the solution display mode.
#include "app/CoreDialog.h"

#include <QtCore/QList>

class DragBox;
class ListBox;
class MultiCheck;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;
class ToggleButton;

class IOControl : public CoreDialog {
  Q_OBJECT
 public:
  explicit IOControl(ActionPool* program);

  void readSettings() override;
  void writeSettings() override;
  void initGUI() override;

  // One stored show toggle: its settings key, default and the rows of the main panel it governs.
  struct ShowToggle {
    const char* key;
    bool byDefault;
    ToggleButton* button;
    QWidget* governs;
  };
  const QList<ShowToggle>& showToggles() const { return m_toggles; }
  ToggleButton* toggle(const char* key) const;
  QToolButton* tweakButton() const { return m_tweak; }
  QTabWidget* settingsTab() const { return m_optionsTab; }
  QGroupBox* digitalGroup() const { return m_digital; }
  QGroupBox* daGroup() const { return m_da; }
  QGroupBox* adGroup() const { return m_ad; }
  QGroupBox* valuesGroup() const { return m_values; }
  QGroupBox* parametersGroup() const { return m_params; }
  QWidget* digitalInRow() const { return m_digInRow; }
  QWidget* digitalOutRow() const { return m_digOutRow; }
  // The row of a parameter by its label text ("C-slow", "User_3" …); null when there is none.
  QWidget* parameterRow(const QString& label) const;
  QWidget* solutionFrame() const { return m_solFrame; }
  ToggleButton* solutionsShow() const { return m_solutionsShow; }
  ToggleButton* amplSolsShow() const { return m_amplSolsShow; }
  QLabel* amplSolsLabel() const { return m_amplSolsLabel; }

 public slots:
  void activate(const QByteArray& windowName);
  void deactivate(const QByteArray& windowName);
  void showSettings(bool shown);
  void syncShownValues();
  void updateControlGroups();
  void updateShowSols();
  void updateSolsGui();
  void updateUserParName();
  void updateUserParUnit();

 private:
  void keepOnScreen();
  void buildForm();
  void buildDigital(QWidget* parent);
  void buildChannels(QWidget* parent);
  void buildValues(QWidget* parent);
  void buildParameters(QWidget* parent);
  void buildSettingsTab();
  ToggleButton* addToggle(QWidget* page, int row, const char* name, const QString& label);
  ListBox* list(const char* key) const;

  QList<ShowToggle> m_toggles;
  QList<QPair<QString, QWidget*>> m_paramRows;
  QToolButton* m_tweak = nullptr;
  QTabWidget* m_optionsTab = nullptr;
  QWidget* m_viewTab = nullptr;
  QWidget* m_paramsTab = nullptr;
  QGroupBox* m_digital = nullptr;
  QGroupBox* m_da = nullptr;
  QGroupBox* m_ad = nullptr;
  QGroupBox* m_values = nullptr;
  QGroupBox* m_params = nullptr;
  QWidget* m_digInRow = nullptr;
  QWidget* m_digOutRow = nullptr;
  MultiCheck* m_digIn = nullptr;
  QWidget* m_solFrame = nullptr;
  QLabel* m_bathLabel = nullptr;
  QLabel* m_pipetteLabel = nullptr;
  ToggleButton* m_solutionsShow = nullptr;
  ToggleButton* m_amplSolsShow = nullptr;
  QLabel* m_amplSolsLabel = nullptr;
  bool m_settingsShown = false;
};
