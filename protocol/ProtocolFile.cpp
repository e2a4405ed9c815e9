// The protocol pool file (".pro"): UTF-8 text, a header, then per protocol a quoted name
// line, its step lines depth first with the block end lines, and an empty line.
#include "protocol/ProtEditor.h"

#include "app/CoreProgram.h"
#include "app/FileSelect.h"
#include "base/ReplacingFile.h"
#include "protocol/ProtEvent.h"
#include "protocol/ProtocolModel.h"
#include "settings/Settings.h"
#include "settings/Setup.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTextStream>
#include <QtWidgets/QListView>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {
const char kFilter[] = "Protocol File (*.pro)";
const char kHeader[] = "PROTOCOL-FILE 1000";
}  // namespace

bool ProtEditor::readProtocolFile(const QString& path, bool merge) {
  if (path.isEmpty()) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // A pool file that is not there yet is the normal first start; one that is there or
    // that the user chose is named, so that nobody takes the stand-in for it unawares.
    if (interactiveLoad || file.exists())
      CoreProgram::error(QStringLiteral("The protocol file could not be read: '%1'").arg(path));
    return false;
  }
  // Read whole, so that a file ending inside a line can be told from a complete one.
  const QByteArray bytes = file.readAll();
  file.close();
  QTextStream in(bytes);
  in.setCodec("UTF-8");
  const QString header = in.readLine().trimmed();
  if (header != QLatin1String("PROTOCOL-FILE 9") && header != QLatin1String(kHeader)) {
    CoreProgram::error(QStringLiteral("'%1': This is not a valid Quellograph Protocol file.").arg(path));
    return false;
  }
  if (!merge) clearProtocols();

  // The views see a new pool once it is read, not each of its rows as it comes. A merge adds
  // its rows one by one: the rows already there keep their places for whoever holds them.
  struct Bulk {
    ProtocolModel* model;
    explicit Bulk(ProtocolModel* m) : model(m) { model->beginBulk(); }
    ~Bulk() { model->endBulk(); }
  };
  std::unique_ptr<Bulk> bulk(merge ? nullptr : new Bulk(m_model));
  ProtocolNames names = protocolNames();
  QString text;
  QByteArray lastName;
  bool endedInside = false;
  while (in.readLineInto(&text)) {
    if (!text.contains(QLatin1String("PROTOCOL "))) continue;
    const QString protocolLine = text;
    // Step lines and names stay UTF-8 from the file to the steps' parameters and back.
    QList<QByteArray> lines;
    bool closed = false;
    while (in.readLineInto(&text)) {
      const QByteArray line = text.trimmed().toUtf8();
      if (line.isEmpty()) {
        closed = true;
        break;
      }
      lines << line;
    }
    // The writer ends every protocol with an empty line: without it the file was cut.
    endedInside = !closed;
    const QStringList parts = protocolLine.split(QLatin1Char('"'), Qt::SkipEmptyParts);
    QByteArray name;
    if (parts.size() >= 2) {
      name = parts.at(1).trimmed().toUtf8();
    } else {
      CoreProgram::critical(QStringLiteral("Protocol could not be read: '%1'").arg(protocolLine));
      name = "unknown";
    }
    makeUniqueName(name, &names);
    if (!addProtocol(name, lines)) return false;
    lastName = name;
  }
  if (endedInside || (!bytes.isEmpty() && !bytes.endsWith('\n'))) {
    // What was read stays in the pool, but saving it over the whole pool would lose the rest.
    CoreProgram::error(lastName.isEmpty()
                           ? QStringLiteral("The protocol file '%1' ends early: no protocol was read.").arg(path)
                           : QStringLiteral("The protocol file '%1' ends early: it was read up to protocol \"%2\".")
                                 .arg(path, QString::fromUtf8(lastName)));
  }
  bulk.reset();

  if (m_model->rowCount() > 0) {
    setCurrentProtocol(m_model->index(0, 0));
    m_form.protocolList->setFocus();
  }
  if (!loadErrors.isEmpty()) {
    if (QObject* book = notebook()) {
      if (interactiveLoad)
        showLoadErrors();
      else
        connect(book, SIGNAL(sigNewFileDone()), this, SLOT(delayedLoadError()), Qt::UniqueConnection);
    }
  }
  interactiveLoad = false;
  m_undoStack->clear();
  return true;
}

void ProtEditor::showLoadErrors() {
  for (const QString& message : loadErrors) CoreProgram::error(message);
  loadErrors.clear();
}

void ProtEditor::delayedLoadError() {
  QObject* book = notebook();
  if (!book) return;
  disconnect(book, SIGNAL(sigNewFileDone()), this, SLOT(delayedLoadError()));
  showLoadErrors();
}

bool ProtEditor::loadProtocolFile(const QString& path, bool merge) {
  interactiveLoad = true;
  if (!readProtocolFile(path, merge)) return false;
  Settings::SetPath(Settings::PathKey::ProtPool, path);
  if (!merge) saveNeedsName = false;
  updateWindowTitle();
  poolModified = merge;
  return true;
}

