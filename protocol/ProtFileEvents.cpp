/*
 * Reads, writes and runs the Export and File Operation steps. A step's text passes through Body
 * and ProtQuotedFields into params, render builds the normalised line back from params, and the
 * panel slots feed edits into params. Export finds a tree node, settles a path and drives the
 * export module through the function table that ProtExportLinks shares between Export steps. File
 * Operation sends named actions; what depends on a later file or group waits on direct connections
 * to the bundle and the tree. They are armed before the command and dropped by setStore, newLabel
 * or endWork.
 */
#include "protocol/ProtFileEvents.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/IOFiles.h"
#include "app/PState.h"
#include "base/LinkRegister.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtFlowEvents.h"
#include "protocol/ProtSweep.h"
#include "protocol/ProtocolForm.h"
#include "protocol/ProtocolModel.h"
#include "settings/Setup.h"
#include "trees/Bundle.h"
#include "trees/PulsInfo.h"
#include "trees/PulsTree.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>

ProtExportLink& ProtExportLinks() {
  static ProtExportLink table;
  return table;
}
QG_LINK_TABLE("ProtExport", &ProtExportLinks(),
              exportPath, setExportPath, overwrite, setOverwrite, setFullSweep, startExport);

ProtEvent* MakeFileEvent(ProtEventType type, const QByteArray& line, QObject* parent) {
  switch (type) {
    case evExport: return new ProtExport(line, parent);
    case evFileOperation: return new ProtFileOperation(line, parent);
    default: return nullptr;
  }
}

namespace {

// The text after the keyword with later colons kept (a drive letter's colon in a file
// name), blanks simplified; empty when the line has no second part.
QByteArray Body(const QByteArray& text) {
  QList<QByteArray> parts;
  for (const QByteArray& p : text.split(':'))
    if (!p.isEmpty()) parts << p;
  if (parts.size() < 2) return QByteArray();
  parts.removeFirst();
  return parts.join(':').simplified();
}

bool Quoted(const QByteArray& f) { return f.size() >= 2 && f.startsWith('"') && f.endsWith('"'); }
QByteArray Unquoted(const QByteArray& f) { return f.mid(1, f.size() - 2); }
QByteArray Quote(const QByteArray& t) { return '"' + t + '"'; }

// One trailing blank, then one trailing comma.
QByteArray TrimEnd(QByteArray s) {
  // The renderers end a field with a comma and a blank, so the blank is outermost and has to go
  // first; in the other order the comma would stay.
  if (s.endsWith(' ')) s.chop(1);
  if (s.endsWith(',')) s.chop(1);
  return s;
}

bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// A part of an export target: its 1-based index at a level whose current position is
// `current`; false when the part is no number.
bool TargetIndex(const QByteArray& part, int current, int* index) {
  bool ok = false;
  const int n = part.toInt(&ok);
  if (!ok) return false;
  // A signed part counts from the current position and a plain one is the index itself, with 0 for
  // the current position. With current 3, +1 gives 4, -1 gives 2, 5 gives 5 and 0 gives 3.
  if (part.startsWith('+') || part.startsWith('-'))
    *index = current + n;
  else
    *index = n == 0 ? current : n;
  return true;
}

}  // namespace

// Returns at least one field: an empty body gives a single empty one. The quotes stay in the
// fields, because the parsers tell a name or label from a keyword by them.
QList<QByteArray> ProtQuotedFields(const QByteArray& body) {
  QList<QByteArray> fields;
  QByteArray field;
  bool inQuote = false;
  for (const char c : body) {
    if (c == '"') {
      // The quote flips the state and still falls through to the append below, as a comma inside
      // quotes does. So "1,2", full gives the two fields "1,2" and full.
      inQuote = !inQuote;
    } else if (c == ',' && !inQuote) {
      fields << field.simplified();
      field.clear();
      continue;
    }
    field += c;
  }
  // No comma follows the last field, so it is added here. An unclosed quote takes the rest of the
  // body into this one field.
  fields << field.simplified();
  return fields;
}

// ====================================================================== Export

