// The key sets in the settings file: group "KeyEdit", "setName/..." for the sets and
// "QuellographKeySetName" for the set in force.
#include <QtCore/QSettings>

#include "app/CoreProgram.h"
#include "app/ListBox.h"
#include "tools/KeyEdit.h"

namespace {

const QString kSize = QStringLiteral("setName/size");
QString setKey(int i) { return QStringLiteral("setName/%1").arg(i); }
QString countKey(int i) { return QStringLiteral("setName/%1/actionName/size").arg(i); }
QString entryKey(int i, int j) { return QStringLiteral("setName/%1/actionName/%2").arg(i).arg(j); }

}  // namespace

void KeyEdit::readKeySets() {
  QSettings settings(settingsFile(), QSettings::IniFormat);
  settings.beginGroup(QLatin1String(kSettingsGroup));
  const QVariant remembered = settings.value(QLatin1String(kRememberedSetKey));
  if (m_keyMaps.isEmpty()) return;
  // The numbers of the sets and entries the file holds: a count that is missing or larger than
  // what is stored is taken from them, so that a damaged count neither loses sets nor makes the
  // reading walk through numbers nothing was stored under.
  int highestSet = -1;
  QMap<int, int> highestEntry;
  const QStringList stored = settings.allKeys();
  for (const QString& key : stored) {
    const QStringList parts = key.split(QLatin1Char('/'));
    bool isSet = false;
    const int i = parts.size() >= 2 && parts[0] == QLatin1String("setName") ? parts[1].toInt(&isSet) : -1;
    if (!isSet || i < 0) continue;
    highestSet = qMax(highestSet, i);
    bool isEntry = false;
    const int j = parts.size() >= 4 && parts[2] == QLatin1String("actionName") ? parts[3].toInt(&isEntry) : -1;
    if (isEntry && j >= 0) highestEntry[i] = qMax(highestEntry.value(i, -1), j);
  }
  // Nothing stored, or a count no writing of ours leaves: the Default Set as built stays.
  const bool counted = settings.contains(kSize);
  if (highestSet < 0 || (counted && settings.value(kSize).toInt() <= 0)) return;
  const int n = qMin(counted ? settings.value(kSize).toInt() : highestSet + 1, highestSet + 1);
  const KeyMap builtDefault = m_keyMaps.first();
  const ScopeMap builtScopes = m_scopeMaps.first();

  QStringList names;
  QList<KeyMap> maps;
  QList<ScopeMap> scopes;
  bool haveDefault = false;
  m_unreadSets.clear();
  m_foreignEntries.clear();
  // A set is read as far as it is sound: an entry that cannot be read is left out with a line in
  // the notebook, and the set's stored values are kept so that the next writing returns them
  // unchanged instead of the part that could be read.
  for (int i = 0; i < n; ++i) {
    const QString prefix = setKey(i);
    QVariantMap raw;
    for (const QString& key : stored)
      if (key == prefix || key.startsWith(prefix + QLatin1Char('/'))) raw.insert(key.mid(prefix.size()), settings.value(key));
    if (raw.isEmpty()) {
      CoreProgram::error(QStringLiteral("Key set %1 is missing from the settings file.").arg(i));
      continue;
    }
    bool whole = true;
    QString name;
    if (settings.contains(prefix)) {
      name = QString::fromUtf8(settings.value(prefix).toByteArray());
    } else {
      whole = false;
      int k = i;
      do name = QStringLiteral("Key Set %1").arg(k++);
      while (names.contains(name));
      CoreProgram::error(QStringLiteral("Key set %1 has no name; it is shown as \"%2\".").arg(i).arg(name));
    }
    const int storedEntries = highestEntry.value(i, -1) + 1;
    int m = storedEntries;
    if (!settings.contains(countKey(i))) {
      whole = false;
      CoreProgram::error(QStringLiteral("Key set \"%1\": the number of entries is missing.").arg(name));
    } else if (settings.value(countKey(i)).toInt() > storedEntries) {
      whole = false;
      CoreProgram::error(QStringLiteral("Key set \"%1\": entries %2 to %3 are missing.")
                             .arg(name)
                             .arg(storedEntries)
                             .arg(settings.value(countKey(i)).toInt() - 1));
    } else {
      m = qMax(0, settings.value(countKey(i)).toInt());
    }
    KeyMap keys;
    ScopeMap scopeMap;
    for (int j = 0; j < m; ++j) {
      const QString e = entryKey(i, j);
      QStringList lacking;
      if (!settings.contains(e)) lacking << QStringLiteral("name");
      if (!settings.contains(e + "/key")) lacking << QStringLiteral("key");
      if (!settings.contains(e + "/scope")) lacking << QStringLiteral("scope");
      const QString action = QString::fromUtf8(settings.value(e).toByteArray());
      if (!lacking.isEmpty()) {
        whole = false;
        CoreProgram::error(QStringLiteral("Key set \"%1\": entry %2%3 lacks its %4 and is left out.")
                               .arg(name)
                               .arg(j)
                               .arg(action.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(action))
                               .arg(lacking.join(QStringLiteral(" and "))));
        continue;
      }
      const QStringList parts = action.split(QLatin1Char('_'));
      const QModelIndex cell = keyCell(parts.first(), parts.last());
      if (!cell.isValid()) {
        CoreProgram::error(QStringLiteral("Key set \"%1\": entry %2 (%3) names no action of this program and is kept "
                                          "as it is.")
                               .arg(name)
                               .arg(j)
                               .arg(action));
        m_foreignEntries[name].append({settings.value(e).toByteArray(), settings.value(e + "/key").toByteArray(),
                                       settings.value(e + "/scope").toByteArray()});
        continue;
      }
      keys.insert(settings.value(e + "/key").toByteArray(), cell);
      scopeMap.insert(cell, settings.value(e + "/scope").toByteArray());
    }
    if (!whole) m_unreadSets.insert(name, raw);
    if (name == QLatin1String("Default Set") && !haveDefault) {
      haveDefault = true;
      names.prepend(name);
      maps.prepend(keys);
      scopes.prepend(scopeMap);
    } else {
      names.append(name);
      maps.append(keys);
      scopes.append(scopeMap);
    }
  }
  settings.endGroup();
  if (!haveDefault) {
    names.prepend(QStringLiteral("Default Set"));
    maps.prepend(builtDefault);
    scopes.prepend(builtScopes);
  } else {
    // A default the functions data base gained after the sets were stored would otherwise
    // stay on its Action unseen: the stored Default Set takes every default it lacks.
    for (auto it = builtDefault.cbegin(); it != builtDefault.cend(); ++it) {
      if (!keyOf(maps.first(), it.value()).isEmpty()) continue;
      maps.first().insert(it.key(), it.value());
      scopes.first().insert(it.value(), builtScopes.value(it.value()));
    }
  }

  // The working set stays what the tree shows until set 0 is loaded over it.
  const KeyMap shown = m_keyMaps.value(m_workIndex);
  const ScopeMap shownScopes = m_scopeMaps.value(m_workIndex);
  m_keyMaps = maps;
  m_scopeMaps = scopes;
  m_keyMaps.append(shown);
  m_scopeMaps.append(shownScopes);
  m_workIndex = m_keyMaps.size() - 1;
  m_setList->clear();
  m_setList->addItems(names);
  // The choice of set stays the user's: what the reading puts in force is not remembered over it.
  m_readingSets = true;
  m_setList->syncIndex(0);
  loadKeySet(0);
  const int chosen = remembered.isValid()
                         ? m_setList->findText(remembered.toString(), Qt::MatchExactly | Qt::MatchCaseSensitive)
                         : -1;
  if (chosen > 0) {
    m_setList->syncIndex(chosen);
    loadKeySet(chosen);
  }
  m_readingSets = false;
  updateToolButtons();
}