void ProtEditor::loadProtocol() {
  // The pool in the window is replaced, and its undo list with it: unsaved protocols are
  // offered for saving first, as at quit; "Cancel" keeps the pool and opens nothing.
  if (poolModified) {
    switch (askSavePool()) {
      case 1:
        if (!saveProtocol()) return;
        break;
      case 2: break;
      default: return;
    }
  }
  QString path = Setup::protPool();
  if (FileSelect::selectFile(path, QLatin1String(kFilter), FileSelect::OpenFile, QStringLiteral("Open Protocol File")))
    loadProtocolFile(path, false);
}

void ProtEditor::mergeProtocol() {
  QString path = Setup::protPool();
  if (FileSelect::selectFile(path, QLatin1String(kFilter), FileSelect::OpenFile, QStringLiteral("Open Protocol File")))
    loadProtocolFile(path, true);
}

void ProtEditor::saveChildrenEvents(const QModelIndex& parent, QTextStream& out) {
  const int rows = m_model->rowCount(parent);
  for (int r = 0; r < rows; ++r) {
    const QModelIndex index = m_model->index(r, 0, parent);
    ProtEvent* event = m_model->eventAt(index);
    if (!event) continue;
    out << QString::fromUtf8(event->text()) << '\n';
    saveChildrenEvents(index, out);
    switch (event->type) {
      case evRepeat:
      case evRepeatSweeps:
      case evRepeatCV: out << "END_REPEAT\n"; break;
      case evElse: out << "END_IF\n"; break;
      case evIf:
      case evElseIf: {
        // One END_IF closes the whole chain: none while an ElseIf or Else follows.
        bool chainGoesOn = false;
        if (r + 1 < rows) {
          const ProtEvent* next = m_model->eventAt(m_model->index(r + 1, 0, parent));
          chainGoesOn = !next || next->type == evElse || next->type == evElseIf;
        }
        if (!chainGoesOn) out << "END_IF\n";
        break;
      }
      default: break;
    }
  }
}

void ProtEditor::loadStartupPool() {
  QString path = Setup::protPool();
  bool firstStart = false;
  if (!QFileInfo::exists(path) && Settings::values().header.NeverStored && defaultPoolFile) {
    path = defaultPoolFile();
    firstStart = true;
  }
  const bool existed = !path.isEmpty() && QFileInfo::exists(path);
  if (readProtocolFile(path, false)) {
    if (!firstStart) Settings::SetPath(Settings::PathKey::ProtPool, path);
    // A pool taken from the defaults is nothing the user changed: no question at quit.
    poolModified = false;
    poolFromDefaults = firstStart;
  } else {
    clearProtocols();
    addNewProtocol(nullptr);
    m_undoStack->clear();
    if (existed) {
      // The file is still the user's pool: saving the stand-in under its name would destroy
      // it, so the stand-in is not counted as modified and its first save asks for a name.
      poolModified = false;
      saveNeedsName = true;
    } else if (Settings::values().header.NeverStored) {
      // The stand-in of a first start without a default pool is a default as well.
      poolModified = false;
      poolFromDefaults = true;
    } else {
      poolModified = true;
    }
  }
  updateWindowTitle();
}

bool ProtEditor::saveProtocol() {
  if (saveNeedsName) {
    QString chosen = Setup::protPool();
    if (!FileSelect::selectFile(chosen, QLatin1String(kFilter), FileSelect::SaveFile,
                                QStringLiteral("Save Protocol File")) ||
        chosen.isEmpty())
      return false;
    Settings::SetPath(Settings::PathKey::ProtPool, chosen);
    saveNeedsName = false;
    updateWindowTitle();
  }
  const QString path = Setup::protPool();
  if (path.isEmpty()) return false;
  // Written beside the old file and put in its place only when complete, so that a failed
  // write never costs the pool file.
  QByteArray bytes;
  QTextStream out(&bytes, QIODevice::WriteOnly);
  out.setCodec("UTF-8");
  out << kHeader << "\n\n";
  for (int r = 0; r < m_model->rowCount(); ++r) {
    // Every protocol is written, also one whose name is empty: stopping there would drop
    // every protocol after it from the file.
    const QModelIndex protocol = m_model->index(r, 0);
    out << "PROTOCOL  \"" << m_model->data(protocol, Qt::DisplayRole).toString() << "\"\n";
    saveChildrenEvents(protocol, out);
    out << '\n';
  }
  out.flush();
  QString why;
  if (out.status() != QTextStream::Ok || !WriteWholeFile(path, {bytes}, &why)) {
    CoreProgram::error(QStringLiteral("The protocol file could not be written: '%1'").arg(path) +
                       (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
    return false;
  }
  poolModified = false;
  return true;
}

void ProtEditor::saveProtocolAs() {
  QString path = Setup::protPool();
  if (!FileSelect::selectFile(path, QLatin1String(kFilter), FileSelect::SaveFile, QStringLiteral("Save Protocol File")) ||
      path.isEmpty())
    return;
  Settings::SetPath(Settings::PathKey::ProtPool, path);
  saveNeedsName = false;
  saveProtocol();
  updateWindowTitle();
}

void ProtEditor::updateWindowTitle() {
  const QString path = Setup::protPool();
  QString title = QStringLiteral("Protocol Editor") + QLatin1String(delimiter());
  if (path.isEmpty())
    title += QStringLiteral(" default");
  else
    title += QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
  setWindowTitle(title);
}
