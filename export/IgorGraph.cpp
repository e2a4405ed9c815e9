#include "export/IgorExport.h"

#include "export/AsciiExport.h"
#include "export/ExportUtil.h"

#include "settings/Settings.h"
#include "trees/IgorWaveWriter.h"
#include "trees/PulsTree.h"

namespace IgorExport {

using ExportUtil::state;

Names& names()
{
    static Names n;
    return n;
}

void AppendWindowPosition(std::string& line)
{
    int32_t& n = state().graphCount;
    const int32_t a = (n % 20) * 18;
    const int32_t left = a + (n / 20) * 18 + 60, top = a + 46;
    line += "/W=(" + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(left + 400) + ","
            + std::to_string(a + 246) + ") ";
    ++n;
}

void AppendEscaped(std::string& line, const std::string& text)
{
    const size_t nul = text.find('\0');
    const std::string t = text.substr(0, std::min<size_t>(nul == std::string::npos ? text.size() : nul, 78));
    for (char c : t) {
        switch (c) {
        case '\t': line += "\\t"; break;
        case '\n': line += "\\l"; break;
        case '\r': line += "\\r"; break;
        case '"':
        case '\'':
        case '\\':
            line += '\\';
            line += c;
            break;
        default: line += c; break;
        }
    }
}

std::string BoxName(const std::string& window, const std::string& end)
{
    constexpr size_t kLength = 31;
    return window.substr(0, kLength > end.size() ? kLength - end.size() : 0) + end;
}

void ColorRGB16(int32_t index, uint16_t& red, uint16_t& green, uint16_t& blue)
{
    // Without the display's colours: the oscilloscope's first colours in turn.
    static const uint32_t kDefault[] = {0xFF000000, 0xFFFF0000, 0xFF0000FF, 0xFF008000,
                                        0xFFFF00FF, 0xFF008080, 0xFF808000, 0xFF800080};
    const auto proc = PulsTree::links().traceColor;
    const int32_t slot = index > 0 ? index - 1 : 0;
    const uint32_t argb = proc ? proc(slot) : kDefault[slot % 8];
    // Each 0..1 component times 65535, truncated.
    const auto wide = [](uint32_t c) { return uint16_t(double(c & 0xFF) / 255.0 * 65535.0); };
    red = wide(argb >> 16);
    green = wide(argb >> 8);
    blue = wide(argb);
}

int IgorMarker(int32_t kind)
{
    // The graph's marker shapes (the screen's marker list, 1..27) by Igor's marker numbers,
    // each the Igor marker of the same outline, or the nearest one where Igor has no such
    // shape: 0 plus, 1 X, 2 asterisk, 5 square, 6 triangle up, 7 diamond, 8 circle, 22 triangle
    // down. The screen strokes its outlines, so the open markers are taken.
    static const int kIgor[28] = {
        -1,  // none
        8,   // dot: a round mark
        0,   // plus
        0,   // fat plus
        2,   // star
        7,   // diamond
        1,   // cross
        1,   // fat cross
        5,   // square
        8,   // circle
        7, 7, 7, 7,  // rhombus horizontal, vertical, down, up
        6,   // triangle left: Igor has the upward one only of the sideways ones we know
        6,   // triangle right
        6,   // triangle up
        22,  // triangle down
        1, 1,  // sand boxes: a cross with two sides
        5, 5,  // square with plus, square with cross
        8, 8,  // circle with plus, circle with cross
        5,   // hair cross square
        8,   // hair cross circle
        0,   // hair cross tiny
        0,   // pound
    };
    return kind >= 1 && kind <= 27 ? kIgor[kind] : -1;
}

void WriteTraceStyle(const std::string& wave, int32_t marker, int32_t colorIndex, int32_t markerSize, bool connect,
                     bool markerSet, int64_t points)
{
    std::string& line = state().line;
    line = "X ModifyGraph ";
    if (points < 100 && (!connect || markerSet)) {
        const int igor = IgorMarker(marker);
        if (igor >= 0)
            line += "mode(" + wave + (connect ? ")=4, marker(" : ")=3, marker(") + wave + ")=" + std::to_string(igor);
        else
            line += "mode(" + wave + ")=2";
        if (markerSize > 0)
            line += ",msize(" + wave + ")=" + std::to_string(markerSize);
        line += ",";
    }
    uint16_t r = 0, g = 0, b = 0;
    ColorRGB16(colorIndex, r, g, b);
    line += "rgb(" + wave + ")=(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")";
    AsciiExport::WriteLine();
}

void WriteLayoutEntry(const std::string& window, bool frame)
{
    Settings::Values& v = Settings::values();
    if (!v.igorLayout)
        return;
    Names& n = names();
    std::string& line = state().line;
    const int32_t per = v.graphsPerPage >= 1 && v.graphsPerPage <= 32 ? v.graphsPerPage : 10;
    const int32_t k = n.layoutCount;
    const int32_t page = k / per + 1;
    const bool first = k % per == 0;
    const int32_t h = 680 / per;
    const int32_t top = (k % per) * h + 55;
    const std::string p = Igor::LegalWaveName(QByteArray::fromStdString("Page" + std::to_string(page) + "_" + n.base))
                              .toStdString();
    if (first) {
        line = "X NewLayout as \"Page" + std::to_string(page) + ": ";
        AppendEscaped(line, n.fileBase);
        line += "\"";
        AsciiExport::WriteLine();
        line = "X DoWindow/C " + p;
    } else {
        line = "X DoWindow/F " + p;
    }
    AsciiExport::WriteLine();
    line = "X AppendLayoutObject graph " + window;
    AsciiExport::WriteLine();
    if (frame) {
        line = std::string("X ModifyLayout ") + (first ? "units=2, " : "") + "frame=0, trans=1";
        AsciiExport::WriteLine();
    }
    line = "X ModifyLayout left(" + window + ")=80, top(" + window + ")=" + std::to_string(top) + ", width(" + window
           + ")=480, height(" + window + ")=" + std::to_string(h - 4);
    AsciiExport::WriteLine();
    if (first) {
        line = "X TextBox/N=" + BoxName(p, "L") + "/F=0/A=MC \"Page " + std::to_string(page) + ", ";
        AppendEscaped(line, n.fileBase);
        line += ", ";
        AppendEscaped(line, std::string(state().methodName.constData()));
        line += "\"";
        AsciiExport::WriteLine();
        line = "X ModifyLayout left(" + p + "L)=80, top(" + p + "L)=737";
        AsciiExport::WriteLine();
    }
    n.layoutCount = k + 1;
}

} // namespace IgorExport