ProtExport::ProtExport(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  type = evExport;
  title = "Export";
  parse(text);
  render();
}

// The fields are read in one fixed order, name, target, full, overwrite, and a field that does not
// match is taken as left out.
void ProtExport::parse(const QByteArray& text) {
  // The defaults go in first, so parsing a second text leaves nothing of the first, and an empty
  // body still gives a complete set.
  params.insert(exportFileName, QByteArray());
  params.insert(exportTarget, QByteArray());
  params.insert(exportFullSweep, false);
  params.insert(exportOverWrite, false);
  const QByteArray body = Body(text);
  if (body.isEmpty()) return;
  const QList<QByteArray> fields = ProtQuotedFields(body);
  int i = 0;
  // Reads i anew at each call, so ++i moves it on. QList::value gives an empty array past the end,
  // which matches none of the tests.
  auto F = [&] { return fields.value(i); };
  if (Quoted(F())) {
    // An empty pair of quotes still uses up its place. In "", "1,2" the name stays empty and 1,2
    // becomes the target rather than the name.
    if (!Unquoted(F()).isEmpty()) params.insert(exportFileName, Unquoted(F()));
    ++i;
  }
  if (Quoted(F())) {
    if (!Unquoted(F()).isEmpty()) params.insert(exportTarget, Unquoted(F()));
    ++i;
  }
  if (F() == "full") {
    params.insert(exportFullSweep, true);
    ++i;
  }
  if (F() == "overwrite") params.insert(exportOverWrite, true);
}

void ProtExport::render() {
  QByteArray s = "Export: " + Quote(param(exportFileName).toByteArray()) + ", " +
                 Quote(param(exportTarget).toByteArray()) + ", ";
  if (param(exportFullSweep).toBool()) s += "full, ";
  if (param(exportOverWrite).toBool()) s += "overwrite";
  s = TrimEnd(s);
  line = skipped ? '#' + s : s;
}

// Walks down from the root with up to four numbers: group, series, sweep, trace. The count of
// parts sets the depth, so 2,3 names series 3 of group 2.
TreeNode ProtExport::targetNode(const QByteArray& target) {
  if (target.trimmed().isEmpty()) return PulsTree::currentNode;
  QList<QByteArray> parts;
  for (const QByteArray& p : target.split(','))
    if (!p.trimmed().isEmpty()) parts << p.trimmed();
  if (parts.isEmpty()) return nullptr;
  TreeNode root = PulsTree::currentGroup ? Tree::parentNode(PulsTree::currentGroup) : nullptr;
  if (!root && PulsTree::instance()) root = PulsTree::instance()->rootNode();
  if (!root) return nullptr;
  const TreeNode current[] = {PulsTree::currentGroup, PulsTree::currentSeries, PulsTree::currentSweep,
                              PulsTree::currentTrace};
  int index = 0;
  if (!TargetIndex(parts.first(), Tree::nodeIndex(current[0]), &index)) return nullptr;
  TreeNode node = Tree::childNode(root, index);
  for (int level = 1; node && level < 4 && level < parts.size(); ++level) {
    // The offset counts from the current node of this level, even under another parent: with
    // series 3 current, 2,+1 gives series 4 of group 2. A later part that is no number ends the
    // walk at the node reached so far, while a bad first part gives null.
    if (!TargetIndex(parts.at(level), Tree::nodeIndex(current[level]), &index)) break;
    node = Tree::childNode(node, index);
  }
  return node;
}

// Example: export folder /out/, data file /data/cell.dat and sweep 4 of series 3 in group 1 give
// /out/cell_1_3_4, without an extension.
QString ProtExport::derivedPath(const QString& exportPath, const QString& dataFile, TreeNode node) {
  QString folder;
  IOFiles::splitDirectory(exportPath, folder);
  QString path = dataFile;
  if (!folder.isEmpty()) {
    QString name;
    IOFiles::splitFileName(dataFile, name);
    path = folder + name;
  }
  IOFiles::cutExtension(path);
  const PulsInfo info(node);
  const int levels = Tree::nodeLevel(node);
  path += QLatin1Char('_') + QString::number(info.groupIndex);
  const int32_t below[] = {info.seriesIndex, info.sweepIndex, info.traceIndex};
  for (int level = 2; level <= levels && level <= 4; ++level)
    path += QLatin1Char('_') + QString::number(below[level - 2]);
  return path;
}

