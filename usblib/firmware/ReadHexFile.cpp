/*
 * Reads hex text line by line and hands out a record only after its length, digits and checksum
 * have held. ReadLine drives the work: NextLine fills the shared Line buffer, the Decode helpers
 * turn its digits into numbers, and Refuse blocks further reading until a new Open. Address
 * records change the base that later data records are added to, so records must be read in file
 * order.
 */
#include "usblib/firmware/ReadHexFile.h"

namespace {

// Record types of the format.
enum : int { Data = 0, EndOfFile = 1, SegmentAddress = 2, StartSegment = 3, LinearAddress = 4, StartLinear = 5 };

// ':' count(2) address(4) type(2) ... checksum(2)
constexpr size_t kRecordFrame = 11;

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

CReadHexFile::CReadHexFile() : File(nullptr), Line{}, UpperAddress(0), SegmentBase(0), Damaged(false), Ended(false) {}

CReadHexFile::~CReadHexFile() = default;

bool CReadHexFile::Open(const std::string& fileName)
{
    UpperAddress = 0;
    SegmentBase = 0;
    if (File)
        return false;
    File = std::fopen(fileName.c_str(), "r");
    Damaged = false;
    Ended = false;
    return File != nullptr;
}

void CReadHexFile::Close()
{
    if (File)
        std::fclose(File);
    File = nullptr;
}

int CReadHexFile::DecodeDigit(int character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

// Gives -1 if either character is no digit; otherwise the first digit weighs 16, so "3A" gives 16
// * 3 + 10 = 58.
int CReadHexFile::DecodeByte(const char* text)
{
    const int high = DecodeDigit(text[0]);
    const int low = DecodeDigit(text[1]);
    return high < 0 || low < 0 ? -1 : 16 * high + low;
}

int CReadHexFile::DecodeWord(const char* text)
{
    const int high = DecodeByte(text);
    const int low = DecodeByte(text + 2);
    return high < 0 || low < 0 ? -1 : 256 * high + low;
}

bool CReadHexFile::NextLine(size_t& n)
{
    n = 0;
    int c = EOF;
    // At most 255 characters are stored, which leaves a place for the terminating zero. The
    // longest record, 11 + 2 * 119 = 249 characters, fits with up to six trailing blanks.
    while (n < sizeof Line - 1 && (c = std::getc(File)) != EOF && c != '\n')
        Line[n++] = static_cast<char>(c);
    Line[n] = 0;
    if (n == sizeof Line - 1) {
        // Full buffer: only a line that ends right here fits.
        c = std::getc(File);
        if (c != EOF && c != '\n')
            return false;
    }
    // An empty line stops at the line feed, so it is not taken for the end of the file; a last
    // line without a line feed has n > 0 and is still returned.
    if (n == 0 && c == EOF)
        return false;
    while (n > 0 && IsBlank(static_cast<unsigned char>(Line[n - 1])))
        Line[--n] = 0;
    return true;
}

bool CReadHexFile::Refuse(int& count)
{
    Damaged = true;
    count = 0;
    return false;
}

bool CReadHexFile::ReadLine(unsigned int& address, int& count, unsigned char* data)
{
    if (!File || Damaged || Ended)
        return false;
    // Blank lines carry nothing and are passed over.
    size_t length = 0;
    do {
        if (!NextLine(length))
            return Refuse(count);
    } while (length == 0);

    // The length counts every character read, a zero byte too.
    if (Line[0] != ':' || length < kRecordFrame)
        return Refuse(count);
    const int announced = DecodeByte(Line + 1);
    if (announced < 0 || announced > MaxDataBytes || length != kRecordFrame + 2 * static_cast<size_t>(announced))
        return Refuse(count);
    // Every byte of the record, the checksum included, sums to 0 modulo 256.
    unsigned sum = 0;
    // The length check above made length odd, so the pairs end exactly at the last character.
    // Every digit is proven here, so the decoding below cannot yield -1.
    for (size_t i = 1; i < length; i += 2) {
        const int b = DecodeByte(Line + i);
        if (b < 0)
            return Refuse(count);
        sum += static_cast<unsigned>(b);
    }
    if ((sum & 0xFF) != 0)
        return Refuse(count);

    const unsigned field = static_cast<unsigned>(DecodeWord(Line + 3));
    const int type = DecodeByte(Line + 7);
    address = field;
    count = announced;
    switch (type) {
    case Data:
        // At most one base is nonzero: linear word 0x0800 with field 0x0010 gives 0x08000010,
        // segment word 0x1000 gives 0x10000 + 0x0010 = 0x10010.
        address = UpperAddress + SegmentBase + field;
        if (data)
            for (int i = 0; i < announced; ++i)
                data[i] = static_cast<unsigned char>(DecodeByte(Line + 9 + 2 * i));
        return true;
    case EndOfFile:
        if (announced != 0)
            return Refuse(count);
        // Returns false like a refusal but leaves Damaged unset, so IsDamaged tells a complete
        // file from a broken one.
        Ended = true;
        count = 0;
        return false;
    case SegmentAddress:
    case LinearAddress:
        if (announced != 2)
            return Refuse(count);
        // The two address records replace each other.
        UpperAddress = type == LinearAddress ? static_cast<uint32_t>(DecodeWord(Line + 9)) << 16 : 0;
        SegmentBase = type == SegmentAddress ? static_cast<uint32_t>(DecodeWord(Line + 9)) * 16 : 0;
        count = 0;
        return true;
    case StartSegment:
    case StartLinear:
        // A start address is nothing to load.
        if (announced != 4)
            return Refuse(count);
        count = 0;
        return true;
    default:
        return Refuse(count);
    }
}
