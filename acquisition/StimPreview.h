#pragma once
// A sketch of a sequence's stimulus in a graphics window: for the active channel or for all
// output channels, the segments of the first, the last or all sweeps, with the holding, the
// data start, the regions beyond the output's range and the parts that are not recorded
// marked. The graphics window lives in a higher folder: the drawing goes through the entries
// of Draw, which the window's owner installs (unset entries draw nothing).
#include <cstdint>

class GraphicsWindow;
typedef void* TreeNode;

namespace StimPreview {

// Colour indexes of the picture (entries of the colour table).
constexpr int kNoOutputColor = 73;   // "No D/A-output", out-of-range bands, cut marks
constexpr int kTemplateOnlyColor = 74;   // segments of the first or last sweep's template only
constexpr int kContinuousColor = 77;
constexpr int kDataStartColor = 78;  // the data-start band and the return to the holding
constexpr int kOutsideColor = 63;    // before 0 and after the end
constexpr int kZeroLineColor = 62;
constexpr int kHighlightColor = 2;

constexpr int kSolid = 1;   // line styles as the graphics window takes them
constexpr int kDotted = 3;

struct Draw {
    void (*clear)(GraphicsWindow* w) = nullptr;
    void (*setRange)(GraphicsWindow* w, double xMin, double yMin, double xMax, double yMax) = nullptr;
    void (*setColor)(GraphicsWindow* w, int colour) = nullptr;
    // The alternate shade of a colour (unset: the colour itself).
    int (*altColor)(int colour) = nullptr;
    void (*setLineStyle)(GraphicsWindow* w, int style) = nullptr;
    void (*line)(GraphicsWindow* w, double x0, double y0, double x1, double y1) = nullptr;
    // Many connected lines in the current colour as one drawing: run i joins the next
    // counts[i] points of x and y. The sweeps come through it one call per colour (unset: the
    // same lines come one by one, in the same order).
    void (*polylines)(GraphicsWindow* w, const double* x, const double* y, const int* counts, int runs) = nullptr;
    void (*shade)(GraphicsWindow* w, double left, double top, double right, double bottom) = nullptr;
    void (*text)(GraphicsWindow* w, double x, double y, const char* text) = nullptr;
    void (*setUnits)(GraphicsWindow* w, const char* x, const char* y, int colour) = nullptr;
    // World size of one pixel (unset: 1/1000 of the range).
    void (*pixelSize)(GraphicsWindow* w, double& dx, double& dy) = nullptr;
};
Draw& draw();

void InitModule();

// The stimulus editor's picture modes 0..5; other modes draw nothing.
void Preview(int mode, TreeNode seq, TreeNode active, GraphicsWindow* w);
void PreviewChannel(TreeNode seq, TreeNode active, GraphicsWindow* w, bool single, bool last);
void PreviewAll(TreeNode seq, TreeNode active, GraphicsWindow* w, bool single, bool last);
void DrawChannel(TreeNode seq, TreeNode ch, int highlighted, int colour, bool single, bool last, bool drawSweeps,
                 bool drawFrame, GraphicsWindow* w, bool smallScale);

struct Range {
    double dataStart = 0;
    double finalHolding = 0;
    double max = 0;
    double min = 0;
    double xExtent = 0;
    double yTop = 0;
    double yBottom = 0;
    double xRight = 0;
    double xLeft = 0;
};
Range SetupRange(TreeNode seq, TreeNode ch, GraphicsWindow* w, bool smallScale, bool single, bool last);
void DrawSweep(int n, TreeNode seq, TreeNode ch, GraphicsWindow* w, double xExtent, double yBottom, double yTop,
               double finalHolding, int highlighted, int colour, bool main);
double HoldingFor(int n, TreeNode seq, TreeNode ch);
// True when no segment of the channel changes from sweep to sweep.
bool ConstantOverSweeps(TreeNode seq, TreeNode ch);
// The largest output the channel's DA can give, in the channel's unit; 0 for no limit.
double OutputLimit(TreeNode ch);

} // namespace StimPreview