bool ProtExport::execute() {
  if (skipped) return false;
  const QByteArray target = param(exportTarget).toByteArray();
  const TreeNode node = targetNode(target);
  if (!node) return false;
  if (!target.trimmed().isEmpty() && editor) emit editor->sigSelNode(node);

  const ProtExportLink& link = ProtExportLinks();
  const QString extension = QString::fromLatin1(Setup::exportExtension());
  // Without an export extension no path is worked out, and the export starts with the path the
  // module already has.
  if (!extension.isEmpty()) {
    const QString exportPath = link.exportPath ? link.exportPath() : QString();
    Bundle* bundle = Bundle::current();
    const QString dataFile = bundle && bundle->isOpen() ? bundle->filePath() : QString();
    const QByteArray descriptor = param(exportFileName).toByteArray();
    if (!descriptor.isEmpty()) {
      QString folder;
      // A typed name goes to the folder of the export path, or to that of the data file when no
      // export path is set.
      IOFiles::splitDirectory(exportPath.isEmpty() ? dataFile : exportPath, folder);
      QString path;
      if (!Setup::makeExportFileName(path, folder, extension, descriptor, param(exportOverWrite).toBool(), false))
        return false;
      if (link.setExportPath) link.setExportPath(path);
    } else {
      // Without a data file there is no name to derive; a name made of nothing would land
      // in whatever folder is current.
      if (dataFile.isEmpty()) return false;
      if (link.setExportPath) link.setExportPath(derivedPath(exportPath, dataFile, node));
    }
  }
  if (!link.startExport) return false;
  // The overwrite switch is borrowed: its state is read first, replaced by the step's own and put
  // back after the export. A return placed in between would leave the step's choice in the module.
  const bool previous = link.overwrite ? link.overwrite() : false;
  if (link.setOverwrite) link.setOverwrite(param(exportOverWrite).toBool());
  if (link.setFullSweep) link.setFullSweep(param(exportFullSweep).toBool());
  // What the module reports is what the protocol records: a refused export is no export.
  const bool exported = link.startExport();
  if (link.setOverwrite) link.setOverwrite(previous);
  if (link.setFullSweep) link.setFullSweep(false);
  return exported;
}

void ProtExport::showPanel() { showPage(ProtocolForm::PageExport, true); }

void ProtExport::fillPanel() {
  if (ui) {
    ui->exportFileName->setText(QString::fromUtf8(param(exportFileName).toByteArray()));
    ui->exportTarget->setText(QString::fromUtf8(param(exportTarget).toByteArray()));
    ui->exportFullSweep->setChecked(param(exportFullSweep).toBool());
    ui->exportOverWrite->setChecked(param(exportOverWrite).toBool());
  }
  ProtEvent::fillPanel();
}

// Filling while bound would send the texts back through the slots, because textChanged also fires
// for setText; clicked does not fire for setChecked.
void ProtExport::bindPanel() {
  bindSkip();
  if (!ui) return;
  connect(ui->exportFileName, &QLineEdit::textChanged, this, &ProtExport::stackToParam_exportFileName);
  connect(ui->exportTarget, &QLineEdit::textChanged, this, &ProtExport::stackToParam_exportTarget);
  connect(ui->exportFullSweep, &QCheckBox::clicked, this, &ProtExport::stackToParam_exportFullSweep);
  connect(ui->exportOverWrite, &QCheckBox::clicked, this, &ProtExport::stackToParam_exportOverWrite);
}

void ProtExport::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  for (QObject* w : {static_cast<QObject*>(ui->exportFileName), static_cast<QObject*>(ui->exportTarget),
                     static_cast<QObject*>(ui->exportFullSweep), static_cast<QObject*>(ui->exportOverWrite)})
    disconnect(w, nullptr, this, nullptr);
}

