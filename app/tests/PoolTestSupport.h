#pragma once
// Shared by the pool, window and glue tests: debug-line capture and a pool
// filled from a small functions table.
#include <QtCore/QBuffer>
#include <QtCore/QStringList>

#include "app/ActionPool.h"

// Collects the debug output while alive.
class DebugLines {
 public:
  DebugLines() : m_previous(qInstallMessageHandler(&DebugLines::handler)) { lines().clear(); }
  ~DebugLines() { qInstallMessageHandler(m_previous); }
  static QStringList& lines() {
    static QStringList l;
    return l;
  }
  bool has(const QString& line) const { return lines().contains(line); }
  int count(const QString& line) const { return lines().count(line); }

 private:
  static void handler(QtMsgType, const QMessageLogContext&, const QString& m) { lines() << m; }
  QtMessageHandler m_previous;
};

// Reads a table given as text (the header line is added).
inline bool ReadTable(ActionPool& pool, const QByteArray& body, const QByteArray& header = ";FUNCTIONS, v3  test") {
  QByteArray text = header + "\n" + body;
  QBuffer buffer(&text);
  buffer.open(QIODevice::ReadOnly);
  return pool.readFunctions(buffer);
}
