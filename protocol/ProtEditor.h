#pragma once
// The protocol editor: it carries the editor form, owns the protocol pool (its model),
// turns protocol lines into steps, reads and writes the pool's ".pro" file, makes the
// palette's prototype steps and keeps the state that the executor reads under its mutex.
#include "app/CoreDialog.h"
#include "protocol/ProtocolForm.h"

#include <QtCore/QMutex>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtGui/QKeySequence>

class ActionPool;
class ProtEvent;
class ProtocolModel;
class QTextStream;
class QUndoStack;

class ProtEditor : public CoreDialog {
  Q_OBJECT
 public:
  explicit ProtEditor(ActionPool* program);
  ~ProtEditor() override;

  ProtocolForm* form() { return &m_form; }
  ProtocolModel* protocolModel() const { return m_model; }
  QUndoStack* undoStack() const { return m_undoStack; }

  // ---- pool
  ProtEvent* eventFromLine(const QByteArray& line);
  bool addProtocol(const QByteArray& name, const QList<QByteArray>& lines);
  QModelIndex findProtocol(const QByteArray& name);
  int solutionIndex(int solution) const;
  bool makeUniqueName(QByteArray& name);
  void clearProtocols();
  QModelIndex currentProtocol();
  void setCurrentProtocol(const QModelIndex& index);

  // ---- file
  bool readProtocolFile(const QString& path, bool merge);
  // What the load and merge slots do once a file was chosen.
  bool loadProtocolFile(const QString& path, bool merge);
  void saveChildrenEvents(const QModelIndex& parent, QTextStream& out);
  void showLoadErrors();
  void updateWindowTitle();
  // The notebook whose "new file done" signal delayed load messages wait for; by default
  // the program's window "Notebook".
  void setNotebook(QObject* notebook) { m_notebook = notebook; }

  // ---- palette
  void initCommandPrototypes();
  void hidePaletteEntries();
  // Copies handed out by palette drags: the drop side takes only these, and those of a
  // drag that ended without a drop are reclaimed.
  void issueClone(ProtEvent* clone) { m_issued.insert(clone); }
  bool takeIssuedClone(ProtEvent* clone) { return m_issued.remove(clone); }
  int issuedCount() const { return m_issued.size(); }
  void reclaimIssuedClones();

  // ---- last key seen (the key that Wait, If and acquisition steps test)
  void setLastKey(const QKeySequence& key);
  QKeySequence lastKey();
  void clearLastKey();

  QMutex indexMutex;
  bool poolModified = false;
  bool interactiveLoad = false;
  QStringList loadErrors;
  QPersistentModelIndex protocolIndex;

 signals:
  void sigProtIndex(const QModelIndex& index);

 public slots:
  void loadProtocol();
  void mergeProtocol();
  bool saveProtocol();
  void saveProtocolAs();
  void savePool(bool* cancel);
  void delayedLoadError();

 protected:
  // The question at quit: 1 "Save", 2 "Don't Save", 3 "Cancel", 0 the box was closed.
  virtual int askSavePool();
  QObject* notebook() const;

 private:
  void setProtocolIndex(const QModelIndex& index);

  ProtocolForm m_form;
  ProtocolModel* m_model = nullptr;
  QUndoStack* m_undoStack = nullptr;
  QPointer<QObject> m_notebook;
  QSet<ProtEvent*> m_issued;
  QMutex m_keyMutex;
  QKeySequence m_lastKey;
};