void ProtExport::stackToParam_exportFileName(const QString& text) { stackToParam(exportFileName, text.toUtf8()); }
void ProtExport::stackToParam_exportTarget(const QString& text) { stackToParam(exportTarget, text.toUtf8()); }
void ProtExport::stackToParam_exportFullSweep(bool on) { stackToParam(exportFullSweep, on); }
void ProtExport::stackToParam_exportOverWrite(bool on) { stackToParam(exportOverWrite, on); }

// ====================================================================== File Operation

ProtFileOperation::ProtFileOperation(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  savedStore = false;
  type = evFileOperation;
  title = "File Operation";
  parse(text);
  render();
}

// Fields are optional but come in one order: store, save-stop, Close, NewFile, group, label,
// Status. Keep is the default of both three-way switches, so No_Store sets Off, clears Keep and
// leaves On false.
void ProtFileOperation::parse(const QByteArray& text) {
  for (const QByteArray* name : {&fileStoreKeep, &fileSaveStopKeep, &fileGroup}) params.insert(*name, true);
  for (const QByteArray* name : {&fileStoreOff, &fileStoreOn, &fileSaveStopOff, &fileSaveStopOn, &fileClose,
                                 &fileNew, &fileStatus, &fileNewGroup, &fileExperiment})
    params.insert(*name, false);
  params.insert(fileLabel, QByteArray());
  const QByteArray body = Body(text);
  if (body.isEmpty()) return;
  const QList<QByteArray> fields = ProtQuotedFields(body);
  int i = 0;
  auto F = [&] { return fields.value(i); };
  if (F() == "Store" || F() == "No_Store") {
    params.insert(F() == "Store" ? fileStoreOn : fileStoreOff, true);
    params.insert(fileStoreKeep, false);
    ++i;
  }
  if (F() == "SaveStop" || F() == "No_SaveStop") {
    params.insert(F() == "SaveStop" ? fileSaveStopOn : fileSaveStopOff, true);
    params.insert(fileSaveStopKeep, false);
    ++i;
  }
  if (F() == "Close") {
    params.insert(fileClose, true);
    ++i;
  }
  if (F() == "NewFile") {
    params.insert(fileNew, true);
    ++i;
  }
  if (F() == "NewGroup" || F() == "NewExperiment") {
    const bool group = F() == "NewGroup";
    params.insert(fileGroup, group);
    params.insert(fileExperiment, !group);
    params.insert(fileNewGroup, true);
    ++i;
  } else if (F() == "Update") {
    // Update sets no param; it is stepped over so that a Status behind it can be read.
    ++i;
  } else if (F() == "Status") {
    params.insert(fileStatus, true);
    ++i;
  }
  if (Quoted(F())) {
    params.insert(fileLabel, Unquoted(F()));
    ++i;
  }
  // Catches a Status that follows a group or label, as in NewGroup, "a", Status; the branch above
  // takes one in the group's own place.
  if (F() == "Status") params.insert(fileStatus, true);
}

// Writes the fields in the order parse reads them. A Keep setting writes nothing, which parse
// turns back into Keep.
void ProtFileOperation::render() {
  auto on = [this](const QByteArray& name) { return param(name).toBool(); };
  QByteArray s = "File: ";
  if (on(fileStoreOff))
    s += "No_Store, ";
  else if (on(fileStoreOn))
    s += "Store, ";
  if (on(fileSaveStopOff))
    s += "No_SaveStop, ";
  else if (on(fileSaveStopOn))
    s += "SaveStop, ";
  if (on(fileClose)) s += "Close, ";
  if (on(fileNew)) s += "NewFile, ";
  if (on(fileNewGroup)) {
    if (on(fileGroup))
      s += "NewGroup, ";
    else if (on(fileExperiment))
      s += "NewExperiment, ";
    const QByteArray label = param(fileLabel).toByteArray();
    if (!label.isEmpty()) s += Quote(label) + ", ";
  }
  if (on(fileStatus)) s += "Status";
  s = TrimEnd(s);
  line = skipped ? '#' + s : s;
}

