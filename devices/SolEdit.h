#pragma once
// The solution editor, in its least form: the solution pool, read at start from the pool file
// of the settings; the list of the pool's solutions that the protocol editor's and the I/O
// control window's solution lists show (row r is pool position r + 1, row 0 the entry "No
// Solution"); and the service of the I/O control window's lists: a chosen row becomes the
// pipette or bath solution number of the chosen amplifier, a chosen amplifier brings its
// solutions into the lists, and the protocol's solution steps select rows. The window that
// edits the pool is not built yet, so the pool file is only read, never written. GUI thread.
#include <QtCore/QObject>
#include <QtCore/QPointer>

class Action;
class ActionPool;
class QStandardItemModel;
class SolPool;

class SolEdit : public QObject {
  Q_OBJECT
 public:
  // Runs initGUI when the program's interface is ready (program's sigGuiReady).
  explicit SolEdit(ActionPool* program);
  ~SolEdit() override;

  SolPool* pool() const;
  QStandardItemModel* model() const { return m_model; }
  // 1-based place in the pool of the first solution with that number; 0 when there is none.
  int indexOfSolution(int number) const;
  // Reads the pool from a file and builds the list; false (pool and list kept) when the file
  // cannot be read.
  bool loadPool(const QString& path);
  // The list from the pool, the entry "No Solution" put in front when the pool lacks it.
  void rebuildFromPool();

 public slots:
  // Read the pool (when the settings use one) and serve the I/O control window's lists.
  void initGUI();
  // The protocol's solution steps, on the GUI thread (blocking queued from the core thread):
  // select a row of the pipette or bath solution list.
  void processIntSolEvent(int index);
  void processExtSolEvent(int index);
  // The I/O control lists' index changes.
  void setSolNumber(int solIndex);
  void setAmplSols(int amplIndex);

 private:
  // Stores the number of the solution in row index for the current amplifier, as the pipette
  // or the bath solution by the list it came from.
  void applySolution(int index, Action* list);

  QPointer<ActionPool> m_program;
  SolPool* m_pool = nullptr;
  QStandardItemModel* m_model = nullptr;
};
