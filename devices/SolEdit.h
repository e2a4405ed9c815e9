#pragma once
// The solution editor, window "SolEdit": it edits the solution pool, the user's library of
// bath and pipette solutions whose numbers every series stores. The list shows the pool in
// order (row r is pool position r + 1, row 0 the entry "No Solution"); the solution of the
// current row is edited as a copy in a working tree and goes back into the pool when another
// row is chosen, when the window is left and when the pool is saved. The same model feeds the
// I/O control window's solution lists, which the editor serves: a chosen row becomes the
// pipette or bath solution number of the chosen amplifier. The core checks a series' solution
// numbers against the data file through CheckSolution.
#include "app/CoreDialog.h"
#include "devices/SolEditForm.h"

#include <QtCore/QList>
#include <QtCore/QModelIndex>
#include <QtCore/QMutex>
#include <QtCore/QPointer>

class Action;
class DragBoxDelegate;
class PState;
class SolModel;
class SolPool;
class SolTree;
namespace Sol {
struct SolutionRec;
struct ChemicalRec;
}

class SolEdit : public CoreDialog {
  Q_OBJECT
 public:
  explicit SolEdit(ActionPool* program);
  ~SolEdit() override;

  SolPool* pool() const { return m_pool; }
  SolModel* model() const { return m_model; }
  const SolEditForm& form() const { return m_form; }
  // 1-based place in the pool of the first solution with that number; 0 when there is none.
  int indexOfSolution(int number) const;
  bool poolModified() const;
  // The list from the pool, the entry "No Solution" put in front when the pool lacks it.
  void rebuildFromPool();

  // For the core's parameter listing: writes a line when the open data file lacks the
  // solution `number`; `label` is a core string of bound `labelBound`. Any thread.
  static void CheckSolution(const char* label, int labelBound, int number);
  void checkSolution(const QString& label, int number);
  // For a series being recorded: copies solution `number` from the pool into the open data
  // file's solution tree, so that the file holds every solution its series name. Number 0
  // ("No Solution") and a switched-off pool need no copy. A number the pool lacks is kept
  // on the series (a note says so) rather than refusing the series; false only when a copy
  // the pool has cannot be made. Any thread.
  static bool UseSolution(int number);
  static bool UseSolutions(int internal, int external);

 public slots:
  // The protocol's solution steps (blocking queued from the core thread): select a row of the
  // pipette or bath solution list.
  void processIntSolEvent(int index);
  void processExtSolEvent(int index);

  void initGUI() override;
  void opened(const QByteArray& windowName) override;
  void closed(const QByteArray& windowName) override;
  // The program's question at quit; leaves *cancel true to keep the program running.
  void savePool(bool* cancel);
  void loadPool();
  void doSavePool();
  void savePoolAs();
  void addSolution();
  void delSolution();
  void dupSolution();
  void addChemical();
  void deleteChemical();
  void editSolutionName();
  // The I/O control lists' index changes.
  void setSolNumber(int solIndex);
  void setAmplSols(int amplIndex);
  void setAmplSols() { setAmplSols(0); }
  // Core events, on the core thread: "<key> <pool position> <solution number>".
  void coreSwitchSol(const QByteArray& text);
  void coreSaveSol(const QByteArray& text);

 private slots:
  void showPoolMenu(const QPoint& at);
  void showChemMenu(const QPoint& at);
  void deactivate(const QByteArray& windowName);
  void enableDialog(bool executing);
  void enablePoolDrag(const QModelIndex& index);
  void solSelected(const QModelIndex& current, const QModelIndex& previous);
  void chemSelected(const QModelIndex& current, const QModelIndex& previous);
  void finishDragNDrop(const QModelIndex& parent, int first, int last);
  void solNameChanged(const QModelIndex& index);
  void solNameEdited();
  void solNumChanged();
  void solConcChanged(double value);
  void solPHChanged(double value);
  void solBufferChanged();
  void solOsmChanged(double value);
  void chemChanged(const QModelIndex& index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A copy of a solution that left the editor, waiting in the working tree behind the current
  // copy until its switch event stores it at `position`, if that still holds `number`.
  struct Pending {
    Sol::SolutionRec* node;
    int position;
    int number;
  };

  void connectSelection(bool cut);
  void connectModel(bool cut);
  void connectDetails(bool cut);
  void setupEditors();
  void bindLists();
  void showSolutionChemicals(const QModelIndex& current, const QModelIndex& previous);
  void showDetails();
  void postPoolEvent(const QByteArray& key, int position, int number);
  // The slots' work, answering whether the pool reached its file.
  bool savePoolNow();
  bool savePoolAsNow();
  // A file name in the folder of `path` that no file has yet.
  bool askToSaveModified();
  bool storePending(const Pending& p);
  void flushPending();
  void flushWork();
  bool workDiffers(Sol::SolutionRec* work, int position) const;
  int numberAt(int position) const;
  bool acceptablePath(const QString& path) const;
  void updateTitle();
  QString uniqueSolutionName(const QString& name, int exceptRow) const;
  int uniqueSolutionNumber(int number) const;
  // Appends the new solution's row, makes it current and appends its copy to the pool.
  void appendAndSelect(Sol::SolutionRec* solution);
  int currentRow() const;
  void applySolution(int index, Action* list);

  SolEditForm m_form;
  QPointer<PState> m_state;
  SolModel* m_model = nullptr;
  DragBoxDelegate* m_delegate = nullptr;
  SolPool* m_pool = nullptr;
  SolTree* m_work = nullptr;
  Sol::SolutionRec* m_curSol = nullptr;
  Sol::ChemicalRec* m_curChem = nullptr;
  QList<Pending> m_pending;
  // The pool and the working tree are changed by the GUI thread and by the core events.
  mutable QRecursiveMutex m_lock;
  // A pool file that exists but could not be read at start: never saved over unasked.
  QString m_unreadPath;
  // The pool was made anew at the start where no file was (see initGUI).
  bool m_poolFromDefaults = false;
  bool m_guiDone = false;
};