// Climbs from the editor's event row to the loops around it and answers true at the first Repeat
// Sweeps whose series is not done. The topmost ancestor, the one without a valid parent, is not
// looked at. A missing editor, model or sweep answers false, which lets execute go on.
bool ProtFileOperation::inUnfinishedRepeatSweeps() const {
  if (!editor || !model) return false;
  QModelIndex row = editor->eventIndex;
  if (!row.isValid()) return false;
  // Only the pass in which every enclosing Repeat Sweeps loop has just finished its series
  // acts; the loops' sweep steps tell.
  for (QModelIndex up = row.parent(); up.isValid() && up.parent().isValid(); up = up.parent()) {
    ProtEvent* e = model->eventAt(up);
    if (!e) return false;
    if (e->type != evRepeatSweeps) continue;
    auto* sweep = qobject_cast<ProtSweep*>(static_cast<ProtRepeatSweeps*>(e)->childEvent.data());
    if (!sweep) return false;
    if (!sweep->seriesDone) return true;
  }
  return false;
}

// The order matters: save-stop and close go out first, then the store state is read, then the
// file, the group and the status follow. True means the commands were sent; the store state of a
// new file and a group's label may still be pending.
bool ProtFileOperation::execute() {
  if (skipped) return false;
  if (PState* state = PState::instance(); state && state->acquiring()) return false;
  if (inUnfinishedRepeatSweeps()) return false;
  if (!actions) return false;
  if (!param(fileSaveStopKeep).toBool())
    actions->fastUpdate("Configuration_SaveStop", param(fileSaveStopOn).toBool());
  if (param(fileClose).toBool()) {
    if (editor) emit editor->sigConnectAutoLoad(false);
    actions->fastUpdate("File_Close");
    if (editor) emit editor->sigConnectAutoLoad(true);
  }
  const ActionPtr store = actions->actionOf("Control_Store");
  if (!store) return false;
  // Read before File_New goes out: with Keep, setStore needs the old state once the new file has
  // loaded.
  savedStore = store->isChecked();
  if (param(fileNew).toBool()) {
    // Armed before the command goes out, so that a file loaded at once is not missed.
    if (Bundle* bundle = Bundle::current()) {
      disconnect(m_storeConnection);
      m_storeConnection = connect(bundle, &Bundle::sigBndlLoaded, this, &ProtFileOperation::setStore,
                                  Qt::DirectConnection);
      armEndOfWork();
    }
    actions->fastUpdate("File_New");
  } else {
    // With no new file nothing has to be awaited, so the switch goes out at once: the state just
    // read for Keep, otherwise true for Store and false for No_Store.
    actions->fastUpdate("Control_Store", param(fileStoreKeep).toBool() ? savedStore : param(fileStoreOn).toBool());
    savedStore = false;
  }
  if (param(fileNewGroup).toBool()) {
    const bool labelled = !param(fileLabel).toByteArray().isEmpty();
    if (labelled) {
      if (PulsTree* tree = PulsTree::instance()) {
        disconnect(m_labelConnection);
        disconnect(m_takenConnection);
        m_labelConnection = connect(tree, &PulsTree::sigAddedGroup, this, &ProtFileOperation::newLabel,
                                    Qt::DirectConnection);
        // An empty last group (a new file's first one) is taken over rather than a group added:
        // the label is the user's all the same.
        m_takenConnection = connect(tree, &PulsTree::sigTookOverGroup, this, &ProtFileOperation::newLabel,
                                    Qt::DirectConnection);
        armEndOfWork();
      }
    }
    // Posted, not sent with fastUpdate: the group is made when the queue gets to it, which is why
    // the label waits for a signal of the tree.
    if (param(fileGroup).toBool())
      emit actions->sigPostEvent("File_NewGroup");
    else if (param(fileExperiment).toBool())
      emit actions->sigPostEvent("File_NewExperiment");
  }
  if (param(fileStatus).toBool() || !param(fileStoreKeep).toBool()) actions->fastUpdate("File_FileStatus");
  return true;
}

