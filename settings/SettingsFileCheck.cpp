/*
 * Walks the raw bytes of an INI file line by line, unescapes each value into its list parts and
 * examines the parts that hold a serialised variant. A cursor class steps over the variant's bytes
 * by type, comparing each count with the bytes left before moving, and builds nothing from them.
 * The first damage found ends the walk and its reason comes back as text; an empty string means
 * none was found. Splitting and unescaping have to stay in step with QSettings, or the bytes
 * examined would not be the bytes it later reads.
 */
#include "settings/SettingsFileCheck.h"

#include <QtCore/QStringList>

#include <cstdint>

namespace Settings {
namespace {

// ---- the lines and values of the file, split and unescaped as QSettings does for its INI format

bool Special(char c) { return c == '\n' || c == '\r' || c == '\\' || c == '"' || c == ';' || c == '='; }
bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The next line from `pos`: [start, start + length), with the first '=' outside quotes at
// `equals` (-1 when none). A line may go on past a backslash or inside quotes; a ';' outside
// quotes ends it, one at its start makes the line a comment.
bool NextLine(const QByteArray& data, int& pos, int& start, int& length, int& equals)
{
    const int size = data.size();
    bool inQuotes = false;
    equals = -1;
    start = pos;
    int i = start;
    while (i < size) {
        char ch = data.at(i);
        while (!Special(ch)) {
            if (++i == size)
                goto done;
            ch = data.at(i);
        }
        // From here i - 1 is the special character, so i == start + 1 below means it is the first
        // character of the line.
        ++i;
        if (ch == '=') {
            // Only the first '=' splits key from value: a=b=c at start 0 gives equals = 1 and the
            // value b=c.
            if (!inQuotes && equals == -1)
                equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            // A line end in first place is a blank line or the one the previous call stopped at,
            // so the line begins after it.
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            // The escaped character is passed without a look, so an escaped quote does not toggle
            // inQuotes; both halves of a CR LF pair go with the backslash.
            if (i < size) {
                const char next = data.at(i++);
                if (i < size) {
                    const char after = data.at(i);
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else {   // ';'
            if (i == start + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && Space(data.at(i)))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                // Stepping back leaves the ';' as the first character for the next call, which
                // skips it as a comment: a=1;x yields a=1.
                --i;
                goto done;
            }
        }
    }
done:
    pos = i;
    length = i - start;
    // The length is zero only at the end of the data, so false ends the caller's loop.
    return length > 0;
}

// Trims blanks and tabs from the end but never below limit, the length reached at the last escape
// or closing quote.
void ChopTrailingSpaces(QString& s, int limit)
{
    int n = s.size();
    while (n > limit && (s.at(n - 1) == QLatin1Char(' ') || s.at(n - 1) == QLatin1Char('\t')))
        --n;
    s.truncate(n);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The strings a value [from, to) stands for: one, or the parts of a list split at commas
// outside quotes. Escapes as QSettings reads them: \a … \\, \x with any number of hex digits,
// \ with octal digits, a backslash before a line end continues the value.
QStringList Unescaped(const QByteArray& str, int from, int to)
{
    static const char kCodes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                     {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QStringList parts;
    QString current;
    bool inQuotes = false, quoted = false;
    int i = from;
    auto skipSpaces = [&] {
        while (i < to && (str.at(i) == ' ' || str.at(i) == '\t'))
            ++i;
    };
    skipSpaces();
    // Blanks before this length survive the trimming: a\x20 followed by two plain blanks keeps the
    // escaped blank and loses the other two.
    int chopLimit = 0;
    while (i < to) {
        const char c = str.at(i);
        if (c == '\\') {
            if (++i >= to)
                break;
            const char e = str.at(i++);
            bool known = false;
            for (const auto& code : kCodes) {
                if (e == code[0]) {
                    current += QLatin1Char(code[1]);
                    known = true;
                    break;
                }
            }
            if (known) {
                chopLimit = current.size();
                continue;
            }
            if (e == 'x' || (e >= '0' && e <= '7')) {
                const bool hex = e == 'x';
                if (hex && (i >= to || HexDigit(str.at(i)) < 0)) {
                    if (i >= to)
                        break;
                    chopLimit = current.size();
                    continue;
                }
                // Octal starts with the digit already taken: \101 goes 1, 8, 65 and gives 'A'.
                uint32_t value = hex ? 0 : uint32_t(e - '0');
                while (i < to) {
                    const int d = hex ? HexDigit(str.at(i)) : (str.at(i) >= '0' && str.at(i) <= '7' ? str.at(i) - '0' : -1);
                    if (d < 0)
                        break;
                    value = hex ? (value << 4) + uint32_t(d) : (value << 3) + uint32_t(d);
                    ++i;
                }
                current += QChar(ushort(value & 0xffff));
                chopLimit = current.size();
                continue;
            }
            // A backslash before a line end drops the line end, CR LF counting as one. Any other
            // unknown escape also gets here and adds nothing.
            if ((e == '\n' || e == '\r') && i < to) {
                const char after = str.at(i);
                if ((after == '\n' || after == '\r') && after != e)
                    ++i;
            }
            chopLimit = current.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipSpaces();
                chopLimit = current.size();
            }
        } else if (c == ',' && !inQuotes) {
            // Quoted parts are not trimmed. The value 1, "a,b" , c becomes three parts: 1 then a,b
            // then c.
            if (!quoted)
                ChopTrailingSpaces(current, chopLimit);
            parts.append(current);
            current.clear();
            quoted = false;
            ++i;
            skipSpaces();
            chopLimit = 0;
        } else {
            // Starts one past i so that a comma inside quotes is taken as text and the loop still
            // advances.
            int j = i + 1;
            while (j < to && str.at(j) != '\\' && str.at(j) != '"' && str.at(j) != ',')
                ++j;
            for (int k = i; k < j; ++k)
                current += QLatin1Char(str.at(k));
            i = j;
        }
    }
    if (!quoted)
        ChopTrailingSpaces(current, chopLimit);
    parts.append(current);
    return parts;
}

// ---- a stored variant: only the types a settings file holds, every count inside its bytes

// QMetaType ids (those of Qt 5; a stream of Qt 4 numbers some of them apart).
enum : uint32_t {
    kInvalid = 0, kBool = 1, kInt = 2, kUInt = 3, kLongLong = 4, kULongLong = 5, kDouble = 6, kQChar = 7,
    kVariantMap = 8, kVariantList = 9, kString = 10, kStringList = 11, kByteArray = 12, kDate = 14, kTime = 15,
    kDateTime = 16, kRect = 19, kRectF = 20, kSize = 21, kSizeF = 22, kLine = 23, kLineF = 24, kPoint = 25,
    kPointF = 26, kVariantHash = 28, kLong = 32, kShort = 33, kChar = 34, kULong = 35, kUShort = 36, kUChar = 37,
    kFloat = 38, kSChar = 40, kNullptr = 51, kColor = 67,
};

// A value at depth 16 is still read and one at 17 is refused. Without the limit, nested lists of a
// few bytes each could recurse until the stack ran out.
constexpr int kDeepest = 16;

QString Bytes(int64_t n) { return n == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(n); }

// A forward cursor over one serialised variant, keeping a position and a reason but none of the
// values it passes. It holds the bytes by reference, so they must outlive it.
class StreamCheck
{
public:
    StreamCheck(const QByteArray& bytes, bool qt4) : m_data(bytes), m_qt4(qt4) {}

    // Reads a type id, then passes the payload of that type: a fixed number of bytes, a counted
    // block, or further variants by calling itself one level deeper. Bytes left over after the
    // value are accepted. In the older layout 00 00 00 01 01 is a kBool: four bytes of id, one of
    // value.
    bool variant(int depth = 0)
    {
        if (depth > kDeepest)
            return fail(QStringLiteral("lists nested deeper than %1").arg(kDeepest));
        uint32_t type = 0;
        if (!u32(type))
            return false;
        if (!m_qt4 && !skip(1))   // the null flag
            return false;
        if (m_qt4) {
            if (type == 127 || type == 75 || (type > 75 && type <= 86))
                return unknown(type);
            // Shifts the older ids onto the enum above: 129 becomes 32, kLong, and 135 becomes 38,
            // kFloat.
            if (type >= 128)
                type -= 97;
        }
        switch (type) {
        // The older layout writes a string even for an invalid value; it must be passed or the
        // next list entry would be read from the wrong place.
        case kInvalid: return m_qt4 ? string() : true;
        case kNullptr: return true;
        case kBool: case kChar: case kUChar: case kSChar: return skip(1);
        case kShort: case kUShort: case kQChar: return skip(2);
        case kInt: case kUInt: case kTime: return skip(4);
        case kFloat: return skip(m_qt4 ? 4 : 8);
        case kLongLong: case kULongLong: case kDouble: case kLong: case kULong: case kSize: case kPoint: return skip(8);
        case kDate: return skip(m_qt4 ? 4 : 8);
        case kRect: case kLine: case kSizeF: case kPointF: return skip(16);
        case kRectF: case kLineF: return skip(32);
        // A colour (the colour sets store theirs): spec, alpha, red, green, blue and a pad.
        case kColor: return skip(11);
        case kDateTime: return dateTime();
        case kString: return string();
        case kByteArray: return byteArray();
        case kStringList: {
            uint32_t n = 0;
            if (!count(n, 4))
                return false;
            for (uint32_t k = 0; k < n; ++k)
                if (!string())
                    return false;
            return true;
        }
        case kVariantList: {
            uint32_t n = 0;
            // The smallest entry is a bare type id, 4 bytes, plus the null flag in the newer
            // layout. The maps below add 4 for the length of the key.
            if (!count(n, m_qt4 ? 4 : 5))
                return false;
            for (uint32_t k = 0; k < n; ++k)
                if (!variant(depth + 1))
                    return false;
            return true;
        }
        case kVariantMap: case kVariantHash: {
            uint32_t n = 0;
            if (!count(n, m_qt4 ? 8 : 9))
                return false;
            for (uint32_t k = 0; k < n; ++k)
                if (!string() || !variant(depth + 1))
                    return false;
            return true;
        }
        default: return unknown(type);
        }
    }
    QString why() const { return m_why; }

private:
    int64_t left() const { return int64_t(m_data.size()) - m_pos; }
    bool fail(const QString& why)
    {
        if (m_why.isEmpty())
            m_why = why;
        return false;
    }
    bool unknown(uint32_t type) { return fail(QStringLiteral("a value of type %1, which settings are not stored as").arg(type)); }
    bool skip(int64_t n)
    {
        // Checked before moving, so m_pos stays within the data and the cast to int loses nothing.
        if (n > left())
            return fail(QStringLiteral("it ends inside a value"));
        m_pos += int(n);
        return true;
    }
    bool u32(uint32_t& v)
    {
        if (left() < 4)
            return fail(QStringLiteral("it ends inside a value"));
        const auto* p = reinterpret_cast<const uint8_t*>(m_data.constData()) + m_pos;
        v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        m_pos += 4;
        return true;
    }
    // A count of entries each at least `least` bytes long.
    bool count(uint32_t& n, int least)
    {
        if (!u32(n))
            return false;
        // Multiplied in 64 bits so that a large count cannot wrap. With 20 bytes left and least =
        // 4, a count of 1000000 needs 4000000 bytes and fails here, before any loop over the
        // entries starts.
        if (int64_t(n) * least > left())
            return fail(QStringLiteral("it counts %1 entries, and %2 follow").arg(n).arg(Bytes(left())));
        return true;
    }
    bool byteArray()
    {
        uint32_t n = 0;
        if (!u32(n))
            return false;
        // All ones marks a null array and is not a count, so it must be caught before the
        // comparison with left().
        if (n == 0xffffffffu)
            return true;
        if (int64_t(n) > left())
            return fail(QStringLiteral("it counts %1, and %2 follow").arg(Bytes(n), Bytes(left())));
        return skip(n);
    }
    bool string()
    {
        uint32_t n = 0;
        if (!u32(n))
            return false;
        if (n == 0xffffffffu)
            return true;
        // The length counts bytes of UTF-16, two per code unit, so an odd one cannot be a text.
        if (int64_t(n) > left() || (n & 1))
            return fail(QStringLiteral("a text of %1, and %2 follow").arg(Bytes(n), Bytes(left())));
        return skip(n);
    }
    bool dateTime()
    {
        if (m_qt4)
            return skip(9);   // date, time, time spec
        if (!skip(12) || left() < 1)
            return skip(1);
        const uint8_t spec = uint8_t(m_data.at(m_pos));
        if (!skip(1))
            return false;
        if (spec == 2)   // an offset from UTC follows
            return skip(4);
        if (spec == 3)
            return fail(QStringLiteral("a time of a named time zone"));
        return true;
    }

    const QByteArray& m_data;
    bool m_qt4;
    int m_pos = 0;
    QString m_why;
};

// Why the string a value stands for cannot be read safely as QSettings reads it; empty when it can.
QString ValueDamage(const QString& s)
{
    if (!s.startsWith(QLatin1Char('@')) || !s.endsWith(QLatin1Char(')')))
        return {};
    // The prefix decides the layout as well as the length to cut off: @Variant( is 9 characters
    // and read as the older stream, @DateTime( is 10 and read as the newer one. Other @ forms give
    // an empty answer.
    int offset = 0;
    if (s.startsWith(QLatin1String("@Variant(")))
        offset = 9;
    else if (s.startsWith(QLatin1String("@DateTime(")))
        offset = 10;
    else
        return {};
    // Characters past Latin-1 become '?', as QSettings turns them into bytes.
    const QByteArray bytes = s.mid(offset).toLatin1();
    StreamCheck check(bytes, offset == 9);
    return check.variant() ? QString() : check.why();
}

} // namespace

QString SettingsFileDamage(const QByteArray& data)
{
    int pos = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    int start = 0, length = 0, equals = -1;
    while (NextLine(data, pos, start, length, equals)) {
        // Group headers and lines without '=' hold no value; a header is passed over even when it
        // contains an '='.
        if (data.at(start) == '[' || equals < 0)
            continue;
        for (const QString& part : Unescaped(data, equals + 1, start + length)) {
            const QString why = ValueDamage(part);
            // Both texts go into one arg call, so a percent sequence in the key, such as %20 for a
            // blank, is not mistaken for the place of the reason.
            if (!why.isEmpty())
                return QStringLiteral("the value of %1 is damaged: %2")
                    .arg(QString::fromLatin1(data.mid(start, equals - start).trimmed()), why);
        }
    }
    return {};
}

} // namespace Settings
