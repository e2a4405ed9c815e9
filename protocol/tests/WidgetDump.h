#pragma once
// Test helper: describes a widget tree as JSON (names, classes, parents, layout cells,
// texts, list items, states, number ranges) and compares it with an expected description
// in which every given key must match and absent keys are not checked.
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>

class QWidget;

namespace WidgetDump {

// "window": the top widget; "objects": every named widget and layout below it by object
// name; "stack": page names of every QStackedWidget by its name.
QJsonObject dump(QWidget* window);

// The differences between expected and actual, one line each ("path: expected X, got Y");
// empty when every expected value is present and equal.
QStringList compare(const QJsonValue& expected, const QJsonValue& actual,
                    const QString& path = QString());

QJsonObject loadJson(const QString& path, QString* error = nullptr);

}  // namespace WidgetDump