// A new file and a labelled group may both call this in one run; the test of m_tickConnection
// keeps endWork connected once.
void ProtFileOperation::armEndOfWork() {
  // The executor ticks again only once the core's queue has run dry, that is after the
  // posted file commands; what they did not deliver by then (a cancelled new file, a
  // refused group) must not act on a later, unrelated file or group.
  if (editor && !m_tickConnection)
    m_tickConnection = connect(editor, &ProtEditor::sigEventTick, this, &ProtFileOperation::endWork,
                               Qt::DirectConnection);
}

// Works with any of the four unarmed, since disconnecting an empty connection does nothing. The
// empty connections read false, which is what storeArmed, labelArmed and armEndOfWork test.
void ProtFileOperation::endWork() {
  disconnect(m_storeConnection);
  disconnect(m_labelConnection);
  disconnect(m_takenConnection);
  disconnect(m_tickConnection);
  m_storeConnection = m_labelConnection = m_takenConnection = m_tickConnection = QMetaObject::Connection();
  savedStore = false;
}

void ProtFileOperation::setStore() {
  disconnect(m_storeConnection);
  m_storeConnection = QMetaObject::Connection();
  if (actions)
    actions->fastUpdate("Control_Store", param(fileStoreKeep).toBool() ? QVariant(savedStore) : param(fileStoreOn));
  savedStore = false;
}

QByteArray ProtFileOperation::fittedLabel(const QByteArray& label) {
  constexpr int kMax = 31;
  if (label.size() <= kMax) return label;
  // Example: 30 ASCII letters and a two-byte character make 32 bytes. Byte 31 is the second half
  // of that character, so end goes back to 30 and the character is dropped whole.
  int end = kMax;
  // Back to the start of the character that the cut would split.
  while (end > 0 && (uchar(label.at(end)) & 0xC0) == 0x80) --end;
  return label.left(end);
}

void ProtFileOperation::newLabel(TreeNode group) {
  // A group is either added or taken over, so the first of the two signals ends the wait for both.
  disconnect(m_labelConnection);
  disconnect(m_takenConnection);
  m_labelConnection = m_takenConnection = QMetaObject::Connection();
  // The connection is direct, so this runs on the thread that emitted the signal; a group made on
  // the GUI thread gets no label from here.
  if (!group || OnGuiThread()) return;
  QByteArray label = param(fileLabel).toByteArray();
  if (label.isEmpty()) return;
  // The number goes on before the fitting, so the 31 bytes hold for the whole text. The label cell
  // becomes cell-7 when the next number is 7.
  if (param(fileExperiment).toBool()) label += '-' + QByteArray::number(Setup::nextExpNumber());
  PulsTree::giveGroupLabel(group, fittedLabel(label));
  if (editor) emit editor->sigSyncNode(group);
}

void ProtFileOperation::showPanel() { showPage(ProtocolForm::PageFile, true); }

void ProtFileOperation::fillPanel() {
  if (ui) {
    const QList<QAbstractButton*> buttons = {ui->fileStoreKeep, ui->fileStoreOff,     ui->fileStoreOn,
                                             ui->fileSaveStopKeep, ui->fileSaveStopOff, ui->fileSaveStopOn,
                                             ui->fileClose,     ui->fileNew,          ui->fileStatus,
                                             ui->fileNewGroup,  ui->fileGroup,        ui->fileExperiment};
    // Takes the param's key from the widget's object name, so the two have to be spelled alike; a
    // renamed button would ask for a param that parse does not set.
    for (QAbstractButton* b : buttons) b->setChecked(param(b->objectName().toUtf8()).toBool());
    ui->fileLabel->setText(QString::fromUtf8(param(fileLabel).toByteArray()));
    const bool newGroup = param(fileNewGroup).toBool();
    for (QWidget* w : {static_cast<QWidget*>(ui->fileGroup), static_cast<QWidget*>(ui->fileExperiment),
                       static_cast<QWidget*>(ui->fileLabel)})
      w->setEnabled(newGroup);
  }
  ProtEvent::fillPanel();
}

