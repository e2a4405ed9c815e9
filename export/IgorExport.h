#pragma once
// The Igor Pro export (kind 1): one Igor text file (".itx") whose "X " lines Igor runs when it
// loads the file. The samples reach Igor as load commands that read the data file itself (raw
// data access), as binary waves written beside the text file, or as numbers in the text; each
// wave gets its X and Y scaling, and, when asked, graphs and layout pages like the
// oscilloscope's. Every text that comes from a data file or a user and reaches an "X " line is
// made a legal name or escaped as the inside of an Igor string. Core thread only.
#include <cstdint>
#include <string>

namespace IgorExport {

// The writer; returns at once for any other export kind.
bool Export();

// The name a wave or window asked for as `wanted` gets in the file being written: legal, at
// most 31 characters, and unique within the file: every call gets a name not given before.
std::string UniqueName(const std::string& wanted);
// Forgets the names given so far (a new file).
void ClearNames();

// What the graph and layout lines need of the export in progress.
struct Names {
    std::string base;        // export base name, legal, at most 16 characters
    std::string pathName;    // the Igor path of the folder the waves are loaded from
    std::string fileBase;    // the data file's name without folder and extension
    int32_t layoutCount = 0;
    bool oneGraph = false;   // one graph per full sweep
};
Names& names();

// The graph commands.
// "/W=(left,top,right,bottom) " of the next graph window; counts the graph.
void AppendWindowPosition(std::string& line);
// The text (its first 78 characters, up to a NUL) as the inside of an Igor string: TAB, line
// feed and carriage return as \t, \l and \r, a backslash before '"', '\'' and '\\'.
void AppendEscaped(std::string& line, const std::string& text);
// Igor's marker number for a marker shape of the graphs (1..27); -1 for none or an unknown one.
int IgorMarker(int32_t kind);
// "X ModifyGraph ..." with mode and marker for traces of fewer than 100 points, and the colour.
void WriteTraceStyle(const std::string& wave, int32_t marker, int32_t colorIndex, int32_t markerSize, bool connect,
                     bool markerSet, int64_t points);
// Places the graph on the current layout page (a new page every GraphsPerPage graphs).
void WriteLayoutEntry(const std::string& window, bool frame);
// The name of a graph's text box: the window's name and the box's end, the window's name cut so
// that the whole keeps to the 31 characters of a name. Boxes are named within their window only.
std::string BoxName(const std::string& window, const std::string& end);
// The colour of a trace slot as three 16-bit components.
void ColorRGB16(int32_t index, uint16_t& red, uint16_t& green, uint16_t& blue);

} // namespace IgorExport
