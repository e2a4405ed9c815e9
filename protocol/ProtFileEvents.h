#pragma once
// The steps that act on the data file: Export ("Export:") writes a node of the recording
// tree to an export file, File Operation ("File:") switches storing and save-after-stop,
// closes the data file or opens a new one, starts a labelled group or experiment and writes
// the file status.
#include "protocol/ProtEvent.h"

#include "trees/TreeNode.h"

#include <QtCore/QString>

// What the Export step needs of the export module, filled at start-up. Unset: no export
// path, the switches read false, and an export refuses (false).
struct ProtExportLink {
  QString (*exportPath)() = nullptr;
  void (*setExportPath)(const QString& path) = nullptr;
  bool (*overwrite)() = nullptr;
  void (*setOverwrite)(bool on) = nullptr;
  void (*setFullSweep)(bool on) = nullptr;
  bool (*startExport)() = nullptr;
};
ProtExportLink& ProtExportLinks();

ProtEvent* MakeFileEvent(ProtEventType type, const QByteArray& line, QObject* parent);

// Splits the text after a step's keyword into its comma-separated fields, each simplified;
// a comma between a field's opening and closing double quote stays in the field.
QList<QByteArray> ProtQuotedFields(const QByteArray& body);

class ProtExport : public ProtEvent {
  Q_OBJECT
 public:
  ProtExport(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtExport(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  // The node "exportTarget" names, the current node for an empty target; null when the
  // target does not read or names no node.
  static TreeNode targetNode(const QByteArray& target);
  // The export path from the data file's name and the node's numbers.
  static QString derivedPath(const QString& exportPath, const QString& dataFile, TreeNode node);

  QByteArray exportFileName = "exportFileName";
  QByteArray exportTarget = "exportTarget";
  QByteArray exportFullSweep = "exportFullSweep";
  QByteArray exportOverWrite = "exportOverWrite";

 public slots:
  void stackToParam_exportFileName(const QString& text);
  void stackToParam_exportTarget(const QString& text);
  void stackToParam_exportFullSweep(bool on);
  void stackToParam_exportOverWrite(bool on);

 protected:
  ProtExport(const ProtExport& other) : ProtEvent(other) {}
};

class ProtFileOperation : public ProtEvent {
  Q_OBJECT
 public:
  ProtFileOperation(const QByteArray& line, QObject* parent);
  ProtEvent* clone() const override { return new ProtFileOperation(*this); }
  void unbindPanel() override;
  bool execute() override;
  void fillPanel() override;
  void parse(const QByteArray& text) override;
  void render() override;
  void showPanel() override;
  void bindPanel() override;

  // The label cut to what the group record's 32-byte field holds, on a character boundary.
  static QByteArray fittedLabel(const QByteArray& label);
  // Whether a delivery is still awaited (the bundle's load, the added group).
  bool storeArmed() const { return bool(m_storeConnection); }
  bool labelArmed() const { return bool(m_labelConnection); }

  bool savedStore = false;

  QByteArray fileStoreKeep = "fileStoreKeep";
  QByteArray fileStoreOff = "fileStoreOff";
  QByteArray fileStoreOn = "fileStoreOn";
  QByteArray fileSaveStopKeep = "fileSaveStopKeep";
  QByteArray fileSaveStopOff = "fileSaveStopOff";
  QByteArray fileSaveStopOn = "fileSaveStopOn";
  QByteArray fileClose = "fileClose";
  QByteArray fileNew = "fileNew";
  QByteArray fileStatus = "fileStatus";
  QByteArray fileNewGroup = "fileNewGroup";
  QByteArray fileGroup = "fileGroup";
  QByteArray fileExperiment = "fileExperiment";
  QByteArray fileLabel = "fileLabel";

 public slots:
  void stackToParam_fileStoreKeep(bool on);
  void stackToParam_fileStoreOff(bool on);
  void stackToParam_fileStoreOn(bool on);
  void stackToParam_fileSaveStopKeep(bool on);
  void stackToParam_fileSaveStopOff(bool on);
  void stackToParam_fileSaveStopOn(bool on);
  void stackToParam_fileClose(bool on);
  void stackToParam_fileNew(bool on);
  void stackToParam_fileStatus(bool on);
  void stackToParam_fileNewGroup(bool on);
  void stackToParam_fileGroup(bool on);
  void stackToParam_fileExperiment(bool on);
  void stackToParam_fileLabel(const QString& text);
  void setStore();
  void newLabel(TreeNode group);
  // The work the step handed to later pump cycles is over: what was not delivered by now
  // belongs to no request of this step any more.
  void endWork();

 protected:
  ProtFileOperation(const ProtFileOperation& other) : ProtEvent(other), savedStore(other.savedStore) {}

 private:
  bool inUnfinishedRepeatSweeps() const;
  void armEndOfWork();
  QMetaObject::Connection m_storeConnection;
  QMetaObject::Connection m_labelConnection;
  QMetaObject::Connection m_takenConnection;
  QMetaObject::Connection m_tickConnection;
};