void ProtFileOperation::bindPanel() {
  bindSkip();
  if (!ui) return;
  using F = ProtFileOperation;
  // toggled fires for the button that goes off as well as for the one that comes on, so both
  // params are written and one choice stays set. clicked would leave the old one true.
  connect(ui->fileStoreKeep, &QRadioButton::toggled, this, &F::stackToParam_fileStoreKeep);
  connect(ui->fileStoreOff, &QRadioButton::toggled, this, &F::stackToParam_fileStoreOff);
  connect(ui->fileStoreOn, &QRadioButton::toggled, this, &F::stackToParam_fileStoreOn);
  connect(ui->fileSaveStopKeep, &QRadioButton::toggled, this, &F::stackToParam_fileSaveStopKeep);
  connect(ui->fileSaveStopOff, &QRadioButton::toggled, this, &F::stackToParam_fileSaveStopOff);
  connect(ui->fileSaveStopOn, &QRadioButton::toggled, this, &F::stackToParam_fileSaveStopOn);
  connect(ui->fileClose, &QCheckBox::clicked, this, &F::stackToParam_fileClose);
  connect(ui->fileNew, &QCheckBox::clicked, this, &F::stackToParam_fileNew);
  connect(ui->fileStatus, &QCheckBox::clicked, this, &F::stackToParam_fileStatus);
  connect(ui->fileNewGroup, &QCheckBox::clicked, this, &F::stackToParam_fileNewGroup);
  connect(ui->fileGroup, &QRadioButton::toggled, this, &F::stackToParam_fileGroup);
  connect(ui->fileExperiment, &QRadioButton::toggled, this, &F::stackToParam_fileExperiment);
  connect(ui->fileLabel, &QLineEdit::textChanged, this, &F::stackToParam_fileLabel);
}

void ProtFileOperation::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  const QList<QObject*> widgets = {ui->fileStoreKeep, ui->fileStoreOff,  ui->fileStoreOn,    ui->fileSaveStopKeep,
                                   ui->fileSaveStopOff, ui->fileSaveStopOn, ui->fileClose,    ui->fileNew,
                                   ui->fileStatus,    ui->fileNewGroup,  ui->fileGroup,      ui->fileExperiment,
                                   ui->fileLabel};
  for (QObject* w : widgets) disconnect(w, nullptr, this, nullptr);
}

void ProtFileOperation::stackToParam_fileStoreKeep(bool on) { stackToParam(fileStoreKeep, on); }
void ProtFileOperation::stackToParam_fileStoreOff(bool on) { stackToParam(fileStoreOff, on); }
void ProtFileOperation::stackToParam_fileStoreOn(bool on) { stackToParam(fileStoreOn, on); }
void ProtFileOperation::stackToParam_fileSaveStopKeep(bool on) { stackToParam(fileSaveStopKeep, on); }
void ProtFileOperation::stackToParam_fileSaveStopOff(bool on) { stackToParam(fileSaveStopOff, on); }
void ProtFileOperation::stackToParam_fileSaveStopOn(bool on) { stackToParam(fileSaveStopOn, on); }
void ProtFileOperation::stackToParam_fileClose(bool on) { stackToParam(fileClose, on); }
void ProtFileOperation::stackToParam_fileNew(bool on) { stackToParam(fileNew, on); }
void ProtFileOperation::stackToParam_fileStatus(bool on) { stackToParam(fileStatus, on); }
// The group kind and the label mean something with a new group alone, so they follow this box, as
// in fillPanel.
void ProtFileOperation::stackToParam_fileNewGroup(bool on) {
  stackToParam(fileNewGroup, on);
  if (ui)
    for (QWidget* w : {static_cast<QWidget*>(ui->fileGroup), static_cast<QWidget*>(ui->fileExperiment),
                       static_cast<QWidget*>(ui->fileLabel)})
      w->setEnabled(on);
}
void ProtFileOperation::stackToParam_fileGroup(bool on) { stackToParam(fileGroup, on); }
void ProtFileOperation::stackToParam_fileExperiment(bool on) { stackToParam(fileExperiment, on); }
void ProtFileOperation::stackToParam_fileLabel(const QString& text) { stackToParam(fileLabel, text.toUtf8()); }
