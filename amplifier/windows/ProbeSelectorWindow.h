#pragma once
// The Probe Selector window: the form of the core dialog "ProbeSelector". The amplifiers are
// rows headed by their "KORV" box (a caption when there is one amplifier), the selector
// positions are columns with one activity box and one switch per probe; under them the row that activates and sets a position for every
// amplifier, the position field with its buttons, "For All Do" and the per-probe values of the
// target parameter. The core dialog drives every control by its control key; the window lays
// out the controls for the amplifiers and positions the dialog was set up with, and has no
// logic of its own.
#include "app/CoreDialog.h"

#include <QtCore/QVector>

class QGridLayout;

class ProbeSelectorWindow : public CoreDialog {
  Q_OBJECT
 public:
  explicit ProbeSelectorWindow(ActionPool* program);

  // The amplifiers and positions whose controls the window holds now.
  int amplifiers() const { return m_amplifiers; }
  int positions() const { return m_positions; }

 public slots:
  void showFront() override;
  void initGUI() override;

 private:
  void dialogUpdated(const QByteArray& name);
  // Builds the controls of the amplifiers and positions the open dialog has and hides those
  // it has no item for.
  void followDialog();
  void addAmplifier(int a);
  void headFirstRow(int amplifiers);
  void addPosition(int j);
  void addProbe(int a, int j, int amplifiers);
  // A control key of the dialog known to the program; the keys of a set-up's amplifiers and
  // positions are made as their controls are.
  void useKey(const QByteArray& key);
  void bindAdded(QWidget* cell);
  void hideUnbound();

  QGridLayout* m_probes = nullptr;
  QGridLayout* m_params = nullptr;
  QVector<QWidget*> m_cells;
  int m_amplifiers = 0;
  int m_positions = 0;
};
