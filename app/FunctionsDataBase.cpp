// The functions data base: the text table that declares every control key
// with its label, shortcut and help text. Each entry line makes the Action of
// its key; an edited copy in the current directory replaces the built-in one.
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtGui/QKeySequence>

#include "app/ActionPool.h"

namespace {

const QByteArray kExit("EXIT");

// The table's texts are parsed as Latin-1; the Action takes UTF-8.
QByteArray toUtf8(const QByteArray& latin1) { return QString::fromLatin1(latin1).toUtf8(); }

QByteArray firstWord(const QByteArray& line) {
  const int blank = line.indexOf(' ');
  return blank < 0 ? line : line.left(blank);
}

// The text after the line's first word.
QByteArray afterKey(const QByteArray& line) {
  const int blank = line.indexOf(' ');
  return blank < 0 ? QByteArray() : line.mid(blank + 1);
}

// The text between the first double quote and the next one (or the end);
// false when there is no double quote.
bool quoted(const QByteArray& text, QByteArray& out) {
  const int open = text.indexOf('"');
  if (open < 0) return false;
  const int close = text.indexOf('"', open + 1);
  out = close < 0 ? text.mid(open + 1) : text.mid(open + 1, close - open - 1);
  return true;
}

bool headerOk(const QByteArray& raw) {
  const QString header = QString::fromUtf8(raw).simplified();
  return header.contains(QLatin1String("FUNCTIONS, v")) && header.contains(QLatin1String("FUNCTIONS, v3"));
}

QByteArray chomp(QByteArray line) {
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  return line;
}

}  // namespace

static void initFunctionsResource() { Q_INIT_RESOURCE(Functions); }

void ActionPool::loadFunctions(const QByteArray& fileName) {
  initFunctionsResource();
  QString path = QString::fromLatin1(fileName);
  if (!QFile::exists(path)) path = QStringLiteral(":/") + path;
  if (!QFile::exists(path) || !readFunctions(path)) qFatal("FATAL ERROR: %s", "no Functions Data Base");
}

bool ActionPool::readFunctions(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  return readFunctions(f);
}

bool ActionPool::readFunctions(QIODevice& device) {
  if (device.atEnd() || !headerOk(chomp(device.readLine()))) return false;
  while (!device.atEnd()) {
    const QByteArray line = QString::fromUtf8(chomp(device.readLine())).toLatin1();
    if (line.startsWith(';')) continue;
    const int semicolon = line.indexOf(';');
    if ((semicolon < 0 ? line : line.left(semicolon)).startsWith(kExit)) break;
    const QByteArray prefix = line.left(6);
    const QByteArray rest = line.mid(6).simplified();
    registerAction(rest, prefix);
    applyMenuText(rest);
    applyShortcut(rest);
    applyToolTip(rest);
  }
  return true;
}

void ActionPool::registerAction(const QByteArray& line, const QByteArray& prefix) {
  const QByteArray key = firstWord(line);
  if (key.isEmpty()) return;
  Action* a = find(key);
  if (a) {
    qDebug("ATTENTION: attempt to re-register [%s] denied !", key.constData());
  } else {
    a = new Action(key);
    m_actions.insert(key, a);
  }
  a->setAccess(prefix);
}

void ActionPool::applyMenuText(const QByteArray& line) {
  Action* a = find(firstWord(line));
  if (!a) return;
  QByteArray text = afterKey(line);
  for (const char* cut : {"Key=", "Help="}) {
    const int at = text.indexOf(cut);
    if (at >= 0) text.truncate(at);
  }
  QByteArray label;
  if (quoted(text, label)) a->setMenuText(toUtf8(label.simplified()));
}

void ActionPool::applyShortcut(const QByteArray& line) {
  if (!line.contains("Key=")) return;
  Action* a = find(firstWord(line));
  if (!a) return;
  QByteArray text = afterKey(line).simplified();
  Qt::ShortcutContext context = Qt::WindowShortcut;
  const int global = text.indexOf("Global");
  if (global >= 0) {
    m_globalShortcuts.append(a);
    if (global > 0) text.truncate(global);
    context = Qt::ApplicationShortcut;
  }
  const int keyAt = text.indexOf("Key=");
  if (keyAt < 0) return;
  QByteArray sequence;
  if (!quoted(text.mid(keyAt + 4).simplified(), sequence) || sequence.isEmpty()) return;
  a->setKeys(QKeySequence::fromString(QString::fromLatin1(sequence), QKeySequence::PortableText), context);
}

void ActionPool::applyToolTip(const QByteArray& line) {
  const int at = line.indexOf("Help=");
  if (at < 0) return;
  Action* a = find(firstWord(line));
  if (!a) return;
  // Only the enclosing quotes go: a help text may hold a double quote of its own.
  QByteArray tip = line.mid(at + 5).trimmed();
  if (tip.startsWith('"')) tip.remove(0, 1);
  if (tip.endsWith('"')) tip.chop(1);
  if (!tip.isEmpty()) a->setToolTip(toUtf8(tip));
}