void KeyEdit::writeSettings() {
  if (!m_modelBuilt || m_setList->count() == 0) return;  // nothing built yet: keep what is stored
  QSettings settings(settingsFile(), QSettings::IniFormat);
  settings.beginGroup(QLatin1String(kSettingsGroup));
  settings.remove(QStringLiteral("setName"));
  settings.setValue(kSize, m_setList->count());
  for (int i = 0; i < m_setList->count() && i < m_keyMaps.size(); ++i) {
    settings.setValue(setKey(i), m_setList->itemText(i).toUtf8());
    // A set that could not be read whole goes back as it was stored.
    const auto unread = m_unreadSets.constFind(m_setList->itemText(i));
    if (unread != m_unreadSets.cend()) {
      for (auto it = unread->cbegin(); it != unread->cend(); ++it)
        if (!it.key().isEmpty()) settings.setValue(setKey(i) + it.key(), it.value());
      continue;
    }
    int n = 0;
    const KeyMap& keys = m_keyMaps[i];
    for (auto it = keys.cbegin(); it != keys.cend(); ++it, ++n) {
      const QModelIndex cell = it.value();
      const QString e = entryKey(i, n);
      settings.setValue(e, (windowTextOf(cell) + QLatin1Char('_') + commandOf(cell)).toUtf8());
      settings.setValue(e + "/key", it.key());
      settings.setValue(e + "/scope", m_scopeMaps[i].value(cell));
    }
    for (const ForeignEntry& f : m_foreignEntries.value(m_setList->itemText(i))) {
      const QString e = entryKey(i, n++);
      settings.setValue(e, f.action);
      settings.setValue(e + "/key", f.key);
      settings.setValue(e + "/scope", f.scope);
    }
    settings.setValue(countKey(i), n);
  }
  settings.endGroup();
}
