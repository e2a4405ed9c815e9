// The key sets in the settings file: group "KeyEdit", "setName/..." for the sets and
// "QuellographKeySetName" for the set in force.
#include <QtCore/QSettings>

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
  // Nothing stored, or a count no writing of ours leaves: the Default Set as built stays.
  if (!settings.contains(kSize) || settings.value(kSize).toInt() <= 0 || m_keyMaps.isEmpty()) return;
  const int n = settings.value(kSize).toInt();
  const KeyMap builtDefault = m_keyMaps.first();
  const ScopeMap builtScopes = m_scopeMaps.first();

  QStringList names;
  QList<KeyMap> maps;
  QList<ScopeMap> scopes;
  bool haveDefault = false;
  // A value missing part-way ends the reading; the sets read whole up to there are kept.
  for (int i = 0; i < n; ++i) {
    if (!settings.contains(setKey(i)) || !settings.contains(countKey(i))) break;
    const QString name = QString::fromUtf8(settings.value(setKey(i)).toByteArray());
    const int m = settings.value(countKey(i)).toInt();
    KeyMap keys;
    ScopeMap scopeMap;
    bool whole = true;
    for (int j = 0; j < m && whole; ++j) {
      const QString e = entryKey(i, j);
      if (!settings.contains(e) || !settings.contains(e + "/key") || !settings.contains(e + "/scope")) {
        whole = false;
        break;
      }
      const QString action = QString::fromUtf8(settings.value(e).toByteArray());
      const QStringList parts = action.split(QLatin1Char('_'));
      const QModelIndex cell = keyCell(parts.first(), parts.last());
      if (!cell.isValid()) continue;  // dropped at the next writing
      keys.insert(settings.value(e + "/key").toByteArray(), cell);
      scopeMap.insert(cell, settings.value(e + "/scope").toByteArray());
    }
    if (!whole) break;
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
  m_setList->syncIndex(0);
  loadKeySet(0);
  const int chosen = remembered.isValid()
                         ? m_setList->findText(remembered.toString(), Qt::MatchExactly | Qt::MatchCaseSensitive)
                         : -1;
  if (chosen > 0) {
    m_setList->syncIndex(chosen);
    loadKeySet(chosen);
  }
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
    int n = 0;
    const KeyMap& keys = m_keyMaps[i];
    for (auto it = keys.cbegin(); it != keys.cend(); ++it, ++n) {
      const QModelIndex cell = it.value();
      const QString e = entryKey(i, n);
      settings.setValue(e, (windowTextOf(cell) + QLatin1Char('_') + commandOf(cell)).toUtf8());
      settings.setValue(e + "/key", it.key());
      settings.setValue(e + "/scope", m_scopeMaps[i].value(cell));
    }
    settings.setValue(countKey(i), n);
  }
  settings.endGroup();
}
