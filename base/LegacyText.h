#pragma once
// Conversions of core texts to and from Qt strings. Old settings and data
// files hold single bytes of older character sets for micro, Ohm, degree,
// beta, superscripts and bullet; every conversion replaces them by Unicode.
#include <QtCore/QByteArray>
#include <QtCore/QString>

QString Latin1ToString(const char* text);
QByteArray NormalizeLegacyText(const QByteArray& text);
QString LegacyTextToString(const QByteArray& text);
QString LegacyCharsToString(const char* text);
QByteArray StringToLegacyText(const QString& text);
QByteArray CharsToText(const char* text);
QString NormalizeLegacyString(const QString& text);
QString LegacyStringToString(const QString& text);
