#include "base/LegacyText.h"

namespace {

struct ByteRule {
  const char* sources;  // single legacy bytes
  bool ohm;             // also the text "Ohm"
  const char* product;  // UTF-8
  const char* alsoBlockedBy;
};

// Applied in this order. A rule is skipped when the text already holds its
// product: such a text is UTF-8 already, and its bytes contain legacy bytes.
const ByteRule kByteRules[] = {
    {"\xA5\x95", false, "\xE2\x80\xA2", nullptr},  // bullet
    {"\xDF\xA7", false, "\xCE\xB2", nullptr},      // beta
    {"\xBD", true, "\xCE\xA9", nullptr},           // Omega
    {"\xB5", false, "\xC2\xB5", nullptr},          // micro
    {"\xFB\xB0", false, "\xC2\xB0", nullptr},      // degree
    {"\xB2", false, "\xC2\xB2", "\xCE\xB2"},       // superscript two; B2 is also part of beta
    {"\xB3", false, "\xC2\xB3", nullptr},          // superscript three
};

struct CharRule {
  const char16_t* sources;
  bool ohm;
  char16_t product;
};

const CharRule kCharRules[] = {
    {u"\u00A5\u0095", false, u'\u2022'},
    {u"\u00DF\u00A7", false, u'\u03B2'},
    {u"\u00BD", true, u'\u03A9'},
    {u"\u00FB", false, u'\u00B0'},
};

}  // namespace

QString Latin1ToString(const char* text) {
  return text == nullptr ? QString() : QString::fromLatin1(text);
}

QByteArray NormalizeLegacyText(const QByteArray& text) {
  QByteArray s = text;
  for (const ByteRule& r : kByteRules) {
    if (s.contains(r.product)) continue;
    if (r.alsoBlockedBy != nullptr && s.contains(r.alsoBlockedBy)) continue;
    QByteArray out;
    out.reserve(s.size() + 8);
    const QByteArray sources(r.sources);
    for (int i = 0; i < s.size(); ++i) {
      if (sources.contains(s[i])) {
        out.append(r.product);
      } else if (r.ohm && s.mid(i, 3) == "Ohm") {
        out.append(r.product);
        i += 2;
      } else {
        out.append(s[i]);
      }
    }
    s = out;
  }
  return s;
}

QString LegacyTextToString(const QByteArray& text) {
  return QString::fromUtf8(NormalizeLegacyText(text));
}

QString LegacyCharsToString(const char* text) {
  return text == nullptr ? QString() : LegacyTextToString(QByteArray(text));
}

QByteArray StringToLegacyText(const QString& text) {
  return text.isEmpty() ? QByteArray() : NormalizeLegacyText(text.toUtf8());
}

QByteArray CharsToText(const char* text) {
  return text == nullptr || text[0] == '\0' ? QByteArray() : NormalizeLegacyText(QByteArray(text));
}

QString NormalizeLegacyString(const QString& text) {
  QString s = text;
  for (const CharRule& r : kCharRules) {
    const QChar product(r.product);
    if (s.contains(product)) continue;
    for (const char16_t* c = r.sources; *c != 0; ++c) s.replace(QChar(*c), product);
    if (r.ohm) s.replace(QStringLiteral("Ohm"), QString(product));
  }
  return s;
}

QString LegacyStringToString(const QString& text) {
  return text.isEmpty() ? QString() : NormalizeLegacyString(text);
}
